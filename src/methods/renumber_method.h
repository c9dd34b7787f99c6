// Renumber: finds the N-th number in the chosen part of every selected item's new name and
// replaces it with a fresh sequence number (from the item's list position) or with the old
// number shifted by a fixed difference, zero-padded to a chosen or automatic width.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

// Change
enum : uint8_t {
  rcAbsolute = 0,  // NewNumber + position * Skip
  rcRelative = 1,  // the old number + NumberDifference
};

// ZeroPad
enum : uint8_t {
  zpAuto = 0,    // absolute: the width of the widest number of the sequence; relative: the old width
  zpManual = 1,  // NumberLength digits
  zpNo = 2,      // no padding
};

class TBatchMethodRenumber : public TBatchMethod {
public:
  // The widest manual padding: a number past a file name's 255 bytes can never be written, and
  // a setting from a shared project must not make every item allocate gigabytes.
  static constexpr int32_t kMaxNumberLength = 255;

  int32_t NumberPosition = 1;  // which number to change, from 1 at the left
  uint8_t Change = rcAbsolute;
  uint8_t ApplyTo = atName;
  int32_t NewNumber = 1;
  int32_t NumberDifference = 1;
  int32_t Skip = 1;
  uint8_t ZeroPad = zpAuto;
  int32_t NumberLength = 3;
  bool NegativeNumbers = false;  // a minus sign right before the digits belongs to the number

  std::string GetCaption() const override;
  // Throws EConvertError when a number to shift in relative mode does not fit 64 bits, or the
  // shifted value leaves that range; the batch then ends with the message.
  void Apply(const TRenInfoList& items, bool testMode) override;
  void LoadFromStrings(const TStringList& values) override;
  void SaveToStrings(TStringList& values) const override;
  std::string GetId() const override { return "renumber"; }
  int32_t GetTypeBit() const override { return 32; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
