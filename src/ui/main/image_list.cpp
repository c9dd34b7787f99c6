#include "ui/main/image_list.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <map>

namespace zelv {
namespace {

// Images taken from the style; the list grows as the windows that use them are built.
const std::map<int, QStyle::StandardPixmap>& StyleImages() {
  static const std::map<int, QStyle::StandardPixmap> images = {};
  return images;
}

// A rounded square in a colour of its own per index with the index written on it, so that a
// button without its real image is still told apart from its neighbours.
QPixmap PlaceholderPixmap(int index, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill = QColor::fromHsv((index * 47) % 360, 140, 200);
  painter.setPen(fill.darker(140));
  painter.setBrush(fill);
  const qreal inset = size / 16.0;
  painter.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size / 5.0, size / 5.0);
  QFont font = painter.font();
  font.setPixelSize(index >= 10 ? size * 7 / 16 : size * 10 / 16);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::number(index));
  return pixmap;
}

}  // namespace

QIcon SharedImage(int index) {
  if (index < 0) return QIcon();
  // Not cached: icons must not outlive the application object, and the style may change.
  if (auto it = StyleImages().find(index); it != StyleImages().end() && QApplication::style())
    return QApplication::style()->standardIcon(it->second);
  QIcon icon;
  for (const int size : {kSharedImageSize, 2 * kSharedImageSize}) icon.addPixmap(PlaceholderPixmap(index, size));
  return icon;
}

}  // namespace zelv
