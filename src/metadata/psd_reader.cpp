#include "metadata/base/meta_file_read.h"
#include "metadata/psd_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "metadata/base/stream_helpers.h"
#include "metadata/exif_reader.h"
#include "metadata/iptc_reader.h"
#include "metadata/xmp_reader.h"

namespace zelv {

namespace {

constexpr uint16_t kResourceIptc = 1028;
constexpr uint16_t kResourceExif1 = 1058;
constexpr uint16_t kResourceExif3 = 1059;
constexpr uint16_t kResourceXmp = 1060;
// Signature, resource number, the shortest name field (length byte and pad) and data size.
constexpr int64_t kMinResourceHeader = 12;

const char* ColorModeText(uint16_t mode) {
  switch (mode) {
    case 0: return "Bitmap";
    case 1: return "Grayscale";
    case 2: return "Indexed";
    case 3: return "RGB";
    case 4: return "CMYK";
    case 7: return "Multichannel";
    case 8: return "Duotone";
    case 9: return "Lab";
    default: return nullptr;
  }
}

bool ReadSignature(TStream& stream, const char (&expected)[5]) {
  char bytes[4];
  return stream.Read(bytes, sizeof bytes) == sizeof bytes && std::memcmp(bytes, expected, 4) == 0;
}

}  // namespace

void TPsdMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (!ReadSignature(stream, "8BPS")) return;
  if (stream.ReadU16BE() != 1) return;
  StreamSkip(stream, 8);  // reserved bytes and channel count
  const uint32_t height = stream.ReadU32BE();
  const uint32_t width = stream.ReadU32BE();
  StreamSkip(stream, 2);  // bits per channel
  const uint16_t mode = stream.ReadU16BE();
  if (width != 0) Values.AddValue("ImageWidth", std::to_string(width));
  if (height != 0) Values.AddValue("ImageHeight", std::to_string(height));
  if (const char* text = ColorModeText(mode)) Values.AddValue("ColorMode", text);

  const uint32_t colorDataLength = stream.ReadU32BE();
  StreamSkip(stream, colorDataLength);
  const uint32_t sectionLength = stream.ReadU32BE();
  if (sectionLength == 0) return;
  // The section as far as the stream holds it: a resource running past either end is cut off.
  const int64_t sectionStart = stream.Position();
  const int64_t sectionEnd =
      sectionStart + static_cast<int64_t>(std::min<uint64_t>(sectionLength, static_cast<uint64_t>(stream.Remaining())));

  std::exception_ptr childError;
  // Signed: the pad byte of the last resource may lie one past the section's end.
  while (sectionEnd - stream.Position() >= kMinResourceHeader) {
    if (!ReadSignature(stream, "8BIM")) break;
    const uint16_t id = stream.ReadU16BE();
    // A Pascal name: length byte and characters, padded to an even total.
    const uint8_t nameLength = stream.ReadU8();
    const uint64_t nameField = (uint64_t{nameLength} + 2) & ~uint64_t{1};
    StreamSkip(stream, static_cast<int64_t>(nameField) - 1);
    if (sectionEnd - stream.Position() < 4) break;
    const uint64_t size = stream.ReadU32BE();
    const int64_t dataStart = stream.Position();
    if (size > static_cast<uint64_t>(sectionEnd - dataStart)) break;

    const bool known = id == kResourceIptc || id == kResourceExif1 || id == kResourceExif3 || id == kResourceXmp;
    if (known && AffordMetaBlock(size)) {
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      stream.ReadBuffer(bytes.data(), bytes.size());
      TMemoryStream block(std::move(bytes));
      // The block is a copy: whatever its reader makes of it, the walk goes on.
      try {
        if (id == kResourceIptc) {
          Children.GetOrCreateChild<TIptc>(kIptcPriority)->LoadFromStream(block);
        } else if (id == kResourceXmp) {
          Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(block);
        } else {
          Children.GetOrCreateChild<TExif>(kExifPriority)->LoadFromStream(block);
        }
      } catch (const Exception&) {
        if (!childError) childError = std::current_exception();
      }
    }
    // The data is padded to an even size.
    stream.Seek(dataStart + static_cast<int64_t>(size + (size & 1)));
  }
  if (childError) std::rethrow_exception(childError);
}

}  // namespace zelv
