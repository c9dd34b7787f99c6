// TMethodFrame: the editor frame of one renaming method, shown below its header in the method
// panel. A frame copies the method's settings into its controls when it loads, and writes every
// control back into the method at each change (except while loading), then reports the change.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <string>

class QToolButton;

namespace zelv {

class TBatchMethod;

class TMethodFrame : public QFrame {
  Q_OBJECT
public:
  explicit TMethodFrame(QWidget* parent);
  ~TMethodFrame() override;

  // Fired after the controls were written into the method (never while loading).
  std::function<void(TMethodFrame*)> OnChange;

  // Copies the method's settings into the controls under the loading flag; keeps the method.
  virtual void Load(TBatchMethod& method) = 0;
  // Swaps the frame's button images between their light and dark variants.
  virtual void UpdateThemeImages();
  // One line about the current settings, read from the controls.
  virtual std::string GetSummary() const = 0;
  // The number of methods of this frame's kind in the method list (one counter per frame class).
  virtual void SetInstanceCount(int count) = 0;
  virtual int GetInstanceCount() const = 0;
  // Refreshes what the frame shows about the world outside its method (after a test batch).
  virtual void RefreshState() {}
  // The user-guide page of this frame ("method_replace").
  virtual std::string HelpKeyword() const = 0;

  TBatchMethod* Method() const { return method_; }
  bool Loading() const { return loading_; }

protected:
  TBatchMethod* method_ = nullptr;
  bool loading_ = false;
  QToolButton* btnHelp = nullptr;
};

// The editor frame of a method kind (by method id), or nullptr when the kind has no editor.
using TMethodFrameCreator = TMethodFrame* (*)(QWidget* parent);
TMethodFrameCreator FindMethodFrameCreator(const std::string& methodId);
bool HasMethodFrame(const std::string& methodId);

}  // namespace zelv
