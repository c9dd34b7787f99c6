// Keeps the window alive while the program waits on ExifTool or a web service: the waits call
// the program's wait hook several times a second; this paints the window each time, and after
// half a second shows the small progress window with Cancel (or, during a batch, keeps the batch's
// own progress window painted and listens to its Cancel).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace zelv {

class TProgressAdd;

class TWaitIndicator : public QObject {
  Q_OBJECT

 public:
  // hostCancel tells whether the running batch was asked to stop.
  TWaitIndicator(QWidget* mainWindow, std::function<bool()> hostCancel);
  ~TWaitIndicator() override;
  // Becomes the program's wait hook (for waits on the calling thread).
  void Install();

  bool OnWait(int64_t done, int64_t total);
  void OnWaitEnd();
  // The progress window this indicator shows, or null.
  TProgressAdd* Window() const;

  static constexpr int kShowAfterMs = 500;

 private:
  QPointer<QWidget> mainWindow_;
  std::function<bool()> hostCancel_;
  QPointer<TProgressAdd> window_;
  QPointer<QWidget> activeBefore_;
  QElapsedTimer since_;
  std::string shownLabel_;
  bool waiting_ = false;
  bool cancel_ = false;
  bool installed_ = false;
};

}  // namespace zelv
