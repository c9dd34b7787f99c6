#include "platform/mime_types.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace zelv::platform {

std::string MimeTypeDescription(const std::string& fileName) {
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
  // Names that match no pattern come back as the generic binary type, which says nothing.
  if (!type.isValid() || type.isDefault()) return {};
  return type.comment().toStdString();
}

TMimeIconNames MimeTypeIconNames(const std::string& fileName) {
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
  if (!type.isValid()) return {"application-octet-stream", "unknown"};
  return {type.iconName().toStdString(), type.genericIconName().toStdString()};
}

}  // namespace zelv::platform
