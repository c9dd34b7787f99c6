#include "thumbnails/thumbnail_sources.h"

#include <QBuffer>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "metadata/inflate.h"

namespace zelv {

namespace {

constexpr std::array<const char*, 17> kRawExtensions = {".nef", ".dng", ".cr2", ".3fr", ".arw", ".srf",
                                                       ".sr2", ".pef", ".dcr", ".kdc", ".erf", ".nrw",
                                                       ".fff", ".srw", ".orf", ".rw2", ".rwl"};

using TFileFacts = TThumbnailFileFacts;
TFileFacts StatFile(const std::string& path) { return StatThumbnailFile(path); }

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The uncompressed text chunks (tEXt, and iTXt without compression) before the image data of a
// PNG file. The thumbnail keys contain "::", which the image reader's text interface cannot
// carry, so they are read here; every length is checked against what the file holds.
std::map<std::string, std::string> ReadPngTextKeys(const QString& path) {
  std::map<std::string, std::string> keys;
  QFile file(path);
  // Only a regular file: a cache entry that is a pipe or a device would hold the read.
  if (!QFileInfo(path).isFile()) return keys;
  if (!file.open(QIODevice::ReadOnly)) return keys;
  constexpr qint64 kMaxHeaderBytes = 1 << 20;
  const QByteArray data = file.read(kMaxHeaderBytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  const size_t size = static_cast<size_t>(data.size());
  if (size < 8 || data.left(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return keys;
  size_t pos = 8;
  while (size - pos >= 12) {
    const uint32_t length = BigEndian32(bytes + pos);
    const std::string type(reinterpret_cast<const char*>(bytes + pos + 4), 4);
    if (length > size - pos - 12) break;
    if (type == "IDAT" || type == "IEND") break;
    const char* body = reinterpret_cast<const char*>(bytes + pos + 8);
    const std::string chunk(body, length);
    const size_t nul = chunk.find('\0');
    if (nul != std::string::npos) {
      const std::string key = chunk.substr(0, nul);
      if (type == "tEXt") {
        keys.emplace(key, chunk.substr(nul + 1));
      } else if (type == "iTXt" && chunk.size() >= nul + 3 && chunk[nul + 1] == 0) {
        const size_t language = chunk.find('\0', nul + 3);
        const size_t translated = language == std::string::npos ? language : chunk.find('\0', language + 1);
        if (translated != std::string::npos) keys.emplace(key, chunk.substr(translated + 1));
      }
    }
    pos += 12 + length;
  }
  return keys;
}

constexpr int kMaxSvgDepth = 256;
// The parsed document while it is made safe, in bytes per byte of its text.
constexpr int64_t kSvgParseFactor = 4;
// The renderer's tree of a document, in bytes per byte of its text.
constexpr int64_t kSvgTreeFactor = 15;

// The names and words an SVG renderer knows are ASCII, and it matches them exactly; comparing
// ASCII letters without case is already wider than what it takes.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  if (from >= text.size() || needle.size() > text.size()) return std::string_view::npos;
  for (size_t at = from; at + needle.size() <= text.size(); ++at)
    if (EqualsNoCase(text.substr(at, needle.size()), needle)) return at;
  return std::string_view::npos;
}

std::string_view TrimBlankBytes(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
  return FindNoCase(text, needle) != std::string_view::npos;
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Text that an XML or SVG decoder would take: markup (after a byte order mark or blanks) or a
// gzip stream, as a compressed drawing is.
bool LooksLikeMarkupOrPacked(const QByteArray& head) {
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b)
    return true;
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return true;
  qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  return i < head.size() && head[i] == '<';
}

// The bytes a pixel takes in the picture a decoder hands back; a decoder that does not say is
// taken to give the common 4.
int64_t BytesPerPixel(QImage::Format format) {
  if (format == QImage::Format_Invalid) return 4;
  return std::max<int64_t>(1, (QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8);
}

// What smooth scaling adds on a full picture in this layout: nothing for the layouts it works
// in (or that become one in place), else a converted copy.
int64_t ScalingCopyBytesPerPixel(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
      return 0;
    case QImage::Format_Invalid:
      return 4;
    default:
      return format == QImage::Format_Grayscale16 || QImage::toPixelFormat(format).bitsPerPixel() > 32 ? 8 : 4;
  }
}

using TReadAt = std::function<QByteArray(int64_t offset, int64_t length)>;

// The frame of a JPEG file as its decoder will see it: whether it must hold every coefficient of
// the picture (progressive or one component a scan), and how large those are.
struct TJpegFrame {
  bool Found = false;
  bool Buffered = false;
  int64_t CoefficientBytes = 0;
};

TJpegFrame ReadJpegFrame(const TReadAt& readAt) {
  TJpegFrame frame;
  QByteArray marker = readAt(0, 2);
  if (marker != QByteArray("\xFF\xD8", 2)) return frame;
  int64_t pos = 2;
  int components = 0;
  // A file of nothing but markers ends the walk long before this.
  for (int segment = 0; segment < 4096; ++segment) {
    const QByteArray head = readAt(pos, 4);
    if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF) return frame;
    const auto code = static_cast<unsigned char>(head[1]);
    if (code == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (code == 0xD9 || head.size() < 4) return frame;
    const int64_t length = (static_cast<unsigned char>(head[2]) << 8) | static_cast<unsigned char>(head[3]);
    if (length < 2) return frame;
    const bool sof = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (sof) {
      const QByteArray body = readAt(pos + 4, length - 2);
      if (body.size() < 6) return frame;
      const auto* b = reinterpret_cast<const unsigned char*>(body.constData());
      const int64_t height = (b[1] << 8) | b[2];
      const int64_t width = (b[3] << 8) | b[4];
      components = b[5];
      if (components == 0 || body.size() < 6 + 3 * components) return frame;
      int hMax = 1, vMax = 1;
      for (int i = 0; i < components; ++i) {
        hMax = std::max(hMax, b[7 + 3 * i] >> 4);
        vMax = std::max(vMax, b[7 + 3 * i] & 15);
      }
      for (int i = 0; i < components; ++i) {
        const int h = std::max(1, b[7 + 3 * i] >> 4), v = std::max(1, b[7 + 3 * i] & 15);
        const int64_t blocksWide = (width * h + hMax * 8 - 1) / (hMax * 8);
        const int64_t blocksHigh = (height * v + vMax * 8 - 1) / (vMax * 8);
        // 64 coefficients of two bytes a block, rows rounded up to the sampling factor.
        frame.CoefficientBytes += blocksWide * ((blocksHigh + v - 1) / v * v) * 128;
      }
      frame.Found = true;
      frame.Buffered = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
    } else if (code == 0xDA) {
      const QByteArray body = readAt(pos + 4, 1);
      if (frame.Found && body.size() == 1 && static_cast<unsigned char>(body[0]) < components) frame.Buffered = true;
      return frame;
    }
    pos += 2 + length;
  }
  return frame;
}

// How a picture will be decoded and what that holds at its peak.
struct TDecodePlan {
  bool DecoderScales = false;
  int64_t Cost = 0;
};

TDecodePlan PlanDecode(const QByteArray& decoder, QImage::Format format, QSize size, QSize target,
                       const TReadAt& readAt) {
  TDecodePlan plan;
  const int64_t width = size.width(), height = size.height();
  // The small picture, its scaled and turned copies.
  const int64_t small = int64_t{target.width()} * target.height() * 8 * 3;
  if (decoder == "jpeg" || decoder == "jpg") {
    // The decoder shrinks by 1/2, 1/4 or 1/8 while decoding, the most that still covers the
    // target, and scales the rest.
    int64_t denominator = std::min(width / target.width(), height / target.height());
    denominator = denominator >= 8 ? 8 : denominator >= 4 ? 4 : denominator >= 2 ? 2 : 1;
    const int64_t decoded = ((width + denominator - 1) / denominator) * ((height + denominator - 1) / denominator);
    const TJpegFrame frame = ReadJpegFrame(readAt);
    // A frame not found is counted as the dearest kind.
    const int64_t coefficients =
        !frame.Found ? width * height * 3 * 2 : frame.Buffered ? frame.CoefficientBytes : 0;
    plan.DecoderScales = true;
    plan.Cost = decoded * 4 * 2 + coefficients + small;
    return plan;
  }
  if (decoder == "png") {
    // An 8-bit RGB or RGBA picture that is not interlaced is scaled row by row while it is
    // decoded; any other (grey, palette, 16-bit, interlaced) is decoded whole.
    const QByteArray header = readAt(0, 29);
    if (header.size() == 29 && header.mid(12, 4) == "IHDR" && header[24] == 8 && (header[25] == 2 || header[25] == 6) &&
        header[28] == 0) {
      plan.DecoderScales = true;
      plan.Cost = width * 8 * 4 * 2 + small;
      return plan;
    }
  }
  plan.Cost = width * height * (BytesPerPixel(format) + ScalingCopyBytesPerPixel(format)) + small;
  return plan;
}

uint32_t LittleEndian32(const QByteArray& data, int at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The fewest bytes a file of this kind must hold for a picture of that size, for the kinds that
// keep their pixels as they are (an uncompressed BMP, the PNM family); 0 where no floor is known.
// A header may claim any size: a picture its file cannot hold is refused before its pixels are
// allocated and scaled, rather than decoded into a huge picture of nothing.
int64_t LeastFileBytes(const QByteArray& decoder, QSize size, const TReadAt& readAt) {
  const int64_t width = size.width(), height = size.height();
  if (decoder == "bmp") {
    const QByteArray head = readAt(0, 14 + 20);
    if (head.size() < 14 + 4 || !head.startsWith("BM")) return 0;
    const uint32_t infoBytes = LittleEndian32(head, 14);
    int64_t bits = 0;
    uint32_t compression = 0;
    if (infoBytes == 12 && head.size() >= 14 + 12) {
      bits = static_cast<unsigned char>(head[14 + 10]) | (static_cast<unsigned char>(head[14 + 11]) << 8);
    } else if (infoBytes >= 40 && head.size() >= 14 + 20) {
      bits = static_cast<unsigned char>(head[14 + 14]) | (static_cast<unsigned char>(head[14 + 15]) << 8);
      compression = LittleEndian32(head, 14 + 16);
    } else {
      return 0;
    }
    // Run-length and embedded pictures may skip pixels; plain rows and bit fields hold each one.
    if (compression != 0 && compression != 3 && compression != 6) return 0;
    const int64_t rowBytes = (width * std::max<int64_t>(bits, 1) + 31) / 32 * 4;
    return 14 + int64_t{infoBytes} + rowBytes * height;
  }
  if (decoder == "pbm" || decoder == "pgm" || decoder == "ppm") {
    const QByteArray head = readAt(0, 2);
    if (head.size() < 2 || head[0] != 'P') return 0;
    const int64_t pixels = width * height;
    switch (head[1]) {
      case '1': return pixels;               // a digit a pixel, blanks optional
      case '2': return pixels * 2 - 1;       // a digit and a blank a sample, at the least
      case '3': return pixels * 3 * 2 - 1;
      case '4': return (width + 7) / 8 * height;
      case '5': return pixels;               // a byte a sample, at the least
      case '6': return pixels * 3;
      default: return 0;
    }
  }
  return 0;
}

QImage Transformed(const QImage& image, QImageIOHandler::Transformations transformation) {
  // Mirror and flip first, then turn a quarter clockwise, as the orientation tags count.
  QImage result = image.mirrored(transformation.testFlag(QImageIOHandler::TransformationMirror),
                                 transformation.testFlag(QImageIOHandler::TransformationFlip));
  if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
    result = result.transformed(QTransform().rotate(90));
  return result;
}

// Everything a url() in a style names outside the document becomes none; a style that could
// hide a reference (an escape, an import) is dropped whole (nullopt).
std::optional<std::string> LocalCssOnly(std::string_view text) {
  if (text.find('\\') != std::string_view::npos || ContainsNoCase(text, "@import")) return std::nullopt;
  std::string out;
  size_t done = 0;
  for (size_t at = FindNoCase(text, "url("); at != std::string_view::npos; at = FindNoCase(text, "url(", done)) {
    out.append(text.substr(done, at - done));
    const size_t close = text.find(')', at + 4);
    const size_t inside = close == std::string_view::npos ? text.npos : close - at - 4;
    std::string_view target = TrimBlankBytes(text.substr(at + 4, inside));
    if (!target.empty() && (target.front() == '"' || target.front() == '\''))
      target = TrimBlankBytes(target.substr(1));
    if (close != std::string_view::npos && !target.empty() && target.front() == '#') {
      out.append(text.substr(at, close + 1 - at));
    } else {
      out.append("none");
    }
    done = close == std::string_view::npos ? text.size() : close + 1;
  }
  out.append(text.substr(std::min(done, text.size())));
  return out;
}

// A data: URL of an <image>: kept when it holds a raster picture (never markup, which would
// reach the SVG decoder unchecked) whose decoded size, added to the others, fits the limit.
bool KeepDataPicture(std::string_view url, int64_t& embedded) {
  const size_t comma = url.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view header = url.substr(5, comma - 5);
  const QByteArray payload =
      QByteArray::fromRawData(url.data() + comma + 1, static_cast<qsizetype>(url.size() - comma - 1));
  const QByteArray picture =
      ContainsNoCase(header, ";base64") ? QByteArray::fromBase64(payload) : QByteArray::fromPercentEncoding(payload);
  if (picture.isEmpty() || LooksLikeMarkupOrPacked(picture.left(64))) return false;
  QBuffer buffer;
  buffer.setData(picture);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QByteArray decoder = reader.format().toLower();
  if (decoder.isEmpty() || decoder.startsWith("svg")) return false;
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return false;
  // The renderer keeps each picture whole, in a layout of at least 4 bytes a pixel.
  const int64_t bytes = int64_t{size.width()} * size.height() *
                        (BytesPerPixel(reader.imageFormat()) + ScalingCopyBytesPerPixel(reader.imageFormat()));
  if (bytes > kThumbnailDecodeLimitBytes - embedded) return false;
  embedded += bytes;
  return true;
}

}  // namespace

QSize FitSizeInto(int32_t boxWidth, int32_t boxHeight, int32_t width, int32_t height) {
  if (width == 0 || height == 0) return QSize(0, 0);
  const double factor = std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  return QSize(static_cast<int>(std::nearbyint(width * factor)), static_cast<int>(std::nearbyint(height * factor)));
}

bool IsRawExtension(const std::string& extLowerWithDot) {
  return std::any_of(kRawExtensions.begin(), kRawExtensions.end(),
                     [&](const char* ext) { return extLowerWithDot == ext; });
}

std::string ThumbnailCacheFolder() {
  const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
  if (!xdg.isEmpty()) return (QString::fromLocal8Bit(xdg) + "/thumbnails/").toStdString();
  return (QDir::homePath() + "/.cache/thumbnails/").toStdString();
}

TThumbnailFileFacts StatThumbnailFile(const std::string& path) {
  TThumbnailFileFacts facts;
  QFileInfo info(QString::fromStdString(path));
  if (!info.exists() || !info.isFile()) return facts;
  facts.Exists = true;
  facts.Size = info.size();
  facts.MTime = info.lastModified().toSecsSinceEpoch();
  return facts;
}

std::string ThumbnailUri(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
}

std::string ThumbnailCacheName(const std::string& path) {
  const QByteArray uri = QByteArray::fromStdString(ThumbnailUri(path));
  return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png";
}

std::map<std::string, std::string> ReadThumbnailPngKeys(const std::string& path) {
  return ReadPngTextKeys(QString::fromStdString(path));
}

bool ThumbnailEntryMatches(const std::map<std::string, std::string>& keys, const std::string& path, int64_t mtime) {
  // A stale entry (another file that once had this path, or an older state of this one) is no
  // word about the file.
  auto uriKey = keys.find("Thumb::URI");
  auto mtimeKey = keys.find("Thumb::MTime");
  if (uriKey == keys.end() || mtimeKey == keys.end() || uriKey->second != ThumbnailUri(path)) return false;
  bool ok = false;
  const qint64 stored = QByteArray::fromStdString(mtimeKey->second).toLongLong(&ok);
  return ok && stored == mtime;
}

std::vector<std::string> PlatformThumbnailEntries(const std::string& path, QSize box, int64_t mtime) {
  std::vector<std::string> entries;
  struct TFolder {
    const char* Name;
    int Size;
  };
  static constexpr TFolder kFolders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
  const int need = std::max(box.width(), box.height());
  const std::string root = ThumbnailCacheFolder();
  const std::string name = ThumbnailCacheName(path);
  for (const TFolder& folder : kFolders) {
    if (folder.Size < need && folder.Size != 1024) continue;  // too small to cover the box
    const std::string entryPath = root + folder.Name + "/" + name;
    if (ThumbnailEntryMatches(ReadThumbnailPngKeys(entryPath), path, mtime)) entries.push_back(entryPath);
  }
  return entries;
}

QImage LookupPlatformThumbnail(const std::string& path, QSize box) {
  const TFileFacts facts = StatFile(path);
  if (!facts.Exists) return {};
  for (const std::string& entryPath : PlatformThumbnailEntries(path, box, facts.MTime)) {
    QImage image = DecodeScaled(entryPath, nullptr, "png", box);
    if (!image.isNull()) return image;
  }
  return {};
}

TDecodeBudget::TLease& TDecodeBudget::TLease::operator=(TLease&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

void TDecodeBudget::TLease::Release() {
  if (budget_) std::exchange(budget_, nullptr)->Give(bytes_);
}

int64_t TDecodeBudget::LimitFor(int64_t largestPlan) const {
  const int64_t limit = std::max(largestPlan, floor_);
  return (limit + granule_ - 1) / granule_ * granule_;
}

void TDecodeBudget::UpdateLocked() {
  const int64_t limit = plans_.empty() ? 0 : LimitFor(*plans_.rbegin());
  inUse_ = limit * static_cast<int64_t>(plans_.size());
  peak_ = std::max(peak_, inUse_);
  if (limit != limit_) {
    limit_ = limit;
    if (onLimit_) onLimit_(limit);
  }
}

TDecodeBudget::TLease TDecodeBudget::Acquire(int64_t bytes) {
  bytes = std::max<int64_t>(bytes, 0);
  std::unique_lock lock(mutex_);
  // Alone it is counted at its own limit.
  if (LimitFor(bytes) > capacity_) return {};
  const uint64_t ticket = nextTicket_++;
  const auto fits = [&] {
    const int64_t limit = LimitFor(std::max(bytes, plans_.empty() ? int64_t{0} : *plans_.rbegin()));
    return limit * static_cast<int64_t>(plans_.size() + 1) <= capacity_;
  };
  cv_.wait(lock, [&] { return ticket == serving_ && (fits() || LimitFor(bytes) > capacity_); });
  ++serving_;
  if (LimitFor(bytes) > capacity_) {  // the budget shrank while this one waited
    cv_.notify_all();
    return {};
  }
  plans_.insert(bytes);
  UpdateLocked();
  // The next in line may fit beside this one.
  cv_.notify_all();
  return TLease(this, bytes);
}

void TDecodeBudget::Give(int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    plans_.erase(plans_.find(bytes));
    UpdateLocked();
  }
  cv_.notify_all();
}

int64_t TDecodeBudget::Limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

int64_t TDecodeBudget::Capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

void TDecodeBudget::SetCapacity(int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    capacity_ = bytes;
  }
  cv_.notify_all();
}

int64_t TDecodeBudget::InUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

int64_t TDecodeBudget::Peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void TDecodeBudget::ResetPeak() {
  std::lock_guard lock(mutex_);
  peak_ = inUse_;
}

TDecodeBudget& ThumbnailDecodeBudget() {
  static TDecodeBudget budget(kThumbnailDecodeBudgetBytes, kThumbnailAllocationFloorBytes, int64_t{1} << 20,
                              [](int64_t limit) {
                                QImageReader::setAllocationLimit(limit > 0 ? static_cast<int>(limit >> 20)
                                                                           : kThumbnailAllocationLimitMB);
                              });
  return budget;
}

bool GunzipCapped(std::string_view data, size_t limit, std::string& out) {
  out.clear();
  std::vector<uint8_t> bytes;
  if (!Inflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(), limit, bytes, TInflateWrapper::Gzip))
    return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

std::string SanitizeSvg(std::string_view data, int64_t* embeddedBytes) {
  int64_t embedded = 0;
  if (embeddedBytes) *embeddedBytes = 0;
  if (static_cast<int64_t>(data.size()) > kMaxSvgThumbnailBytes) return {};
  pugi::xml_document doc;
  // The default options keep no DOCTYPE and expand no entity beyond the predefined ones, so an
  // entity can neither name a file nor multiply the text.
  if (!doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_auto)) return {};
  const pugi::xml_node root = doc.document_element();
  if (!EqualsNoCase(LocalName(root.name()), "svg")) return {};
  std::vector<std::pair<pugi::xml_node, int>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxSvgDepth) return {};
    const std::string_view element = LocalName(node.name());
    const bool picture = EqualsNoCase(element, "image") || EqualsNoCase(element, "feImage");
    // Without its reference a picture or a use draws nothing; it goes whole rather than leave the
    // renderer an empty name to complain about.
    const bool onlyItsReference = picture || EqualsNoCase(element, "use");
    bool removeElement = false;
    std::vector<pugi::xml_attribute> drop;
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      const std::string_view value = TrimBlankBytes(attribute.value());
      if (EqualsNoCase(LocalName(name), "href")) {
        // A picture may only come from the document itself; anything else may only point
        // into it.
        const bool keep = picture ? StartsWithNoCase(value, "data:") && KeepDataPicture(value, embedded)
                                  : !value.empty() && value.front() == '#';
        if (!keep) {
          drop.push_back(attribute);
          removeElement = removeElement || onlyItsReference;
        } else if (value.size() != std::string_view(attribute.value()).size()) {
          // The renderer would take leading blanks for a file name.
          attribute.set_value(std::string(value).c_str());
        }
      } else if (EqualsNoCase(name, "xml:base")) {
        drop.push_back(attribute);
      } else if (ContainsNoCase(value, "url") || ContainsNoCase(value, "@import") ||
                 value.find('\\') != std::string_view::npos) {
        const std::optional<std::string> clean = LocalCssOnly(attribute.value());
        if (clean) {
          attribute.set_value(clean->c_str());
        } else {
          drop.push_back(attribute);
        }
      }
    }
    if (removeElement && node != root) {
      node.parent().remove_child(node);
      continue;
    }
    for (const pugi::xml_attribute& attribute : drop) node.remove_attribute(attribute);
    const bool styleSheet = EqualsNoCase(element, "style");
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) {
        stack.emplace_back(child, depth + 1);
      } else if (styleSheet && (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)) {
        const std::optional<std::string> clean = LocalCssOnly(child.value());
        child.set_value(clean ? clean->c_str() : "");
      }
    }
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  if (embeddedBytes) *embeddedBytes = embedded;
  return std::move(out).str();
}

