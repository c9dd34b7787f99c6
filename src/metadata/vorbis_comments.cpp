/*
 * Walks a length-prefixed comment list and hands each name and value to the callback, checking
 * every length against the bytes left before reading or skipping.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/vorbis_comments.h"

#include <algorithm>
#include <string>

namespace zelv {

void ReadVorbisComments(TStream& stream, int64_t end,
                        const std::function<void(const std::string& name, const std::string& value)>& add) {
  end = std::min(end, stream.Size());
  auto fits = [&](int64_t n) { return n <= end - stream.Position(); };
  if (!fits(4)) return;
  const uint32_t vendorLength = stream.ReadU32LE();
  // Widened to 64 bits because a vendor length of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits and
  // pass; the 4 is the count that follows.
  if (!fits(int64_t{vendorLength} + 4)) return;
  stream.Seek(stream.Position() + vendorLength);
  // The count cannot be trusted, so the list ends at its block's end whatever it says.
  uint32_t count = stream.ReadU32LE();
  std::string text;
  for (; count > 0 && fits(4); --count) {
    const uint32_t length = stream.ReadU32LE();
    if (!fits(length)) return;
    // An oversized comment is stepped over but still uses up one of the count.
    if (!WithinMetaLimit(length, kMaxVorbisComment)) {
      stream.Seek(stream.Position() + length);
      continue;
    }
    text.resize(length);
    stream.ReadBuffer(text.data(), text.size());
    const size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    add(text.substr(0, eq), text.substr(eq + 1));
  }
}

}  // namespace zelv
