// Raises a flag for the length of a scope and gives it back its old value however the scope
// ends, so that a nested use leaves the flag raised for the outer one.
#pragma once

namespace zelv {

class TFlagScope {
public:
  explicit TFlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = old_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& flag_;
  bool old_;
};

}  // namespace zelv
