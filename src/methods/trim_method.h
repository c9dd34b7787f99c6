// Trim: strips a set of characters from the start, the end, both ends or everywhere in the
// chosen part of every selected item's new name (with inverse matching, every character that is
// not in the set). No templates, no status codes.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

// Where Trim strips.
enum : uint8_t {
  tlStartAndEnd = 0,
  tlStart = 1,
  tlEnd = 2,
  tlAll = 3,
};

class TBatchMethodTrim : public TBatchMethod {
public:
  static constexpr const char* kDefaultCharacters = " .,_-";

  std::string Characters = kDefaultCharacters;  // loading an empty value gives the default too
  uint8_t Location = tlStartAndEnd;
  uint8_t ApplyTo = atName;
  bool CaseSensitive = false;
  bool InverseMatch = false;

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "trim"; }
  int32_t GetTypeBit() const override { return 2048; }
  TMethodSettings Settings() const override;

  // "start_and_end", "start", "end", "all"; throws "Unknown Location (%d)" for other values.
  static std::string LocationToStr(uint8_t value);
  // Lower-cased first; "" gives start_and_end. Throws "Location not recognized (%s)" otherwise.
  static uint8_t StrToLocation(const std::string& text);
};

}  // namespace zelv
