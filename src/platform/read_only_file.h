// Reading a file that a script names, without being trapped by what the name may stand for: the
// open never blocks (a FIFO or a device), the identity of what was opened can be compared later,
// and a read past a shrinking end gives what was there.
#pragma once

#include <cstdint>
#include <string>

namespace zelv::platform {

// What identifies the content of a file at one moment: a change of any field means the file was
// replaced or edited.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedSec = 0;
  int64_t ModifiedNsec = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// The canonical absolute path (symbolic links resolved); false with errno in error.
bool RealPath(const std::string& path, std::string& resolved, int& error);
// The identity of the file the path names (links followed); false when it cannot be read.
bool FileIdentity(const std::string& path, TFileIdentity& identity);

class TReadOnlyFile {
public:
  TReadOnlyFile() = default;
  ~TReadOnlyFile();
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  // Opens for reading without blocking and without becoming a controlling terminal; 0 or errno.
  int Open(const std::string& path);
  // Whether what was opened is a regular file, and its identity.
  bool IsRegular() const { return regular_; }
  const TFileIdentity& Identity() const { return identity_; }
  // Up to count bytes from offset; stops early at the end of the file. 0 or errno.
  int Read(int64_t offset, int64_t count, std::string& out) const;
  // Up to count bytes from offset into out; got says how many (fewer at the end). 0 or errno.
  int ReadAt(int64_t offset, int64_t count, char* out, int64_t& got) const;
  void Close();

private:
  int fd_ = -1;
  bool regular_ = false;
  TFileIdentity identity_;
};

}  // namespace zelv::platform
