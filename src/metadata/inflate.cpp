#include "metadata/inflate.h"

#include <zlib.h>

#include <limits>

#include "metadata/base/meta_file_read.h"

namespace zelv {

void ChargeUnpacked(uint64_t total, uint64_t produced) {
  TMetaFileRead* read = TMetaFileRead::Current();
  if (!read) return;
  read->Spend(produced);
  read->Check(total);
}

bool Inflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out, TInflateWrapper wrapper) {
  out.clear();
  if (size > std::numeric_limits<uInt>::max()) return false;
  z_stream zs{};
  // 16 + the largest window: a gzip wrapper only.
  const int windowBits = wrapper == TInflateWrapper::Gzip ? 16 + MAX_WBITS : MAX_WBITS;
  if (inflateInit2(&zs, windowBits) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  bool ok = false;
  uint8_t buf[16384];
  for (;;) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof buf - zs.avail_out;
    if (produced > limit - out.size()) {
      // The stream holds more than its reader takes: what it would have given is left.
      MarkMetaReadCut();
      break;
    }
    try {
      ChargeUnpacked(out.size() + produced, produced);
    } catch (...) {
      inflateEnd(&zs);
      throw;
    }
    out.insert(out.end(), buf, buf + produced);
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Z_BUF_ERROR here means the input ended before the stream did.
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  return ok;
}

}  // namespace zelv
