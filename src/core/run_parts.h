// Work split into parts that run side by side, one thread a part.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zelv {

// Runs step(0) .. step(parts - 1), each on a thread of its own (step(0) on the calling thread),
// and returns when all have ended. A part no thread could be had for runs on the calling thread.
// The steps must throw nothing.
template <class Step>
void RunParts(size_t parts, const Step& step) {
  std::vector<std::thread> threads;
  size_t started = 1;
  try {
    threads.reserve(parts);
    for (; started < parts; ++started) threads.emplace_back([&step, part = started] { step(part); });
  } catch (const std::exception&) {
  }
  for (size_t part = started; part < parts; ++part) step(part);
  if (parts > 0) step(0);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace zelv
