// A real batch whose new names are files already on disk, started from the main window as a user
// starts it (the Start button, the command palette), under each name-collision rule: the batch
// comes to its end with every question it asks answered, and no file in the way is replaced.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/name_collision_rules.h"
#include "core/config.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "test_support.h"
#include "ui/base/focus_order.h"
#include "ui/base/keyboard_rules.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// Answers the program's own modal windows as the user does, once each has shown: the summary with
// Start, the list of failed items with Skip. Any other modal window is one the test cannot know
// the answer to: it is noted and closed, so that the test fails instead of waiting for ever.
class TModalAnswerer : public QObject {
public:
  TModalAnswerer() { qApp->installEventFilter(this); }
  ~TModalAnswerer() override { qApp->removeEventFilter(this); }

  std::vector<std::string> Answered;
  std::vector<std::string> Unanswered;

protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<QDialog*>(object);
    if (!dialog || !dialog->isWindow() || !dialog->isModal()) return false;
    // The batch's own window blocks the main window while it runs and shows its result after.
    if (qobject_cast<TProgress*>(dialog)) return false;
    if (auto* summary = qobject_cast<TPreRenaming*>(dialog)) {
      Answered.push_back("summary");
      QMetaObject::invokeMethod(summary->btnStart, &QPushButton::click, Qt::QueuedConnection);
    } else if (auto* errors = qobject_cast<TProgressError*>(dialog)) {
      Answered.push_back("failed items");
      QMetaObject::invokeMethod(errors->btnSkip, &QPushButton::click, Qt::QueuedConnection);
    } else {
      Unanswered.push_back(dialog->metaObject()->className() + std::string(" \"") +
                           dialog->windowTitle().toStdString() + "\"");
      QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
    return false;
  }
};

class CollisionBatchTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.HelpGettingStarted = false;
    // As the program does when it starts.
    InstallReadingOrderTab();
    InstallKeyboardRules();
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
    window->AddMethodOfClass("newname", true, &settings);
  }
  void TearDown() override {
    FreeProgress();
    window.reset();
    TMainWindowFixture::TearDown();
  }

  void StartByButton() { window->findChild<QAbstractButton*>("btnStartBatch")->click(); }
  void StartByPalette() {
    // The window is the active one again once the last batch's window went, as a desktop makes it.
    QApplication::setActiveWindow(window.get());
    QLineEdit* field = window->CommandPaletteField();
    field->setFocus(Qt::ShortcutFocusReason);
    QApplication::processEvents();
    QTest::keyClicks(field, "Start batch");
    QTest::keyClick(field, Qt::Key_Return);
  }

  std::unique_ptr<TZelvMain> window;
};

// Two items, a.txt and b.txt, whose new names a_x.txt and b_x.txt are taken by other files.
TEST_F(CollisionBatchTest, ABatchIntoFilesInTheWayEndsUnderEveryRuleAndReplacesNone) {
  TempDir dir;
  TBatchProject& project = window->Project();
  const TNameCollisionRuleManager& rules = *project.RuleManager;
  int run = 0;
  for (bool byPalette : {false, true}) {
    for (size_t row = 0; row < rules.Rules.size(); ++row) {
      const std::string name = rules.Rules[row].Id + (byPalette ? ", by the palette" : ", by Start");
      SCOPED_TRACE(name);
      const std::string folder = dir / ("run" + std::to_string(run++));
      std::filesystem::create_directories(folder);
      const std::vector<std::string> items = {folder + "/a.txt", folder + "/b.txt"};
      for (const std::string& item : items) WriteFile(item, "item " + item);
      WriteFile(folder + "/a_x.txt", "in the way a");
      WriteFile(folder + "/b_x.txt", "in the way b");
      window->ClearItems();
      project.SetNameCollisionRule(rules.CreateRule(static_cast<int32_t>(row)));
      window->AddFiles(items, 0);
      QApplication::processEvents();
      messages.clear();
      answer = TMsgAnswer::OK;

      TModalAnswerer answerer;
      if (byPalette)
        StartByPalette();
      else
        StartByButton();
      QApplication::processEvents();

      EXPECT_EQ(answerer.Unanswered, std::vector<std::string>{});
      ASSERT_FALSE(answerer.Answered.empty());
      EXPECT_EQ(answerer.Answered.front(), "summary");
      EXPECT_FALSE(window->IsBatchRunning());
      ASSERT_NE(Progress, nullptr);
      EXPECT_TRUE(Progress->IsDone());
      // The files in the way are as they were; each item is still on disk, under one name or
      // another.
      EXPECT_EQ(test::ReadFile(folder + "/a_x.txt"), "in the way a");
      EXPECT_EQ(test::ReadFile(folder + "/b_x.txt"), "in the way b");
      int found = 0;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string text = test::ReadFile(entry.path().string());
        found += text == "item " + items[0] || text == "item " + items[1];
      }
      EXPECT_EQ(found, 2);
      // The default rule fails both items; appending a number renames both beside the files.
      if (rules.Rules[row].Id == "fail") EXPECT_EQ(Progress->ErrorItems.size(), 2u);
      if (rules.Rules[row].Id == "append_number") EXPECT_EQ(Progress->SuccessfulItems.size(), 2u);
      // The one question on the way, asked by design and answered by the test's message handler:
      // go on although the last test found items that will fail.
      EXPECT_EQ(messages.size(), Progress->ErrorItems.empty() ? 0u : 1u);
      for (const std::string& message : messages) EXPECT_NE(message.find("Errors found"), std::string::npos) << message;
      if (Progress->isVisible()) Progress->btnOKClick();
      QApplication::processEvents();
    }
  }
}

}  // namespace
}  // namespace zelv
