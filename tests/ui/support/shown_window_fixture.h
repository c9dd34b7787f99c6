// A shown main window of 1,024 x 700 pixels with three files in its list, for the tests that walk
// it by keyboard: a control found by its name, the widget with the focus and a widget's name.
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "test_support.h"
#include "ui/main/main_window.h"

namespace zelv::test {

class TShownWindowFixture : public TMainWindowFixture {
protected:
  // Called by SetUp once the test's own settings are made.
  void ShowWindow() {
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      paths.push_back(dir / name);
      WriteFile(paths.back(), "x");
    }
    window->AddFiles(paths, 0);
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    TMainWindowFixture::TearDown();
  }

  static std::string Name(const QWidget* widget) {
    if (!widget) return "<none>";
    return widget->objectName().isEmpty() ? widget->metaObject()->className()
                                          : widget->objectName().toStdString();
  }
  QWidget* Child(const char* name) {
    auto* widget = window->findChild<QWidget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static QWidget* Focus() { return QApplication::focusWidget(); }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
};

}  // namespace zelv::test
