// What the method frame tests share: finding controls, reading and editing them as a user would,
// and a method bound to a fresh frame of its kind.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <memory>
#include <string>

#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "ui/methods/method_frame.h"

namespace zelv {

template <class T>
T* Child(QWidget& parent, const std::string& name) {
  T* widget = parent.findChild<T*>(QString::fromStdString(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// What a control shows, as text: an edit its text, a check box "1"/"0", a combo its index, an
// up-down its position.
inline std::string Shown(QWidget& frame, const std::string& name) {
  QObject* object = frame.findChild<QObject*>(QString::fromStdString(name));
  if (auto* edit = qobject_cast<QLineEdit*>(object)) return edit->text().toStdString();
  if (auto* box = qobject_cast<QCheckBox*>(object)) return box->isChecked() ? "1" : "0";
  if (auto* combo = qobject_cast<QComboBox*>(object)) return std::to_string(combo->currentIndex());
  if (auto* upDown = qobject_cast<TUpDown*>(object)) return std::to_string(upDown->Position());
  ADD_FAILURE() << "no control " << name;
  return {};
}

// A user's edit of a control: text for edits, "1"/"0" for check boxes, an index for combos.
inline void Edit(QWidget& frame, const std::string& name, const std::string& value) {
  QObject* object = frame.findChild<QObject*>(QString::fromStdString(name));
  if (auto* edit = qobject_cast<QLineEdit*>(object)) return edit->setText(QString::fromStdString(value));
  if (auto* box = qobject_cast<QCheckBox*>(object)) return box->setChecked(value == "1");
  if (auto* combo = qobject_cast<QComboBox*>(object)) return combo->setCurrentIndex(std::stoi(value));
  ADD_FAILURE() << "no control " << name;
}

// A method of the kind with settings from json, and its frame loaded with it and counting its
// change reports.
struct TBound {
  std::unique_ptr<TBatchMethod> method;
  std::unique_ptr<TMethodFrame> frame;
  int changes = 0;
};

inline std::unique_ptr<TBound> Bind(const std::string& id, const TJSONObject& json) {
  auto bound = std::make_unique<TBound>();
  bound->method = CreateMethodById(id);
  EXPECT_NE(bound->method, nullptr) << id;
  bound->method->LoadFromJSON(json.is_null() ? TJSONObject::object() : json);
  TMethodFrameCreator creator = FindMethodFrameCreator(id);
  EXPECT_NE(creator, nullptr) << id;
  bound->frame.reset(creator(nullptr));
  TBound* raw = bound.get();
  bound->frame->OnChange = [raw](TMethodFrame* sender) {
    EXPECT_EQ(sender, raw->frame.get());
    ++raw->changes;
  };
  bound->frame->Load(*bound->method);
  return bound;
}

}  // namespace zelv