namespace {

// An SVG document, read and inflated within the caps, made safe and drawn into the box. Its
// cost is counted before the renderer sees it: the renderer's tree of the document, the
// pictures inside it and the drawn picture.
QImage DecodeSvg(const std::string& path, const QByteArray* bytes, int fd, QSize box) {
  std::string data;
  if (bytes) {
    if (bytes->size() > kMaxSvgThumbnailBytes) return {};
    data = bytes->toStdString();
  } else {
    QFile file;
    const bool opened = fd >= 0 ? ::lseek(fd, 0, SEEK_SET) == 0 &&
                                      file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                                : (file.setFileName(QString::fromStdString(path)), file.open(QIODevice::ReadOnly));
    if (!opened || file.size() > kMaxSvgThumbnailBytes) return {};
    const QByteArray read = file.read(kMaxSvgThumbnailBytes + 1);
    if (read.size() > kMaxSvgThumbnailBytes) return {};
    data = read.toStdString();
  }
  const bool packed = data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
                      static_cast<unsigned char>(data[1]) == 0x8b;
  std::string clean;
  int64_t embedded = 0;
  {
    // The packed and unpacked text and the parsed document held while it is made safe.
    const int64_t work = static_cast<int64_t>(data.size()) +
                         (packed ? kMaxSvgThumbnailBytes : static_cast<int64_t>(data.size())) * kSvgParseFactor;
    TDecodeBudget::TLease lease = ThumbnailDecodeBudget().Acquire(work);
    if (!lease) return {};
    if (packed) {
      std::string inflated;
      if (!GunzipCapped(data, static_cast<size_t>(kMaxSvgThumbnailBytes), inflated)) return {};
      data.swap(inflated);
    }
    clean = SanitizeSvg(data, &embedded);
    data = std::string();
  }
  if (clean.empty()) return {};
  const int64_t drawn = int64_t{box.width()} * box.height() * 4 * 3;
  const int64_t cost = static_cast<int64_t>(clean.size()) * kSvgTreeFactor + embedded + drawn;
  if (cost > kThumbnailDecodeLimitBytes) return {};
  TDecodeBudget::TLease lease = ThumbnailDecodeBudget().Acquire(cost);
  if (!lease) return {};
  QBuffer buffer;
  buffer.setData(QByteArray::fromStdString(clean));
  clean = std::string();
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "svg");
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  const QSize fitted = FitSizeInto(box.width(), box.height(), size.width(), size.height());
  if (!size.isValid() || fitted.isEmpty()) return {};
  reader.setScaledSize(fitted);
  return reader.read();
}

}  // namespace

