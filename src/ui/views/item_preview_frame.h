// TfrmItemPreview: the focused item's file name and folder as links and, below them, a large
// picture of the file, or "No preview available". The picture is made on a worker thread from
// the thumbnail sources; a result for a path that is no longer shown is dropped.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "thumbnails/thumbnail_sources.h"

class QLabel;
class QThreadPool;

namespace zelv {

class TRenInfo;

class TfrmItemPreview : public QWidget {
  Q_OBJECT

public:
  using TSource = std::function<TThumbnailResult(const TThumbnailRequest&)>;

  explicit TfrmItemPreview(QWidget* parent = nullptr);
  ~TfrmItemPreview() override;

  void SetItem(TRenInfo* item);
  const std::string& ShownPath() const { return shownPath_; }
  bool HasPreview() const;
  QImage PreviewImage() const { return image_; }
  // Tests give a source double; the real one is the thumbnail sources in order.
  void SetSource(TSource source) { source_ = std::move(source); }
  // Waits for the running extraction and shows its result (tests).
  void WaitForIdle();

  void lblFilenameClick();
  void lblPathClick();

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowNoPreview();
  void ShowImage();
  void Deliver(uint64_t generation, QImage image);

  QLabel* lblFilename_ = nullptr;
  QLabel* lblPath_ = nullptr;
  QLabel* lblNoPreview_ = nullptr;
  QLabel* imgPreview_ = nullptr;
  std::string shownPath_;
  QImage image_;
  uint64_t generation_ = 0;
  TSource source_;
  std::unique_ptr<QThreadPool> pool_;
};

}  // namespace zelv
