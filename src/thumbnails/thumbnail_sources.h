// Where a thumbnail comes from, in the order tried: the desktop's thumbnail cache, the preview
// embedded in the file, the file decoded as a picture. Everything here runs on worker threads
// and sees only the plain facts of a request, never the item itself.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

namespace zelv {

// What a worker needs to make one picture; taken from the item on the main thread.
struct TThumbnailRequest {
  int32_t Id = 0;
  std::string Path;
  std::string ExtLower;  // with its dot
  bool IsImage = false;
  // The preview a metadata reader found inside the file (0 when none).
  int64_t EmbeddedOffset = 0;
  int64_t EmbeddedLength = 0;
  QSize Box;
  // Set when an earlier attempt failed: the file is tried again only when it changed since.
  bool Retry = false;
  int64_t FailedSize = -1;
  int64_t FailedMTime = 0;
};

struct TThumbnailResult {
  QImage Image;  // null when no source gave a picture
  // The file as the worker saw it, remembered with a failure.
  int64_t FileSize = -1;
  int64_t FileMTime = 0;
  bool Unchanged = false;  // a retry found the file as it was: still no picture
};

// Decoders refuse pictures whose decoded size would exceed this many megabytes.
inline constexpr int kThumbnailAllocationLimitMB = 256;
// An embedded preview longer than this is not read.
inline constexpr int64_t kMaxEmbeddedPreviewBytes = 64LL * 1024 * 1024;

// The box scaled to fit w x h: both 0 when either input is 0; otherwise the factor is the smaller
// of box width / w and box height / h, each side rounded to the nearest integer, halves to even.
QSize FitSizeInto(int32_t boxWidth, int32_t boxHeight, int32_t width, int32_t height);

// The 17 camera raw extensions (without dot) that are decoded as TIFF.
bool IsRawExtension(const std::string& extLowerWithDot);

// The freedesktop.org thumbnail of path for a box of that size, when a cache entry exists whose
// Thumb::URI and Thumb::MTime match the file; else a null image. Read only; never throws.
QImage LookupPlatformThumbnail(const std::string& path, QSize box);

// Decodes a picture from a file or from bytes, scaled into the box while decoding; null on any
// failure or when the picture is too large to decode. format may be empty (detect).
QImage DecodeScaled(const std::string& path, const QByteArray* bytes, const char* format, QSize box);

// The three sources in order. Never throws.
TThumbnailResult MakeThumbnail(const TThumbnailRequest& request);

}  // namespace zelv
