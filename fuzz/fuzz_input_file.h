// For targets whose code under test reads a file by its name: the input is written to a file of
// the fuzzing process's own first.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelv::fuzz {

// Replaces the file at path with the input's bytes; false when they could not all be written.
inline bool WriteInputFile(const std::string& path, const uint8_t* data, size_t size) {
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(out, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(out);
  return done == size;
}

}  // namespace zelv::fuzz
