#include "metadata/base/meta_file_read.h"
#include "metadata/gif_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/base/meta_format.h"
#include "metadata/base/streams.h"
#include "metadata/xmp_reader.h"
#include "platform/exception.h"

namespace zelv {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kGraphicControlSize = 4;
constexpr uint8_t kApplicationSize = 11;
constexpr std::string_view kXmpApplication = "XMP DataXMP";

void CheckExtensionSize(uint8_t expected, uint8_t got) {
  if (got == expected) return;
  throw Exception("Error reading extension size. Expected " + std::to_string(expected) + " but got " +
                  std::to_string(got));
}

// The bytes of a colour table whose packed field is packed.
int64_t ColorTableBytes(uint8_t packed) { return int64_t{3} << ((packed & 7) + 1); }

}  // namespace

void TGifMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  FrameCount = 0;
  TotalDelay = 0;
  delaySum_ = 0;
  if (stream.Remaining() < 6) return;
  char head[6];
  stream.ReadBuffer(head, sizeof head);
  const std::string_view signature(head, 3);
  const std::string_view version(head + 3, 3);
  if (signature != "GIF" || (version != "87a" && version != "89a")) return;

  // The file is walked where it lies: an animation of hundreds of megabytes is only skipped
  // through, never copied.
  Values.AddValue("GIFVersion", std::string(version));
  const uint16_t width = stream.ReadU16LE();
  const uint16_t height = stream.ReadU16LE();
  const uint8_t packed = stream.ReadU8();
  stream.Seek(2, TSeekOrigin::soCurrent);
  Values.AddValue("ImageWidth", std::to_string(width));
  Values.AddValue("ImageHeight", std::to_string(height));
  Values.AddValue("HasColorMap", (packed & 0x80) != 0 ? "1" : "0");
  if ((packed & 0x80) != 0) stream.Seek(ColorTableBytes(packed), TSeekOrigin::soCurrent);
  if (version == "87a") return;

  std::exception_ptr childError;
  bool expecting = true;
  while (stream.Remaining() > 0) {
    const uint8_t b = stream.ReadU8();
    if (b == 0) {
      expecting = true;
    } else if (!expecting) {
      stream.Seek(b, TSeekOrigin::soCurrent);
    } else if (b == kExtensionIntroducer) {
      const uint8_t label = stream.ReadU8();
      if (label == kGraphicControlLabel) {
        CheckExtensionSize(kGraphicControlSize, stream.ReadU8());
        stream.Seek(1, TSeekOrigin::soCurrent);
        AddDelay(stream.ReadU16LE());
        stream.Seek(1, TSeekOrigin::soCurrent);
      } else if (label == kApplicationLabel) {
        CheckExtensionSize(kApplicationSize, stream.ReadU8());
        char name[kApplicationSize];
        stream.ReadBuffer(name, sizeof name);
        if (std::string_view(name, sizeof name) == kXmpApplication) {
          // A packet its child cannot read must not hide the frames after it.
          try {
            ReadXmp(stream);
          } catch (const EReadError&) {
            throw;
          } catch (const Exception&) {
            if (!childError) childError = std::current_exception();
          }
        }
      }
      expecting = false;
    } else if (b == kImageDescriptor) {
      stream.Seek(8, TSeekOrigin::soCurrent);
      const uint8_t local = stream.ReadU8();
      if ((local & 0x80) != 0) stream.Seek(ColorTableBytes(local), TSeekOrigin::soCurrent);
      stream.Seek(1, TSeekOrigin::soCurrent);
      expecting = false;
    } else if (b == kTrailer) {
      break;
    } else {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", b);
      throw Exception(std::string("Unknown BlockIdentifier: 0x") + hex);
    }
  }

  Values.AddValue("FrameCount", std::to_string(FrameCount));
  Values.AddValue("Duration", FormatShortest(TotalDelay / 100.0));
  if (childError) std::rethrow_exception(childError);
}

void TGifMeta::AddDelay(uint16_t delay) {
  if (FrameCount < std::numeric_limits<int32_t>::max()) ++FrameCount;
  delaySum_ += delay;
  TotalDelay = static_cast<uint32_t>(std::min<uint64_t>(delaySum_, std::numeric_limits<uint32_t>::max()));
}

// The packet is stored raw after the application name, its own bytes serving as sub-block
// lengths, and ends in a 257-byte "magic trailer" whose last byte is 0. The position is left on
// a byte the block walk reads as a sub-block length (or the closing 0).
void TGifMeta::ReadXmp(TStream& stream) {
  std::string text;
  bool tooLarge = false;
  for (;;) {
    const uint8_t n = stream.ReadU8();
    stream.Seek(-1, TSeekOrigin::soCurrent);
    if (n == 0) break;
    if (n > kMaxMetaBlockBytes - text.size()) {
      // The rest is walked as ordinary sub-blocks.
      tooLarge = true;
      MarkMetaReadCut();
      break;
    }
    const size_t start = text.size();
    text.resize(start + n);
    stream.ReadBuffer(text.data() + start, n);
  }
  if (tooLarge || text.empty()) return;
  TMemoryStream packet(std::vector<uint8_t>(text.begin(), text.end()));
  Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(packet);
}

}  // namespace zelv
