#include "ui/base/image_list.h"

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

// Images drawn as a short text: the method editors' insert-tag, condition and help buttons (each
// with its variant for the dark appearance) and the on and off states of the toggle buttons.
struct TGlyphImage {
  const char* Text;
  QColor Color;
};

const std::map<int, TGlyphImage>& GlyphImages() {
  static const std::map<int, TGlyphImage> images = {
      {54, {"<>", QColor(40, 40, 40)}},   {35, {"<>", QColor(230, 230, 230)}},
      {75, {"if", QColor(40, 40, 40)}},   {28, {"if", QColor(230, 230, 230)}},
      {76, {"?", QColor(40, 40, 40)}},    {29, {"?", QColor(230, 230, 230)}},
      {6, {"\u2713", QColor(30, 140, 60)}}, {58, {"\u2715", QColor(130, 130, 130)}},
  };
  return images;
}

QPixmap GlyphPixmap(const TGlyphImage& glyph, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = painter.font();
  font.setBold(true);
  const QString text = QString::fromUtf8(glyph.Text);
  font.setPixelSize(text.size() > 1 ? size * 9 / 16 : size * 13 / 16);
  painter.setFont(font);
  painter.setPen(glyph.Color);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
  return pixmap;
}

}  // namespace

QIcon SharedImage(int index) {
  if (index < 0) return QIcon();
  // Not cached: icons must not outlive the application object, and the style may change.
  if (auto it = StyleImages().find(index); it != StyleImages().end() && QApplication::style())
    return QApplication::style()->standardIcon(it->second);
  QIcon icon;
  const auto glyph = GlyphImages().find(index);
  for (const int size : {kSharedImageSize, 2 * kSharedImageSize})
    icon.addPixmap(glyph != GlyphImages().end() ? GlyphPixmap(glyph->second, size) : PlaceholderPixmap(index, size));
  return icon;
}

}  // namespace zelv
