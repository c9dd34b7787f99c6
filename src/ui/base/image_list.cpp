#include "ui/base/image_list.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>
#include <optional>

#include "platform/mime_types.h"
#include "ui/base/image_table.h"

namespace zelv {
namespace {

const TImageTableRow* FindRow(int index) {
  for (const TImageTableRow& row : ImageTable())
    if (row.Index == index) return &row;
  return nullptr;
}

bool IsDarkVariant(int index) {
  for (const TImageTableRow& row : ImageTable())
    if (row.DarkPartner == index) return true;
  return false;
}

// The stand-in: the row's symbol in the ink of its appearance (light ink for a dark variant).
QPixmap GlyphPixmap(const TImageTableRow& row, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = painter.font();
  font.setBold(true);
  const QString text = QString::fromUtf8(row.Glyph);
  font.setPixelSize(text.size() > 1 ? size * 9 / 16 : size * 13 / 16);
  painter.setFont(font);
  painter.setPen(IsDarkVariant(row.Index) ? QColor(230, 230, 230) : QColor(40, 40, 40));
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
  return pixmap;
}

// The desktop's icon theme as found before the program set one ("" or "hicolor": none chosen).
std::optional<QString> gDesktopTheme;

}  // namespace

QIcon SharedImage(int index) {
  const TImageTableRow* row = index < 0 ? nullptr : FindRow(index);
  if (!row) return QIcon();
  // Not cached: icons must not outlive the application object, and the theme may change.
  const QString name = QString::fromLatin1(row->ThemeName);
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  QIcon icon;
  for (const int size : {kSharedImageSize, 2 * kSharedImageSize}) icon.addPixmap(GlyphPixmap(*row, size));
  return icon;
}

QIcon FileTypeIcon(const std::string& fileName, bool folder) {
  if (folder) return QIcon::fromTheme(QStringLiteral("folder"));
  const platform::TMimeIconNames names = platform::MimeTypeIconNames(fileName);
  for (const std::string& name : {names.Icon, names.GenericIcon}) {
    const QString themeName = QString::fromStdString(name);
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  }
  return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

int DarkImageOf(int index) {
  const TImageTableRow* row = FindRow(index);
  return row && row->DarkPartner >= 0 ? row->DarkPartner : index;
}

int LightImageOf(int index) {
  for (const TImageTableRow& row : ImageTable())
    if (row.DarkPartner == index) return row.Index;
  return index;
}

TIconThemes IconThemesFor(bool dark, const QString& desktopTheme) {
  const QString fallback = QString::fromLatin1(dark ? kDarkIconTheme : kLightIconTheme);
  // Without a theme of the desktop's, the fallback is the theme: the lookup of a theme that
  // inherits only the bare "hicolor" set never reaches the fallback.
  const bool desktopChose = !desktopTheme.isEmpty() && desktopTheme != QLatin1String("hicolor");
  return {desktopChose ? desktopTheme : fallback, fallback};
}

void ApplyIconTheme(bool dark) {
  if (!gDesktopTheme) {
    gDesktopTheme = QIcon::themeName();
    // Some platforms (the offscreen one, for example) look only into the resources; the themes
    // installed on the machine live in the "icons" folders of the shared data folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory))
      if (!paths.contains(folder)) paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
  }
  const TIconThemes themes = IconThemesFor(dark, *gDesktopTheme);
  QIcon::setFallbackThemeName(themes.Fallback);
  // Setting the theme also makes the icons already shown look themselves up again.
  QIcon::setThemeName(themes.Theme);
}

}  // namespace zelv
