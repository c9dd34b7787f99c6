#include "metadata/jpeg_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/base/stream_helpers.h"
#include "metadata/exif_reader.h"
#include "metadata/iptc_reader.h"
#include "metadata/jfif_reader.h"
#include "metadata/jps_reader.h"
#include "metadata/xmp_extended_reader.h"
#include "metadata/xmp_reader.h"

namespace zelv {

namespace {

// Signatures of the application segments: the payload's bytes before its first zero byte.
constexpr std::string_view kJfifSignature = "JFIF";
constexpr std::string_view kXmpSignature = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kXmpExtendedSignature = "http://ns.adobe.com/xmp/extension/";
constexpr std::string_view kExifSignature = "Exif";
constexpr std::string_view kIptcSignature = "Photoshop 3.0";
constexpr std::string_view kJpsSignature = "_JPSJPS_";
// Enough of a payload to see any of them with its zero byte.
constexpr size_t kSignatureProbe = 40;

enum class TSegment { None, Jfif, Xmp, XmpExtended, Exif, Iptc, Jps };

TSegment SegmentOf(std::string_view signature) {
  if (signature == kJfifSignature) return TSegment::Jfif;
  if (signature == kXmpSignature) return TSegment::Xmp;
  if (signature == kXmpExtendedSignature) return TSegment::XmpExtended;
  if (signature == kExifSignature) return TSegment::Exif;
  if (signature == kIptcSignature) return TSegment::Iptc;
  if (signature == kJpsSignature) return TSegment::Jps;
  return TSegment::None;
}

enum class TMarkerClass { Frame, Skipped, Application, End };

TMarkerClass ClassOf(uint8_t marker) {
  if (marker >= 0xC0 && marker <= 0xCF)
    return (marker == 0xC4 || marker == 0xC8 || marker == 0xCC) ? TMarkerClass::Skipped : TMarkerClass::Frame;
  if (marker >= 0xE0 && marker <= 0xEF) return TMarkerClass::Application;
  if (marker == 0xDB || marker == 0xDD || marker == 0xFE) return TMarkerClass::Skipped;
  // Restart markers, a second start of image, the end of image, the start of scan (the image
  // data follows; nothing we read comes after it) and anything unknown.
  return TMarkerClass::End;
}

const char* EncodingProcessName(uint8_t marker) {
  switch (marker) {
    case 0xC0: return "Baseline DCT, Huffman coding";
    case 0xC1: return "Extended sequential DCT, Huffman coding";
    case 0xC2: return "Progressive DCT, Huffman coding";
    case 0xC3: return "Lossless, Huffman coding";
    case 0xC5: return "Sequential DCT, differential Huffman coding";
    case 0xC6: return "Progressive DCT, differential Huffman coding";
    case 0xC7: return "Lossless, Differential Huffman coding";
    case 0xC9: return "Extended sequential DCT, arithmetic coding";
    case 0xCA: return "Progressive DCT, arithmetic coding";
    case 0xCB: return "Lossless, arithmetic coding";
    case 0xCD: return "Sequential DCT, differential arithmetic coding";
    case 0xCE: return "Progressive DCT, differential arithmetic coding";
    case 0xCF: return "Lossless, differential arithmetic coding";
    default: return "";
  }
}

// A part of another stream seen as a stream of its own, so that a block at the end of a large
// file is read in place instead of being copied.
class TStreamWindow : public TStream {
public:
  TStreamWindow(TStream& base, int64_t start, int64_t size) : base_(base), start_(start), size_(size) {}
  int64_t Size() const override { return size_; }

protected:
  size_t DoRead(void* buffer, size_t count) override {
    base_.Seek(start_ + position_);
    return base_.Read(buffer, count);
  }

private:
  TStream& base_;
  int64_t start_;
  int64_t size_;
};

// The trailer some image databases append: "AXS!", the offset of its block, 4 more bytes.
constexpr int64_t kTrailerSize = 12;

}  // namespace

void TJpegMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  uint8_t start[2];
  if (stream.Read(start, sizeof start) != sizeof start || start[0] != 0xFF || start[1] != 0xD8) return;
  segmentError_ = nullptr;

  try {
    WalkMarkers(stream);
  } catch (const Exception&) {
    // The chunks collected so far are still worth their values.
    if (auto* extension = Children.FindChild<TXmpExtended>()) {
      try {
        extension->MergeExtension();
      } catch (const Exception&) {
      }
    }
    throw;
  }
  if (auto* extension = Children.FindChild<TXmpExtended>()) {
    try {
      extension->MergeExtension();
    } catch (const Exception&) {
      NoteSegmentError();
    }
  }
  if (Children.Count() == 0) ReadTrailer(stream);
  if (segmentError_) std::rethrow_exception(std::exchange(segmentError_, nullptr));
}

void TJpegMeta::NoteSegmentError() {
  if (!segmentError_) segmentError_ = std::current_exception();
}

void TJpegMeta::WalkMarkers(TStream& stream) {
  for (;;) {
    uint8_t marker[2];
    if (stream.Read(marker, sizeof marker) != sizeof marker) return;  // cut short before the image data
    if (marker[0] != 0xFF) throw Exception("Invalid marker");
    const TMarkerClass markerClass = ClassOf(marker[1]);
    if (markerClass == TMarkerClass::End) return;

    uint8_t lengthBytes[2];
    if (stream.Read(lengthBytes, sizeof lengthBytes) != sizeof lengthBytes) return;
    const uint16_t declared = static_cast<uint16_t>((lengthBytes[0] << 8) | lengthBytes[1]);
    if (declared < 2) return;  // smaller than the length field itself: nothing after it can be trusted
    const int64_t start = stream.Position();
    const uint64_t payload = declared - 2u;
    const uint64_t available = static_cast<uint64_t>(stream.Remaining());
    const uint64_t length = std::min(payload, available);

    if (markerClass == TMarkerClass::Application)
      ReadApplicationSegment(stream, start, length);
    else if (markerClass == TMarkerClass::Frame && declared >= 8)
      ReadFrameHeader(stream, marker[1], length);

    if (payload > available) return;  // the segment runs past the end of the file
    stream.Seek(start + static_cast<int64_t>(length));
  }
}

