// How long a new name may grow. No real use comes near it: 64 KiB is already 256 times what a
// file system takes in one name. The script worker refuses a longer name where a script sets it,
// and the batch fails an item whose name grows past it in any method, so that no name of
// megabytes reaches a later method, the worker, the undo journal or the views.
#pragma once

#include <cstddef>

namespace zelv {

inline constexpr size_t kMaxNewNameBytes = size_t{64} << 10;

}  // namespace zelv
