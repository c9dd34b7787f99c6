// The common ground of the tests around the main window: every test starts without a saved
// configuration or session, with the default settings, and with every message box recorded and
// answered with a fixed answer.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "ui/base/message_boxes.h"

namespace zelv::test {

class TMainWindowFixture : public testing::Test {
protected:
  void SetUp() override {
    // Each window saves the configuration and the session when it goes; every test starts
    // without them.
    platform::DeleteFile(GetAppPath(apConfigFile));
    platform::DeleteFile(GetAppPath(apMethodsFile));
    Config.SetDefaults();
    std::filesystem::create_directories(platform::GetEnv("XDG_RUNTIME_DIR"));
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
  }
  // Called after the test's windows are gone, as they may still ask or report on closing.
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    platform::DeleteFile(GetAppPath(apMethodsFile));
  }

  // Lets the event loop run until cond holds; bounded, and ends as soon as it holds.
  static bool WaitFor(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QTest::qWait(10);
    }
    return true;
  }
  // Project saves go to the disk off the window's thread: they are written, and their answers
  // taken, once this returns.
  static void SettleSaves() {
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
  }
  // Whether the list holds an item for path.
  static bool Listed(const TBatchList& list, const std::string& path) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.GetItem(i)->FileName == path) return true;
    return false;
  }

  // The text of every message box, in order.
  std::vector<std::string> messages;
  // What every message box answers.
  TMsgAnswer answer = TMsgAnswer::OK;
};

}  // namespace zelv::test
