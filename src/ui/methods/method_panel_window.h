// TMethodPanelWnd: a resizable window that lends an editor more room. The editor (usually a
// method frame) moves into the window's client area for one modal edit and goes back to the
// place it came from when the window lets it go or closes.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QPushButton;
class QShowEvent;

namespace zelv {

class TMethodPanelWnd : public QDialog {
  Q_OBJECT
public:
  explicit TMethodPanelWnd(QWidget* owner);
  // Gives a borrowed frame back.
  ~TMethodPanelWnd() override;

  // Keeps the frame, remembers its parent, its place in the parent's layout and whether it was
  // shown, and fills the client area with it.
  void SetFrame(QWidget* frame);
  // Puts the frame back where SetFrame found it; nothing when no frame is held.
  void ReleaseFrame();
  QWidget* Frame() const { return frame_.data(); }

  // The modal loop; true when the window closed with OK.
  bool ShowModal();
  // Tests take the place of the modal loop: the hook gets the shown window and closes it as a
  // user would. An empty function restores exec().
  using TExecHook = std::function<void(TMethodPanelWnd& window)>;
  static void SetExecHookForTesting(TExecHook hook);

  QWidget* pnlClient = nullptr;
  QWidget* btnBottom = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  static constexpr int kDesignWidth = 807;
  static constexpr int kDesignHeight = 597;

public slots:
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  QPointer<QWidget> frame_;
  QPointer<QWidget> oldParent_;
  int oldLayoutIndex_ = -1;
  bool oldHidden_ = false;
};

}  // namespace zelv