void TJpegMeta::ReadFrameHeader(TStream& stream, uint8_t marker, uint64_t length) {
  if (length < 6) return;
  const uint8_t precision = stream.ReadU8();
  const uint16_t height = stream.ReadU16BE();
  const uint16_t width = stream.ReadU16BE();
  const uint8_t components = stream.ReadU8();
  // Stored directly: 0 is a value here, and the first frame header of the file wins.
  Values.AddValue("ImageWidth", std::to_string(width));
  Values.AddValue("ImageHeight", std::to_string(height));
  Values.AddValue("EncodingProcess", EncodingProcessName(marker));
  Values.AddValue("BitsPerSample", std::to_string(precision));
  Values.AddValue("ColorComponents", std::to_string(components));
}

void TJpegMeta::ReadApplicationSegment(TStream& stream, int64_t start, uint64_t length) {
  // The signature is looked at in place; only the segments we read are copied.
  uint8_t head[kSignatureProbe];
  const size_t headLength = stream.Read(head, static_cast<size_t>(std::min<uint64_t>(length, sizeof head)));
  if (headLength == 0) return;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(head, 0, headLength));
  size_t signatureLength = 0;
  size_t signatureEnd = 0;
  if (zero != nullptr) {
    signatureLength = static_cast<size_t>(zero - head);
    signatureEnd = signatureLength + 1;
  } else if (headLength == length) {
    // No zero byte at all: all but the last byte, which counts as the terminator.
    signatureLength = headLength - 1;
    signatureEnd = headLength;
  } else {
    return;  // longer than any signature we know
  }
  const TSegment segment = SegmentOf(std::string_view(reinterpret_cast<const char*>(head), signatureLength));
  if (segment == TSegment::None) return;

  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  stream.Seek(start);
  stream.ReadBuffer(bytes.data(), bytes.size());
  TMemoryStream block(std::move(bytes));
  block.Seek(static_cast<int64_t>(signatureEnd));

  // The segment is a copy: whatever a child makes of a damaged one, the walk goes on.
  try {
    switch (segment) {
      case TSegment::Jfif: Children.GetOrCreateChild<TJFIF>(kJfifPriority)->LoadFromStream(block); break;
      case TSegment::Xmp: Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(block); break;
      case TSegment::XmpExtended: {
        // Only the extension the main packet names is gathered; without a main packet before
        // it, none is.
        const TXmp* main = Children.FindChild<TXmp>();
        const std::string* guid = main ? main->Values.Find("HasExtendedXMP") : nullptr;
        auto* extension = Children.GetOrCreateChild<TXmpExtended>(kXmpExtendedPriority);
        extension->ExpectGuid(guid ? *guid : std::string());
        extension->LoadFromStream(block);
        break;
      }
      case TSegment::Exif:
        StreamSkip(block, 1);  // the second zero of "Exif\0\0": the TIFF header follows
        ReadExifSegment(block, start, stream.Size());
        break;
      case TSegment::Iptc: Children.GetOrCreateChild<TIptc>(kIptcPriority)->LoadFromStream(block); break;
      case TSegment::Jps: Children.GetOrCreateChild<TJPS>(kJpsPriority)->LoadFromStream(block); break;
      case TSegment::None: break;
    }
  } catch (const Exception&) {
    NoteSegmentError();
  }
}

void TJpegMeta::ReadExifSegment(TStream& block, int64_t start, int64_t fileSize) {
  TExif* exif = Children.GetOrCreateChild<TExif>(kExifPriority);
  // A second EXIF segment loads into the same child; only a preview it names itself may be
  // placed relative to this segment.
  exif->EmbeddedOffset = 0;
  exif->EmbeddedLength = 0;
  auto takePreview = [&] {
    const int64_t offset = exif->EmbeddedOffset;
    const int64_t length = exif->EmbeddedLength;
    if (offset <= 0 || length <= 0) return;
    const int64_t room = fileSize - start;  // start lies inside the file
    if (offset > room || length > room - offset) return;
    EmbeddedOffset = start + offset;
    EmbeddedLength = length;
  };
  try {
    exif->LoadFromStream(block);
  } catch (const Exception&) {
    takePreview();
    throw;
  }
  takePreview();
}

void TJpegMeta::ReadTrailer(TStream& stream) {
  const int64_t size = stream.Size();
  if (size < kTrailerSize) return;
  stream.Seek(size - kTrailerSize);
  char signature[4];
  stream.ReadBuffer(signature, sizeof signature);
  if (std::memcmp(signature, "AXS!", 4) != 0) return;
  const uint64_t blockStart = static_cast<uint64_t>(stream.ReadU32BE()) + kTrailerSize;
  const uint64_t blockEnd = static_cast<uint64_t>(size - kTrailerSize);
  if (blockStart >= blockEnd) return;
  TStreamWindow block(stream, static_cast<int64_t>(blockStart), static_cast<int64_t>(blockEnd - blockStart));
  char blockSignature[4];
  if (block.Read(blockSignature, sizeof blockSignature) != sizeof blockSignature ||
      std::memcmp(blockSignature, "IPTC", 4) != 0)
    return;
  StreamSkip(block, 8);
  Children.GetOrCreateChild<TIptc>(kIptcPriority)->LoadFromStream(block);
}

}  // namespace zelv
