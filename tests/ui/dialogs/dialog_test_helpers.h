// What the dialog tests share: finding a dialog's widgets by name, typing into them, recording
// the message boxes, and the pieces of a project that the project dialogs show.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "ui/base/message_boxes.h"

namespace zelv::test {

// The child of dialog called name; a missing one fails the test (and gives nullptr).
template <class T>
T* Child(QWidget& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Puts text into the line edit called name, as typing would.
inline void SetText(QWidget& dialog, const char* name, const std::string& text) {
  Child<QLineEdit>(dialog, name)->setText(QString::fromStdString(text));
}

inline void AddProjectTag(TBatchProject& project, const std::string& name, const std::string& value, bool ask) {
  auto tag = std::make_unique<TBatchProjectCustomTag>();
  tag->Name = name;
  tag->Value = value;
  tag->Ask = ask;
  project.CustomTags.push_back(std::move(tag));
}

inline void AddProjectCounter(TBatchProject& project, const std::string& name, int64_t value, bool ask) {
  auto counter = std::make_unique<TBatchProjectNamedCounter>();
  counter->Name = name;
  counter->Value = counter->RunningValue = value;
  counter->Ask = ask;
  project.NamedCounters.push_back(std::move(counter));
}

// Every test starts and ends with the default settings; every message box is recorded and
// answered with answer.
class TDialogFixture : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
  }

  // The text of every message box, in order.
  std::vector<std::string> messages;
  TMsgAnswer answer = TMsgAnswer::OK;
};

}  // namespace zelv::test
