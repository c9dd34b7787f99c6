// Where a thumbnail comes from, in the order tried: the desktop's thumbnail cache, the preview
// embedded in the file, the file decoded as a picture. Everything here runs on worker threads
// and sees only the plain facts of a request, never the item itself.
#pragma once

#include <QImage>
#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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
// The most one decode may hold at its peak, counted in the decoder's own bytes per pixel on the
// size it will really decode, with the copies that scaling needs.
inline constexpr int64_t kThumbnailDecodeLimitBytes = int64_t{kThumbnailAllocationLimitMB} << 20;
// What all the decodes that run at once may hold together.
inline constexpr int64_t kThumbnailDecodeBudgetBytes = int64_t{512} << 20;
// The longest SVG document (after inflating a compressed one) that is drawn.
inline constexpr int64_t kMaxSvgThumbnailBytes = int64_t{16} << 20;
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

// The memory the decodes running at once may hold. A decode takes what it will need at its peak
// before it starts and gives it back when done; one that does not fit waits its turn, in the
// order of asking, so that a large picture is not starved by small ones.
class TDecodeBudget {
public:
  explicit TDecodeBudget(int64_t capacity) : capacity_(capacity) {}
  TDecodeBudget(const TDecodeBudget&) = delete;
  TDecodeBudget& operator=(const TDecodeBudget&) = delete;

  class TLease {
  public:
    TLease() = default;
    TLease(TLease&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    TLease& operator=(TLease&& other) noexcept;
    ~TLease() { Release(); }
    // False when the bytes could never fit the budget: nothing was taken.
    explicit operator bool() const { return budget_ != nullptr; }
    void Release();

  private:
    friend class TDecodeBudget;
    TLease(TDecodeBudget* budget, int64_t bytes) : budget_(budget), bytes_(bytes) {}
    TDecodeBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
  };

  // Waits until bytes fit beside what others hold; an empty lease when they never could.
  TLease Acquire(int64_t bytes);
  int64_t Capacity() const;
  // Changing it while leases are out is allowed (tests).
  void SetCapacity(int64_t bytes);
  int64_t InUse() const;
  // The most held at once since the last ResetPeak.
  int64_t Peak() const;
  void ResetPeak();

private:
  void Give(int64_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int64_t capacity_;
  int64_t inUse_ = 0;
  int64_t peak_ = 0;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

// The one budget of every thumbnail decode of the program.
TDecodeBudget& ThumbnailDecodeBudget();

// An SVG document made safe to hand to the renderer: every reference to something outside the
// document (a picture file, another document, a style sheet, a font) is dropped; pictures
// inside it as data: URLs stay when they are plain raster pictures within the decode limit.
// Empty when data is not an SVG document, is nested too deep or too long. embeddedBytes gets
// what the kept pictures take once decoded.
std::string SanitizeSvg(std::string_view data, int64_t* embeddedBytes = nullptr);

// Inflates a gzip stream, false when it is damaged or would exceed limit bytes.
bool GunzipCapped(std::string_view data, size_t limit, std::string& out);

// The three sources in order. Never throws.
TThumbnailResult MakeThumbnail(const TThumbnailRequest& request);

}  // namespace zelv
