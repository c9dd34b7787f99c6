#include "ui/base/image_list.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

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

std::function<void()> gThemeDrawHook;

// What a theme image looks like at each size, look and theme it was asked for. Drawing a theme
// icon reads its file (an SVG, parsed and drawn anew each time Qt is asked for a size or look it
// has not kept); a command that disables the main window would otherwise read one file per button
// on the window's thread. So each image is drawn from its file once per theme, and its disabled,
// active and selected looks are made from that picture.
struct TDrawnImage {
  QString Name;
  QIcon Theme;  // the theme's icon, which follows a change of theme by itself
  QHash<QString, QPixmap> Pixmaps;

  static QString Key(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return QIcon::themeName() + QLatin1Char('\n') + QIcon::fallbackThemeName() + QLatin1Char('\n') +
           QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) + QLatin1Char('\n') +
           QString::number(static_cast<int>(mode)) + QString::number(static_cast<int>(state));
  }
  QPixmap Get(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QString key = Key(size, mode, state);
    const auto found = Pixmaps.constFind(key);
    if (found != Pixmaps.constEnd()) return *found;
    QPixmap pixmap;
    if (mode == QIcon::Normal) {
      if (gThemeDrawHook) gThemeDrawHook();
      pixmap = Theme.pixmap(size, QIcon::Normal, state);
    } else {
      // As Qt makes the other looks of a theme icon, from its normal picture.
      pixmap = Get(size, QIcon::Normal, state);
      if (!pixmap.isNull() && QApplication::style() != nullptr) {
        QStyleOption option;
        option.palette = QApplication::palette();
        pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
      }
    }
    Pixmaps.insert(key, pixmap);
    return pixmap;
  }
  // The pictures the windows show without being asked first: buttons and menus, enabled and
  // disabled, at the screen's scale.
  void DrawUsualLooks() {
    const qreal scale = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    const int side = static_cast<int>(kSharedImageSize * scale + 0.5);
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) Get(QSize(side, side), mode, QIcon::Off);
  }
};

class TDrawnImageEngine : public QIconEngine {
public:
  explicit TDrawnImageEngine(std::shared_ptr<TDrawnImage> image) : image_(std::move(image)) {}

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return image_->Theme.actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return image_->Get(actualSize(size, mode, state), mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    const QSize logical = actualSize(rect.size(), mode, state);
    QPixmap picture = image_->Get(logical * scale, mode, state);
    if (picture.isNull()) return;
    picture.setDevicePixelRatio(scale);
    const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, logical, rect);
    painter->drawPixmap(target, picture);
  }
  QIconEngine* clone() const override { return new TDrawnImageEngine(image_); }
  QString key() const override { return QStringLiteral("zelv-drawn"); }
  QString iconName() override { return image_->Name; }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return image_->Theme.availableSizes(mode, state);
  }
  bool isNull() override { return image_->Theme.isNull(); }

private:
  std::shared_ptr<TDrawnImage> image_;
};

// The images drawn so far by index, for the application's life: they go with it, before the
// toolkit they were drawn with.
std::map<int, std::shared_ptr<TDrawnImage>>& DrawnImages() {
  static std::map<int, std::shared_ptr<TDrawnImage>> images;
  return images;
}

void ForgetDrawnImages() { DrawnImages().clear(); }

// Every theme image of the table, drawn in its usual looks, the first time one is asked for: the
// files are read while the program starts, never while a command keeps the window waiting.
void DrawTableImages() {
  auto& images = DrawnImages();
  if (!images.empty()) return;
  qAddPostRoutine(ForgetDrawnImages);
  for (const TImageTableRow& row : ImageTable()) {
    const QString name = QString::fromLatin1(row.ThemeName);
    if (!QIcon::hasThemeIcon(name)) continue;
    auto image = std::make_shared<TDrawnImage>();
    image->Name = name;
    image->Theme = QIcon::fromTheme(name);
    image->DrawUsualLooks();
    images.emplace(row.Index, std::move(image));
  }
}

}  // namespace

QIcon SharedImage(int index) {
  const TImageTableRow* row = index < 0 ? nullptr : FindRow(index);
  if (!row) return QIcon();
  const QString name = QString::fromLatin1(row->ThemeName);
  if (QIcon::hasThemeIcon(name)) {
    DrawTableImages();
    const auto found = DrawnImages().find(index);
    if (found != DrawnImages().end()) return QIcon(new TDrawnImageEngine(found->second));
    // The theme has the icon now but had none when the table was drawn.
    return QIcon::fromTheme(name);
  }
  QIcon icon;
  for (const int size : {kSharedImageSize, 2 * kSharedImageSize}) icon.addPixmap(GlyphPixmap(*row, size));
  return icon;
}

void SetThemeImageDrawHookForTesting(std::function<void()> hook) { gThemeDrawHook = std::move(hook); }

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
  // Setting the theme also makes the icons already shown look themselves up again; the images of
  // the new theme are drawn now, as the user switched, not while a later command runs.
  QIcon::setThemeName(themes.Theme);
  for (auto& [index, image] : DrawnImages()) image->DrawUsualLooks();
}

}  // namespace zelv
