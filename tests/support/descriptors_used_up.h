// Makes this process run out of file descriptors for a while, as a program can.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/exception.h"
#include "platform/loose_threads.h"

namespace zelv::test {

// While alive, this process has no file descriptor left but leaveFree: opens fail with EMFILE.
// The descriptors and the limit come back with the object. The sanitizers' check of an
// exception's type needs a pipe the first time it meets a type, so an EInOutError is thrown and
// caught once before the descriptors go (and the plain Exception that reports it). Threads of a
// window closed just before (a folder's listing, a watch) may still hold descriptors, which they
// would give back while this lives: they are waited for first.
class DescriptorsUsedUp {
public:
  explicit DescriptorsUsedUp(int leaveFree = 0) {
    platform::WaitForLooseThreadsForTesting();
    try {
      throw EInOutError("met once", EMFILE);
    } catch (const EInOutError& e) {
      (void)e.Message();
      (void)static_cast<const Exception&>(e).what();
      (void)static_cast<const std::runtime_error&>(e).what();
      (void)static_cast<const std::exception&>(e).what();
    }
    try {
      throw Exception("met once");
    } catch (const std::exception& e) {
      (void)e.what();
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    oldSoft_ = limit.rlim_cur;
    // A lower limit fills the table after a few hundred opens, not a million.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    for (int i = 0; i < leaveFree && !taken_.empty(); ++i) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorsUsedUp() {
    for (int fd : taken_) ::close(fd);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
  std::vector<int> taken_;
  rlim_t oldSoft_ = 0;
};

}  // namespace zelv::test
