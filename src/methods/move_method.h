// Move: cuts a block of characters out of the chosen part of every selected item's new name and
// inserts it at another position. Start, length and target are tag templates resolving to
// positions (numbers, texts to look for or regular expressions), from the start or the end.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodMove : public TBatchMethod {
public:
  uint8_t ApplyTo = atName;
  std::string MoveFrom = "1";   // tag template of the block's first position
  std::string MoveCount = "1";  // tag template of the block's length
  std::string MoveTo = "1";     // tag template of the target position
  bool Relative = false;        // the target counts from the block's start
  bool Backwards = false;
  bool RegularExpressions = false;  // positions are expressions and count bytes

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "move"; }
  int32_t GetTypeBit() const override { return 4; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
