/*
 * Shows a large picture of the focused item under links to its file and folder. SetItem fills the
 * links, shows the no-preview label and hands a self-contained request to a pool thread; the
 * picture comes back to the window's thread as a queued call to Deliver. A generation number,
 * raised on each change of item, ties a result to the item it was made for, so late ones are
 * dropped. The delivered image is kept at full size and scaled anew whenever its area changes.
 */
#include "ui/views/item_preview_frame.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QThreadPool>
#include <QVBoxLayout>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "thumbnails/thumbnail_manager.h"
#include "ui/base/app_gui_helper.h"
#include "ui/views/items_view_helper.h"

namespace zelv {

namespace {

// Keeps the trailing slash: "/a/b.jpg" gives "/a/", and "/b.jpg" gives "/" instead of an empty
// text. A path without a slash has no folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The label reads its text as markup, so the name is escaped: a file called "a<b>.jpg" shows as it
// is spelled. The "#" target is only there to make a link; the click handlers take the path from
// shownPath_.
void SetLink(QLabel* label, const std::string& text) {
  label->setText(text.empty() ? QString() : QStringLiteral("<a href=\"#\">%1</a>").arg(QString::fromStdString(text).toHtmlEscaped()));
}

}  // namespace

TfrmItemPreview::TfrmItemPreview(QWidget* parent)
    : QWidget(parent), source_(TThumbnailManager::WorkerSource()), pool_(std::make_unique<QThreadPool>()) {
  setObjectName("frmItemPreview");
  // With one thread the requests run one after another. An outdated one still runs to its end
  // before the next starts.
  pool_->setMaxThreadCount(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  lblFilename_ = CreateLinkLabel(QString(), "lblFilename", this);
  lblPath_ = CreateLinkLabel(QString(), "lblPath", this);
  lblFilename_->setText(QString());
  lblPath_->setText(QString());
  lblFilename_->setToolTip(tr("Open the file (Enter, Space or a click)"));
  lblPath_->setToolTip(tr("Open the folder (Enter, Space or a click)"));
  lblFilename_->setWordWrap(true);
  lblPath_->setWordWrap(true);
  lblNoPreview_ = new QLabel(tr("No preview available"), this);
  lblNoPreview_->setObjectName("lblNoPreview");
  lblNoPreview_->setCursor(Qt::PointingHandCursor);
  imgPreview_ = new QLabel(this);
  imgPreview_->setObjectName("imgPreview");
  imgPreview_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  imgPreview_->setMinimumSize(1, 1);
  // The layout must not follow the pixmap's size: otherwise each scaled picture could resize the
  // label, which would scale the picture again.
  imgPreview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  imgPreview_->hide();
  imgPreview_->installEventFilter(this);
  layout->addWidget(lblFilename_);
  layout->addWidget(lblPath_);
  layout->addWidget(lblNoPreview_);
  layout->addWidget(imgPreview_, 1);
  layout->addStretch(0);
  connect(lblFilename_, &QLabel::linkActivated, this, [this] { lblFilenameClick(); });
  connect(lblPath_, &QLabel::linkActivated, this, [this] { lblPathClick(); });
}

// A running worker still uses this frame to queue its result, so the pool has to finish before the
// members go.
TfrmItemPreview::~TfrmItemPreview() {
  ++generation_;
  pool_->waitForDone();
}

bool TfrmItemPreview::HasPreview() const { return !image_.isNull(); }

void TfrmItemPreview::SetItem(TRenInfo* item) {
  // The path decides, not the pointer: another item object with the same path keeps the present
  // picture.
  if (item && item->FileName == shownPath_) return;
  // Raised before the null check too, so that a picture still being made cannot appear after the
  // panel was emptied.
  ++generation_;
  image_ = QImage();
  if (!item) {
    shownPath_.clear();
    SetLink(lblFilename_, "");
    SetLink(lblPath_, "");
    lblFilename_->hide();
    lblPath_->hide();
    ShowNoPreview();
    return;
  }
  shownPath_ = item->FileName;
  SetLink(lblFilename_, NameOf(shownPath_));
  SetLink(lblPath_, FolderOf(shownPath_));
  lblFilename_->show();
  lblPath_->show();
  ShowNoPreview();
  // The request carries plain facts; the worker never sees the item.
  TThumbnailRequest request;
  request.Path = item->FileName;
  request.ExtLower = item->ExtLower.str();
  // Any file may be a picture; the decoder decides by its content.
  request.IsImage = item->IsFile;
  // The area's size once laid out; a hidden panel has none yet, so at least a generous box, which
  // the image then fits into the area, stretched proportionally.
  const int least = TAppGuiHelper::ScaleToMainMonitor(480);
  // Each side is taken on its own: with a least size of 480, an area of 300 x 900 asks for 480 x
  // 900.
  request.Box = imgPreview_->size().expandedTo(QSize(least, least));
  // A large picture: the embedded preview (a small thumbnail in most photos) only stands in for
  // camera raw files, whose previews are large and which decode poorly as TIFF.
  if (const TMetaData* reader = item->MetaReader.get(); reader && reader->HasEmbeddedImage() &&
                                                         IsRawExtension(request.ExtLower) &&
                                                         item->MetadataPath.str() == item->FileName) {
    // The offset is used only when the metadata came from the item's own file, as it would point
    // at unrelated bytes if it had been read from another one.
    request.EmbeddedOffset = reader->EmbeddedOffset;
    request.EmbeddedLength = reader->EmbeddedLength;
  }
  const uint64_t generation = generation_;
  pool_->start([this, generation, request, source = source_] {
    QImage image;
    try {
      image = source(request).Image;
    } catch (...) {
      // An exception must not leave the pool's thread. The empty image is delivered like any other
      // and ends as "No preview available".
      image = QImage();
    }
    QMetaObject::invokeMethod(
        this, [this, generation, image = std::move(image)]() mutable { Deliver(generation, std::move(image)); },
        Qt::QueuedConnection);
  });
}

void TfrmItemPreview::Deliver(uint64_t generation, QImage image) {
  // Another item was focused meanwhile.
  if (generation != generation_) return;
  image_ = std::move(image);
  if (image_.isNull())
    ShowNoPreview();
  else
    ShowImage();
}

void TfrmItemPreview::ShowNoPreview() {
  imgPreview_->clear();
  imgPreview_->hide();
  lblNoPreview_->show();
}

// Scales from image_, never from the pixmap on show, so repeated resizing does not add up losses.
// An image of 480 x 320 in an area of 240 x 240 becomes 240 x 160. An area not laid out yet (a
// side below 2) gets the image unscaled until a resize brings the real size.
void TfrmItemPreview::ShowImage() {
  const QSize area = imgPreview_->size();
  imgPreview_->setPixmap(QPixmap::fromImage(area.width() < 2 || area.height() < 2
                                                ? image_
                                                : image_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  imgPreview_->show();
  lblNoPreview_->hide();
}

void TfrmItemPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!image_.isNull()) ShowImage();
}

bool TfrmItemPreview::eventFilter(QObject* watched, QEvent* event) {
  // The picture follows the area's size (it is not made again).
  if (watched == imgPreview_ && event->type() == QEvent::Resize && !image_.isNull() && imgPreview_->isVisible())
    ShowImage();
  // The resize is only observed; the label still handles it itself.
  return QWidget::eventFilter(watched, event);
}

void TfrmItemPreview::WaitForIdle() {
  pool_->waitForDone();
  // The finished worker has merely queued its Deliver call; this runs it now, without waiting for
  // the event loop.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TfrmItemPreview::lblFilenameClick() {
  if (!shownPath_.empty()) TItemsViewHelper::OpenPath(shownPath_);
}

void TfrmItemPreview::lblPathClick() {
  if (!shownPath_.empty()) TItemsViewHelper::OpenPath(FolderOf(shownPath_));
}

}  // namespace zelv
