// Where a thumbnail comes from, in the order tried: the desktop's thumbnail cache, the preview
// embedded in the file, the file decoded as a picture. Everything here runs on worker threads
// and sees only the plain facts of a request, never the item itself.
#pragma once

#include <QImage>
#include <QSize>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // The failure was not the file's (its worker was ended from outside again and again): it is not
  // remembered against this state of the file, and a later look tries again.
  bool Transient = false;
  // Why there is no picture, when it is worth telling (the drawing took too long, or too much
  // memory); shown with the item's placeholder.
  std::string Reason;
};

// Decoders refuse pictures whose decoded size would exceed this many megabytes while no thumbnail
// is being decoded; while some are, the limit is what the largest of their plans allows.
inline constexpr int kThumbnailAllocationLimitMB = 256;
// The decoders' limit never goes below this while thumbnails are decoded: the toolkit reads the
// program's own icons under the same limit.
inline constexpr int64_t kThumbnailAllocationFloorBytes = int64_t{4} << 20;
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

struct TThumbnailFileFacts {
  bool Exists = false;  // a regular file
  int64_t Size = -1;
  int64_t MTime = 0;  // seconds since 1970, as the desktop's thumbnail cache counts them
};
TThumbnailFileFacts StatThumbnailFile(const std::string& path);

// The desktop's shared thumbnail cache: its folder (with a slash), a file's URI and the name of
// its entries there, the text keys of an entry (PNG text chunks before the pixels) and whether
// they speak of this state of the file (Thumb::URI and Thumb::MTime).
std::string ThumbnailCacheFolder();
std::string ThumbnailUri(const std::string& path);
std::string ThumbnailCacheName(const std::string& path);
std::map<std::string, std::string> ReadThumbnailPngKeys(const std::string& path);
bool ThumbnailEntryMatches(const std::map<std::string, std::string>& keys, const std::string& path, int64_t mtime);
// The entries of the cache that show this state of the file in a size that covers the box,
// smallest first.
std::vector<std::string> PlatformThumbnailEntries(const std::string& path, QSize box, int64_t mtime);

// The freedesktop.org thumbnail of path for a box of that size, when a cache entry exists whose
// Thumb::URI and Thumb::MTime match the file; else a null image. Read only; never throws.
QImage LookupPlatformThumbnail(const std::string& path, QSize box);

// Decodes a picture from a file or from bytes, scaled into the box while decoding; null on any
// failure or when the picture is too large to decode. format may be empty (detect).
QImage DecodeScaled(const std::string& path, const QByteArray* bytes, const char* format, QSize box);
// The same from an open descriptor of a regular file (read from its start, never closed here).
QImage DecodeScaledDescriptor(int fd, const char* format, QSize box);
// One pixel layout for every picture (RGB32, or premultiplied ARGB32 when it has alpha), so that
// painting needs no conversion.
QImage ForPainting(const QImage& image);

// The memory the decodes running at once may hold. A decode takes what it will need at its peak
// before it starts and gives it back when done; one that does not fit waits its turn, in the
// order of asking, so that a large picture is not starved by small ones.
//
// The plan is also enforced: while decodes run, the decoders may allocate no picture larger than
// the largest plan among them (rounded up to the granule, never below the floor), and the budget
// is told that limit through onLimit (0 when none runs). A decoder that meets a larger picture
// than its header said therefore fails instead of allocating. The limit is one for all threads,
// so every running decode may reach it: each is counted at the limit, not at its own plan.
class TDecodeBudget {
public:
  using TLimitSetter = std::function<void(int64_t limitBytes)>;
  explicit TDecodeBudget(int64_t capacity, int64_t floor = 0, int64_t granule = 1, TLimitSetter onLimit = {})
      : capacity_(capacity), floor_(floor), granule_(std::max<int64_t>(granule, 1)), onLimit_(std::move(onLimit)) {}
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

  // Waits until a decode planned at bytes fits beside the others; an empty lease when it never
  // could.
  TLease Acquire(int64_t bytes);
  // The largest picture a decoder may allocate now (0 when no decode runs).
  int64_t Limit() const;
  int64_t Capacity() const;
  // Changing it while leases are out is allowed (tests).
  void SetCapacity(int64_t bytes);
  int64_t InUse() const;
  // The most held at once since the last ResetPeak.
  int64_t Peak() const;
  void ResetPeak();

private:
  void Give(int64_t bytes);
  // The decoders' limit while the largest running plan is largestPlan.
  int64_t LimitFor(int64_t largestPlan) const;
  void UpdateLocked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int64_t capacity_;
  const int64_t floor_;
  const int64_t granule_;
  const TLimitSetter onLimit_;
  std::multiset<int64_t> plans_;  // of the running decodes
  int64_t limit_ = 0;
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
