// TEMPORARY: empty stand-ins for the helpers the add-folder dialogs call, until
// app_gui_helper.cpp defines them. Delete this file when it does.
#include "ui/main/app_gui_helper.h"

namespace zelv {

void TAppGuiHelper::ArrangeDialogButtons(QAbstractButton*, QAbstractButton*) {}
void TAppGuiHelper::SaveFormPlacement(QWidget*) {}
void TAppGuiHelper::RestoreFormPlacement(QWidget*) {}
void TAppGuiHelper::ShowHelpFor(QWidget*, QWidget*) {}

}  // namespace zelv
