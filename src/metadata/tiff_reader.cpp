#include "metadata/tiff_reader.h"

#include <cstring>
#include <memory>
#include <vector>

#include "metadata/exif_reader.h"
#include "metadata/jpeg_reader.h"

namespace zelv {

namespace {

constexpr char kRafSignature[] = "FUJIFILMCCD-RAW ";
constexpr int64_t kRafSignatureLength = 16;
constexpr int64_t kRafMinimumSize = 95;
constexpr int64_t kRafPreviewFieldsOffset = 84;

// True when [offset, offset + length) is a non-empty range inside the stream.
bool RangeInside(const TStream& stream, int64_t offset, int64_t length) {
  return offset >= 0 && length > 0 && offset < stream.Size() && length <= stream.Size() - offset;
}

// Reads the JPEG at [offset, offset + length) of the stream with a reader of its own and puts
// the stream back where it was, whatever happens. The range must lie inside the stream.
std::unique_ptr<TJpegMeta> LoadEmbeddedJpeg(TStream& stream, int64_t offset, int64_t length,
                                             TMetaFileTypes fileTypes) {
  struct TRestore {
    TStream& Stream;
    int64_t Position;
    ~TRestore() { Stream.Seek(Position); }
  } restore{stream, stream.Position()};
  stream.Seek(offset);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  stream.ReadBuffer(bytes.data(), bytes.size());
  TMemoryStream jpegStream(std::move(bytes));
  auto jpeg = std::make_unique<TJpegMeta>();
  // Field names first seen in the preview count as the raw file's.
  jpeg->SetFileTypes(fileTypes);
  jpeg->LoadFromStream(jpegStream);
  return jpeg;
}

}  // namespace

void TTiffMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  auto* exif = Children.GetOrCreateChild<TExif>(kExifPriority);
  exif->ExpectedMagic = GetExpectedMagic();
  exif->LoadFromStream(stream);
  EmbeddedOffset = exif->EmbeddedOffset;
  EmbeddedLength = exif->EmbeddedLength;
}

void TRW2Meta::LoadFromStream(TStream& stream) {
  TTiffMeta::LoadFromStream(stream);
  if (!RangeInside(stream, EmbeddedOffset, EmbeddedLength)) return;
  const auto jpeg = LoadEmbeddedJpeg(stream, EmbeddedOffset, EmbeddedLength, FileTypes);
  const TExif* previewExif = jpeg->Children.FindChild<TExif>();
  auto* exif = Children.FindChild<TExif>();
  if (!previewExif || !exif) return;
  // Through the dictionary, so the raw file's own directories keep the values they gave.
  for (const auto& [key, value] : previewExif->Values.Items()) exif->Values.AddValue(previewExif->Values.NameOf(key), value);
}

void TRafMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Size() < kRafMinimumSize) return;
  stream.Seek(0);
  char signature[kRafSignatureLength];
  stream.ReadBuffer(signature, sizeof signature);
  if (std::memcmp(signature, kRafSignature, sizeof signature) != 0) return;
  stream.Seek(kRafPreviewFieldsOffset);
  const int64_t offset = stream.ReadU32BE();
  const int64_t length = stream.ReadU32BE();
  // A JPEG said to lie past the end of the file is no preview and is not read.
  if (offset == 0 || !RangeInside(stream, offset, length)) return;
  EmbeddedOffset = offset;
  EmbeddedLength = length;
  const auto jpeg = LoadEmbeddedJpeg(stream, offset, length, FileTypes);
  if (TExif* exif = jpeg->Children.FindChild<TExif>()) {
    std::unique_ptr<TMetaData> child = jpeg->Children.Extract(exif);
    const int32_t priority = child->Priority;
    Children.Add(std::move(child), priority);
  }
}

}  // namespace zelv
