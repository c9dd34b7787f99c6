// Threads for reads that a window starts and may leave behind: the pool is never destroyed, so a
// read that outlives its window ends on its own.
#pragma once

#include <QThreadPool>

namespace zelv {

inline QThreadPool* NewLastingPool(int maxThreads) {
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(maxThreads);
  return pool;
}

}  // namespace zelv
