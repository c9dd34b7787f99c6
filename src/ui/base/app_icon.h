// The program's icon as the toolkit shows it: drawn from the program's own SVG at the sizes that
// window managers, task bars and docks ask for. Header-only, so that the file managers' helper
// shows the same icon in its error box without linking the window's libraries.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include "platform/app_icon.h"

namespace zelv {

inline QIcon AppIcon() {
  QIcon icon;
  const QByteArray svg(platform::kAppIconSvg.data(), static_cast<qsizetype>(platform::kAppIconSvg.size()));
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QBuffer buffer;
    buffer.setData(svg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace zelv
