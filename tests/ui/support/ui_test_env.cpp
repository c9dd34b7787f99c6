// Every widget test needs one application object for the whole test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <clocale>
#include <memory>

#include "ui/base/app_gui_helper.h"
#include "ui/base/image_list.h"
#include "ui/base/window_gate.h"

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // QApplication takes the locale's number format; the program keeps "C" for numbers.
    std::setlocale(LC_NUMERIC, "C");
    // The machine's desktop must not decide the appearance of the tests.
    zelv::SetColorSchemeReaderForTesting([] { return std::nullopt; });
    zelv::TAppGuiHelper::SetAppearance(zelv::TAppearance::ForceLight);
    zelv::TAppGuiHelper::InitThemeColors();
    // Breeze, as on a machine without a desktop of its own.
    zelv::ApplyIconTheme(false);
    // Windows made by tests start as if the first-use questions had been answered before.
    zelv::SetStartupDialogHookForTesting([](QDialog& dialog) { dialog.accept(); });
    // As in the program: the window's thread writes no file itself.
    zelv::ServeWindowCalls();
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QApplication> app_;
};

const testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