namespace {

// A picture from a file named by path, from bytes, or from an open descriptor (fd >= 0).
QImage DecodeScaledFrom(const std::string& path, const QByteArray* bytes, int fd, const char* format, QSize box) {
  // Until a decode runs, the decoders' limit is the program's own.
  static const bool limitSet = (QImageReader::setAllocationLimit(kThumbnailAllocationLimitMB), true);
  (void)limitSet;
  const bool namedFormat = format && *format;
  // Reads header bytes at any place of the content, the file or the bytes alike; a handle of its
  // own (or reads at a place, for a descriptor), so that the decoder's place in the file stays
  // where it was.
  QFile file;
  if (!bytes && fd < 0) {
    file.setFileName(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
  }
  const auto readAt = [&](int64_t offset, int64_t length) -> QByteArray {
    if (bytes) return offset < bytes->size() ? bytes->mid(offset, length) : QByteArray();
    if (fd >= 0) {
      if (offset < 0 || length <= 0 || length > (int64_t{1} << 20)) return {};
      QByteArray read(static_cast<qsizetype>(length), Qt::Uninitialized);
      ssize_t n;
      while ((n = ::pread(fd, read.data(), static_cast<size_t>(length), offset)) < 0 && errno == EINTR) {
      }
      if (n <= 0) return {};
      read.truncate(static_cast<qsizetype>(n));
      return read;
    }
    if (!file.seek(offset)) return {};
    return file.read(length);
  };
  const QByteArray head = readAt(0, 64);
  // The SVG decoder loads whatever files a document names; it only ever sees a document made
  // safe, whatever the name of the file and however the format would be guessed.
  if (!namedFormat && LooksLikeMarkupOrPacked(head)) return DecodeSvg(path, bytes, fd, box);

  QBuffer buffer;
  QFile descriptor;
  QImageReader reader;
  if (bytes) {
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
  } else if (fd >= 0) {
    if (::lseek(fd, 0, SEEK_SET) != 0 || !descriptor.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
      return {};
    reader.setDevice(&descriptor);
  } else {
    reader.setFileName(QString::fromStdString(path));
  }
  if (namedFormat) {
    reader.setFormat(format);
    // Only that decoder: no guess by content that could reach another one.
    reader.setAutoDetectImageFormat(false);
  } else {
    reader.setDecideFormatFromContent(true);
  }
  const QByteArray decoder = reader.format().toLower();
  if (decoder.isEmpty() || decoder.startsWith("svg")) return {};
  // Orientation is applied by hand to the small picture, never to the full one.
  reader.setAutoTransform(false);
  const QImageIOHandler::Transformations transformation = reader.transformation();
  // size() reads only the header; a picture whose size is not known cannot be counted.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};
  const bool turned = transformation.testFlag(QImageIOHandler::TransformationRotate90);
  const QSize fitted = FitSizeInto(box.width(), box.height(), turned ? size.height() : size.width(),
                                   turned ? size.width() : size.height());
  if (fitted.isEmpty()) return {};
  const QSize target = turned ? fitted.transposed() : fitted;
  int64_t fileBytes = -1;
  if (bytes) {
    fileBytes = bytes->size();
  } else if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) fileBytes = static_cast<int64_t>(st.st_size);
  } else {
    fileBytes = file.size();
  }
  if (fileBytes < 0 || LeastFileBytes(decoder, size, readAt) > fileBytes) return {};
  const TDecodePlan plan = PlanDecode(decoder, reader.imageFormat(), size, target, readAt);
  if (plan.Cost > kThumbnailDecodeLimitBytes) return {};
  TDecodeBudget::TLease lease = ThumbnailDecodeBudget().Acquire(plan.Cost);
  if (!lease) return {};
  if (plan.DecoderScales) reader.setScaledSize(target);
  // While the lease is held no decoder may allocate a picture beyond the plan (the budget's
  // limit), so one whose header understated the picture (an icon entry holding a larger PNG)
  // fails here rather than allocating it.
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Nor is a picture larger than the header said ever used, whatever its decoder did.
  const QSize planned = plan.DecoderScales ? target : size;
  if (image.width() > planned.width() || image.height() > planned.height()) return {};
  if (image.size() != target) {
    // The smooth scaler works on premultiplied pixels; converting in place spares a copy of
    // the full picture.
    switch (image.format()) {
      case QImage::Format_ARGB32: image.convertTo(QImage::Format_ARGB32_Premultiplied); break;
      case QImage::Format_RGBA8888: image.convertTo(QImage::Format_RGBA8888_Premultiplied); break;
      case QImage::Format_RGBA64: image.convertTo(QImage::Format_RGBA64_Premultiplied); break;
      default: break;
    }
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (transformation != QImageIOHandler::TransformationNone) image = Transformed(image, transformation);
  return image;
}

}  // namespace

QImage DecodeScaled(const std::string& path, const QByteArray* bytes, const char* format, QSize box) {
  return DecodeScaledFrom(path, bytes, -1, format, box);
}

QImage DecodeScaledDescriptor(int fd, const char* format, QSize box) {
  return DecodeScaledFrom({}, nullptr, fd, format, box);
}

QImage ForPainting(const QImage& image) {
  if (image.isNull()) return {};
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

TThumbnailResult MakeThumbnail(const TThumbnailRequest& request) {
  TThumbnailResult result;
  try {
    const TFileFacts facts = StatFile(request.Path);
    result.FileSize = facts.Size;
    result.FileMTime = facts.MTime;
    if (request.Retry && facts.Size == request.FailedSize && facts.MTime == request.FailedMTime) {
      result.Unchanged = true;
      return result;
    }
    if (!facts.Exists || request.Box.isEmpty()) return result;
    QImage image = LookupPlatformThumbnail(request.Path, request.Box);
    if (image.isNull() && request.EmbeddedLength > 0 && request.EmbeddedOffset > 0 &&
        request.EmbeddedLength <= kMaxEmbeddedPreviewBytes &&
        request.EmbeddedOffset <= facts.Size - request.EmbeddedLength) {
      QFile file(QString::fromStdString(request.Path));
      if (file.open(QIODevice::ReadOnly) && file.seek(request.EmbeddedOffset)) {
        const QByteArray bytes = file.read(request.EmbeddedLength);
        if (bytes.size() == request.EmbeddedLength) image = DecodeScaled({}, &bytes, nullptr, request.Box);
      }
    }
    if (image.isNull() && request.IsImage) {
      const char* format = IsRawExtension(request.ExtLower) ? "tiff" : nullptr;
      image = DecodeScaled(request.Path, nullptr, format, request.Box);
    }
    result.Image = ForPainting(image);
  } catch (...) {
    result.Image = QImage();
  }
  return result;
}

}  // namespace zelv
