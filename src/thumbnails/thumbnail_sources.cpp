#include "thumbnails/thumbnail_sources.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace zelv {

namespace {

constexpr std::array<const char*, 17> kRawExtensions = {".nef", ".dng", ".cr2", ".3fr", ".arw", ".srf",
                                                       ".sr2", ".pef", ".dcr", ".kdc", ".erf", ".nrw",
                                                       ".fff", ".srw", ".orf", ".rw2", ".rwl"};

QString ThumbnailCacheRoot() {
  const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
  if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg) + "/thumbnails/";
  return QDir::homePath() + "/.cache/thumbnails/";
}

struct TFileFacts {
  bool Exists = false;
  int64_t Size = -1;
  int64_t MTime = 0;
};

TFileFacts StatFile(const std::string& path) {
  TFileFacts facts;
  QFileInfo info(QString::fromStdString(path));
  if (!info.exists() || !info.isFile()) return facts;
  facts.Exists = true;
  facts.Size = info.size();
  facts.MTime = info.lastModified().toSecsSinceEpoch();
  return facts;
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The uncompressed text chunks (tEXt, and iTXt without compression) before the image data of a
// PNG file. The thumbnail keys contain "::", which the image reader's text interface cannot
// carry, so they are read here; every length is checked against what the file holds.
std::map<std::string, std::string> ReadPngTextKeys(const QString& path) {
  std::map<std::string, std::string> keys;
  QFile file(path);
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

QImage LookupPlatformThumbnail(const std::string& path, QSize box) {
  const TFileFacts facts = StatFile(path);
  if (!facts.Exists) return {};
  const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
  const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";
  struct TFolder {
    const char* Name;
    int Size;
  };
  static constexpr TFolder kFolders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
  const int need = std::max(box.width(), box.height());
  const QString root = ThumbnailCacheRoot();
  for (const TFolder& folder : kFolders) {
    if (folder.Size < need && folder.Size != 1024) continue;  // too small to cover the box
    const QString entryPath = root + folder.Name + "/" + name;
    const std::map<std::string, std::string> keys = ReadPngTextKeys(entryPath);
    // A stale entry (another file that once had this path, or an older state of this one) is
    // no picture of the file.
    auto uriKey = keys.find("Thumb::URI");
    auto mtimeKey = keys.find("Thumb::MTime");
    if (uriKey == keys.end() || mtimeKey == keys.end() || uriKey->second != uri.toStdString()) continue;
    bool ok = false;
    const qint64 mtime = QByteArray::fromStdString(mtimeKey->second).toLongLong(&ok);
    if (!ok || mtime != facts.MTime) continue;
    QImageReader reader(entryPath, "png");
    reader.setAllocationLimit(kThumbnailAllocationLimitMB);
    const QSize size = reader.size();
    const QSize fitted = FitSizeInto(box.width(), box.height(), size.width(), size.height());
    if (fitted.isEmpty()) continue;
    reader.setScaledSize(fitted);
    QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  return {};
}

QImage DecodeScaled(const std::string& path, const QByteArray* bytes, const char* format, QSize box) {
  QBuffer buffer;
  QImageReader reader;
  if (bytes) {
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
  } else {
    reader.setFileName(QString::fromStdString(path));
  }
  if (format && *format) reader.setFormat(format);
  reader.setDecideFormatFromContent(!(format && *format));
  reader.setAllocationLimit(kThumbnailAllocationLimitMB);
  reader.setAutoTransform(true);
  // size() reads only the header; an unreadable file gives no valid size and no picture.
  const QSize size = reader.size();
  if (size.isValid()) {
    // Refuse before decoding what could never fit the limit (a header that claims a huge picture).
    const double megabytes = static_cast<double>(size.width()) * size.height() * 4 / (1024.0 * 1024.0);
    if (megabytes > kThumbnailAllocationLimitMB) return {};
    const QSize fitted = FitSizeInto(box.width(), box.height(), size.width(), size.height());
    if (fitted.isEmpty()) return {};
    reader.setScaledSize(fitted);
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  const QSize fitted = FitSizeInto(box.width(), box.height(), image.width(), image.height());
  if (fitted.isEmpty()) return {};
  if (image.size() != fitted) image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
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
    if (!image.isNull()) {
      // One pixel layout for every picture, so that painting needs no conversion.
      result.Image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
    }
  } catch (...) {
    result.Image = QImage();
  }
  return result;
}

}  // namespace zelv
