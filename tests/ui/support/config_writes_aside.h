// The settings written off the window's thread, as the main window has them written once it is
// up: for tests of a dialog on its own whose closing (which stores the dialog's settings) comes
// while they count the window's turns behind its gate.
#pragma once

#include "core/config_writes.h"
#include "ui/base/ordered_writer.h"

namespace zelv::test {

class TConfigWritesAside {
public:
  TConfigWritesAside() : writer_(new TOrderedWriter) {
    WaitForConfigWrites();
    SetConfigWrites(ConfigWritesThrough(writer_, nullptr, this));
  }
  // The settings handed over are written before the test goes on.
  ~TConfigWritesAside() {
    WaitForConfigWrites();
    ClearConfigWrites(this);
    delete writer_;
  }
  TConfigWritesAside(const TConfigWritesAside&) = delete;
  TConfigWritesAside& operator=(const TConfigWritesAside&) = delete;

private:
  TOrderedWriter* writer_;
};

}  // namespace zelv::test
