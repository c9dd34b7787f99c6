/*
 * Checks what the program sets up around its windows: exceptions from event delivery turned into
 * message boxes, the look, number format and icon applied at start, and the PDF reader that batch
 * scripts call. The message handler, configuration, palette and file store are shared by the whole
 * process, so the tests reset them at their end for those that follow.
 */
#include "ui/main/program_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <clocale>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "core/app_paths.h"
#include "items/batch_list.h"
#include "methods/script_method.h"
#include "script/batch_file_store.h"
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
  // The return type is spelled out because a lambda that only throws would be deduced as void. A
  // caught exception yields false; otherwise the callee's own result is passed on, and no second
  // box appears.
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
  // The dark case runs first, so the later ones also prove that a dark look is switched off again.
  for (const auto& c : cases) {
    test::WriteFile(GetAppPath(apConfigFile), std::string(R"({"colormode":")") + c.colorMode + "\"}");
    // Starts from a locale with another name, or the check for "C" below could pass without any
    // work done.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    PrepareApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
    EXPECT_EQ(TAppGuiHelper::IsDarkMode(), c.dark) << c.colorMode;
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  }
  // Every window shows the program's own icon, from the smallest size up; the desktop matches
  // the windows to the program's entry.
  const QIcon icon = QApplication::windowIcon();
  for (const int size : {16, 48, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(size, size).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    // A fully transparent image would still have the right size, so the centre pixel must show
    // something, at 16 the one at (8, 8).
    EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0);
  }
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "zelvan-studio");
  platform::DeleteFile(GetAppPath(apConfigFile));
  Config.SetDefaults();
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*static_cast<QApplication*>(QCoreApplication::instance()));
}

TEST(ProgramStart, ScriptsReadThePageTextsOfPdfFiles) {
  // A real batch renames each file by the first line of one page of a PDF (made by ghostscript)
  // that its script reads.
  test::TempDir dir;
  const std::string pdf = test::FixturePath("pdf/text.pdf");
  TBatchFileStore::Clear();
  InstallPdfPageTextsReader();
  TBatchList list;
  for (const char* name : {"a.txt", "b.txt"}) {
    test::WriteFile(dir / name, name);
    list.Add(std::make_unique<TRenInfo>(dir / name, true))->LoadFileInfo();
  }
  TBatchProject project;
  auto method = std::make_unique<TBatchMethodScript>();
  // The script's index starts at 0 and pages at 1, so a.txt takes page 1 and b.txt page 2. The
  // doubled backslashes leave \r\n for the script to interpret, and the path stands in single
  // quotes, so it must not contain one.
  method->Script = "return app.readFilePdf('" + pdf + "', index + 1).split('\\r\\n')[0];";
  project.Methods.push_back(std::move(method));
  TBatchRunnerConsole runner(&project);
  // The runner gets plain pointers to the project and the list, so both are declared before it and
  // outlive it.
  runner.Items = &list;
  runner.Run(false);
  // A set, because directory iteration has no fixed order.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Caf\xC3\xA9 page one.txt", "Page two.txt"}));
  TBatchFileStore::SetPdfPageTextsReader(nullptr);
  TBatchFileStore::Clear();
}

}  // namespace
}  // namespace zelv
