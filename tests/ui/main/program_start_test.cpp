#include "ui/main/program_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/config.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

TEST(ProgramStart, AnExceptionOfAnEventIsShownAndTheProgramGoesOn) {
  std::vector<std::string> shown;
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    shown.push_back(text);
    return TMsgAnswer::OK;
  });
  EXPECT_FALSE(DeliverCatchingExceptions([]() -> bool { throw std::runtime_error("Disk full"); }));
  EXPECT_TRUE(DeliverCatchingExceptions([] { return true; }));
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Error\n\nDisk full"}));
}

TEST(ProgramStart, PreparingReadsTheConfigurationAndKeepsNumbersInC) {
  struct Case {
    const char* colorMode;
    bool dark;
  };
  // "auto" and anything not exactly "dark" or "light" follow the desktop, which the tests pin
  // to light.
  const Case cases[] = {{"dark", true}, {"light", false}, {"Dark", false}, {"auto", false}};
  for (const auto& c : cases) {
    test::WriteFile(GetAppPath(apConfigFile), std::string(R"({"colormode":")") + c.colorMode + "\"}");
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    PrepareApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
    EXPECT_EQ(TAppGuiHelper::IsDarkMode(), c.dark) << c.colorMode;
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  }
  platform::DeleteFile(GetAppPath(apConfigFile));
  Config.SetDefaults();
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*static_cast<QApplication*>(QCoreApplication::instance()));
}

}  // namespace
}  // namespace zelv
