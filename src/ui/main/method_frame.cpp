/*
 * Gives method editor frames their base defaults, and answers by method id which creator a kind
 * has.
 */
#include "ui/main/method_frame.h"

namespace zelv {

TMethodFrame::TMethodFrame(QWidget* parent) : QFrame(parent) {}
TMethodFrame::~TMethodFrame() = default;
// Empty rather than pure, so a frame without themed images need not override it.
void TMethodFrame::UpdateThemeImages() {}

TMethodFrameCreator FindMethodFrameCreator(const std::string& methodId) {
  (void)methodId;
  return nullptr;
}
// Asks the lookup itself, so the two answers cannot disagree.
bool HasMethodFrame(const std::string& methodId) { return FindMethodFrameCreator(methodId) != nullptr; }

}  // namespace zelv
