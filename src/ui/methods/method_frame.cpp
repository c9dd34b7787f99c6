/*
 * Connects the widgets of a method editor to the JSON settings of the method it edits. A derived
 * frame builds its controls with the Add helpers and declares them with the Bind helpers, which
 * collect in bindings_. LoadBound reads the method's JSON into the widgets; afterwards a widget's
 * signal goes through ControlChanged, which writes the bindings back, applies the frame's rules
 * and reports to OnChange. loading_ keeps changes made by a load from being written back, and a
 * null method_ means that nothing is being edited. FindMethodFrameCreator picks the editor class
 * from a method id, and CreateKeptSettingsFrame makes a frame without controls that accepts a
 * method of any id.
 */
#include "ui/methods/method_frame.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <utility>

#include "core/lang.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "platform/exception.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/methods/method_condition_dialog.h"
#include "ui/methods/method_frames_list.h"
#include "ui/methods/method_frames_mode.h"
#include "ui/methods/method_frames_script.h"
#include "ui/methods/method_frames_text.h"
#include "ui/tags/insert_tag_window.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// Image indexes of the shared image list.
constexpr int kImageInsertTag = 54;
constexpr int kImageCondition = 75;
constexpr int kImageHelp = 76;

// Restores a flag on every way out of a scope.
class TFlagGuard {
public:
  // Remembers the value it found instead of assuming false: a guard nested in another puts back
  // true, and the outer load stays protected.
  TFlagGuard(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
  ~TFlagGuard() { flag_ = old_; }
  // A copy would restore the flag a second time, at the wrong moment.
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
  bool& flag_;
  bool old_;
};

// Changes only A to Z, whatever the locale, so the bytes of non-ASCII UTF-8 characters pass
// through untouched.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A drop-down list of a method editor: as wide as its longest entry where the panel has room, and
// down to a dozen characters in a narrow panel, so that no editor is wider than the method panel
// of a small window (the open list still shows whole entries).
class TFrameCombo : public QComboBox {
public:
  using QComboBox::QComboBox;
  QSize minimumSizeHint() const override {
    QSize size = QComboBox::minimumSizeHint();
    // With an average character of 7 pixels and a font height of 15 this gives 7 * 12 + 15 * 2 =
    // 114: a hint of 200 is cut to 114, while a hint of 80 stays. sizeHint is not changed, so the
    // combo still takes its full width where there is room.
    const int narrow = fontMetrics().averageCharWidth() * 12 + fontMetrics().height() * 2;
    size.setWidth(std::min(size.width(), narrow));
    return size;
  }
};

QToolButton* MakeImageButton(QWidget* parent, const char* name, int image) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  TAppGuiHelper::SetButtonImage(button, image);
  return button;
}

// Frames by the id of the methods they edit. Kinds without an editor yet are simply absent.
template <class TFrame>
TMethodFrame* CreateFrame(QWidget* parent) {
  // Gives the constructors of different frame classes one function type, so that they fit in the
  // table below.
  return new TFrame(parent);
}

struct TFrameRegistration {
  const char* MethodId;
  TMethodFrameCreator Creator;
};

// A new editor becomes available by adding a row. The id is compared exactly, case included, and
// has to equal the frame's MethodId(), or LoadBound throws.
constexpr TFrameRegistration kFrameRegistry[] = {
    {"add", &CreateFrame<TMethodFrameAdd>},
    {"move", &CreateFrame<TMethodFrameMove>},
    {"newname", &CreateFrame<TMethodFrameNewName>},
    {"replace", &CreateFrame<TMethodFrameReplace>},
    {"removepattern", &CreateFrame<TMethodFrameRemovePattern>},
    {"swap", &CreateFrame<TMethodFrameSwap>},
    {"trim", &CreateFrame<TMethodFrameTrim>},
    {"newcase", &CreateFrame<TMethodFrameNewCase>},
    {"remove", &CreateFrame<TMethodFrameRemove>},
    {"renumber", &CreateFrame<TMethodFrameRenumber>},
    {"timestamp", &CreateFrame<TMethodFrameTimestamp>},
    {"list", &CreateFrame<TMethodFrameList>},
    {"listreplace", &CreateFrame<TMethodFrameListReplace>},
    {"script", &CreateFrame<TMethodFrameScript>},
};

}  // namespace

// ---- TMethodFrame ----

TMethodFrame::TMethodFrame(QWidget* parent) : QFrame(parent) {
  // The columns have fixed roles in the Add helpers: labels in 0, controls in 1, which takes the
  // spare width, and small buttons in 2.
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(6, 6, 6, 6);
  grid_->setHorizontalSpacing(6);
  grid_->setVerticalSpacing(4);
  grid_->setColumnStretch(1, 1);
  // The button has no place in the grid yet; AddBottomRow moves it into the bottom bar.
  btnHelp = MakeImageButton(this, "btnHelp", kImageHelp);
  btnHelp->setToolTip(Tr("Help"));
  connect(btnHelp, &QToolButton::clicked, this, [this] { btnHelpClick(); });
  themedButtons_.push_back(btnHelp);
}

TMethodFrame::~TMethodFrame() = default;

// The order matters: once method_ is null, WriteBack and ControlChanged return at once and a
// pending edit would be lost.
void TMethodFrame::DetachMethod() {
  CommitPendingEdits();
  method_ = nullptr;
}

void TMethodFrame::UpdateThemeImages() {
  for (QAbstractButton* button : themedButtons_) TAppGuiHelper::SwapThemeImageIndex(button);
}

void TMethodFrame::SetHelpKeyword(const std::string& keyword) {
  setProperty("helpKeyword", QString::fromStdString(keyword));
}

// Binds the frame to a method and shows its settings. The method has to outlive the binding or be
// released with DetachMethod, since only its address is kept.
void TMethodFrame::LoadBound(TBatchMethod& method) {
  // Checked before anything is touched, so after the exception the frame still edits the method it
  // had.
  if (method.GetId() != MethodId())
    throw EArgumentException("The " + MethodId() + " editor cannot edit a " + method.GetId() + " method");
  // Setting a widget emits the same signal as a user's edit. Without the flag the first changed
  // control would write the others, still showing old values, over the method being loaded.
  TFlagGuard guard(loading_, true);
  method_ = &method;
  FillCombos();
  // The lists need their entries before the values are read, because ReadBinding can select only
  // an entry that exists.
  for (const TControlBinding& binding : bindings_)
    if (binding.Key == "applyto" && binding.Kind == TBindKind::ComboText)
      TAppGuiHelper::FillApplyToCombo(static_cast<QComboBox*>(binding.Control));
  const TJSONObject json = method.SaveToJSON();
  for (const TControlBinding& binding : bindings_) ReadBinding(binding, json);
  // A second pass, when the texts that the arrows follow are all in place.
  for (const TControlBinding& binding : bindings_)
    if (binding.Kind == TBindKind::UpDownText) SyncUpDown(binding.UpDown, loading_);
  if (btnCondition) TfrmBatchMethodCondition::UpdateConditionButton(btnCondition, method);
  ApplyRules();
}

// Shows one setting in its widget. The casts rely on Kind and Control having been set together by
// the Bind helpers. What a missing or unknown value does differs by kind: some select a fallback,
// ComboValue leaves the selection alone, and CheckBits clears its boxes.
void TMethodFrame::ReadBinding(const TControlBinding& binding, const TJSONObject& json) {
  switch (binding.Kind) {
    case TBindKind::Text:
    case TBindKind::UpDownText:
      static_cast<QLineEdit*>(binding.Control)->setText(QString::fromStdString(JSONString(json, binding.Key.c_str())));
      break;
    case TBindKind::Check:
      static_cast<QAbstractButton*>(binding.Control)->setChecked(JSONBool(json, binding.Key.c_str(), false));
      break;
    case TBindKind::ComboIndex: {
      auto* combo = static_cast<QComboBox*>(binding.Control);
      // Offset is the stored number of the first entry. With offset 1 and fallback 0, a stored 3
      // selects index 2, a missing key becomes 1 - 1 = 0, and a stored 99 in a short list selects
      // the fallback. The subtraction is done in long long because a stored number near the int
      // limit could overflow.
      const long long index =
          static_cast<long long>(JSONInt32(json, binding.Key.c_str(), binding.Fallback + binding.Offset)) -
          binding.Offset;
      combo->setCurrentIndex(index >= 0 && index < combo->count() ? static_cast<int>(index) : binding.Fallback);
      break;
    }
    case TBindKind::ComboText: {
      auto* combo = static_cast<QComboBox*>(binding.Control);
      const std::string value = LowerAscii(JSONString(json, binding.Key.c_str()));
      int index = binding.Fallback;
      // Names run parallel to the combo's entries, and names beyond its last entry are ignored.
      // Only the stored text is lowered here, so the names must be in lower case already.
      for (size_t i = 0; i < binding.Names.size() && static_cast<int>(i) < combo->count(); ++i)
        if (value == binding.Names[i]) index = static_cast<int>(i);
      combo->setCurrentIndex(index);
      break;
    }
    case TBindKind::ComboValue: {
      auto* combo = static_cast<QComboBox*>(binding.Control);
      const auto found = json.find(binding.Key);
      // Without the key the combo keeps its current selection.
      if (found == json.end()) break;
      int value = -1;
      if (found->is_number_integer()) {
        const long long number = found->get<long long>();
        // Checked before narrowing: 4294967297 would otherwise turn into 1 and select a wrong
        // entry.
        if (number >= INT32_MIN && number <= INT32_MAX) value = static_cast<int>(number);
      } else if (found->is_string()) {
        const std::string text = LowerAscii(found->get<std::string>());
        // A text stands for the position of its name: with the names a, b and c, a stored B gives
        // the value 1.
        for (size_t i = 0; i < binding.Names.size(); ++i)
          if (text == LowerAscii(binding.Names[i])) value = static_cast<int>(i);
      }
      // The value is looked up in the entries' data, not used as a position, so the list may show
      // its entries in another order or leave some out. An unknown value changes nothing.
      const int index = value < 0 ? -1 : combo->findData(value);
      if (index >= 0) combo->setCurrentIndex(index);
      break;
    }
    case TBindKind::CheckBits: {
      // A missing key, or a text without a converter, leaves 0 and so unchecks the boxes.
      int bits = 0;
      const auto found = json.find(binding.Key);
      if (found != json.end()) {
        if (found->is_number_integer())
          bits = static_cast<int>(found->get<long long>() & 0x7fffffff);
        else if (found->is_string() && binding.FromText)
          bits = binding.FromText(found->get<std::string>());
      }
      // A stored 5 checks the boxes for the bits 1 and 4 and clears the one for 2.
      for (const auto& [box, bit] : binding.Bits) box->setChecked((bits & bit) != 0);
      break;
    }
    case TBindKind::IntText:
      static_cast<QLineEdit*>(binding.Control)
          ->setText(QString::number(JSONInt32(json, binding.Key.c_str(), binding.Fallback)));
      break;
    case TBindKind::Custom:
      if (binding.Read) binding.Read(json);
      break;
  }
}

// The reverse of ReadBinding. The object passed in already holds the method's present settings, so
// a branch that writes nothing keeps the old value.
void TMethodFrame::WriteBinding(const TControlBinding& binding, TJSONObject& json) const {
  switch (binding.Kind) {
    case TBindKind::Text:
    case TBindKind::UpDownText:
      json[binding.Key] = static_cast<QLineEdit*>(binding.Control)->text().toStdString();
      break;
    case TBindKind::Check:
      json[binding.Key] = static_cast<QAbstractButton*>(binding.Control)->isChecked();
      break;
    case TBindKind::ComboIndex: {
      // No selection (-1) counts as the first entry. With offset 1, index 2 is stored as 3, which
      // ReadBinding turns back into 2.
      const int index = std::max(0, static_cast<QComboBox*>(binding.Control)->currentIndex());
      json[binding.Key] = index + binding.Offset;
      break;
    }
    case TBindKind::ComboText: {
      const int index = static_cast<QComboBox*>(binding.Control)->currentIndex();
      // An index without a name gives way to the fallback; if that has no name either, the key is
      // left as it was.
      const int safe = index >= 0 && index < static_cast<int>(binding.Names.size()) ? index : binding.Fallback;
      if (safe >= 0 && safe < static_cast<int>(binding.Names.size())) json[binding.Key] = binding.Names[safe];
      break;
    }
    case TBindKind::ComboValue: {
      auto* combo = static_cast<QComboBox*>(binding.Control);
      if (combo->currentIndex() < 0) break;
      const int value = combo->currentData().toInt();
      // Without names the number itself is stored; with them the name at that position is, and a
      // value that has no name leaves the setting alone.
      if (binding.Names.empty())
        json[binding.Key] = value;
      else if (value >= 0 && value < static_cast<int>(binding.Names.size()))
        json[binding.Key] = binding.Names[static_cast<size_t>(value)];
      break;
    }
    case TBindKind::CheckBits: {
      int bits = 0;
      for (const auto& [box, bit] : binding.Bits)
        if (box->isChecked()) bits |= bit;
      // ToText and FromText belong together: a setting written as text can be read back only if
      // FromText was given too.
      if (binding.ToText)
        json[binding.Key] = binding.ToText(bits);
      else
        json[binding.Key] = bits;
      break;
    }
    case TBindKind::IntText: {
      // The text " 42 " stores 42. An emptied field, or 3000000000, which does not fit in 32 bits,
      // is treated like unreadable text: it becomes 0 only if InvalidIsZero says so at that
      // moment.
      long long number = 0;
      if (ParseWholeNumber(static_cast<QLineEdit*>(binding.Control)->text().trimmed(), number) &&
          number >= INT32_MIN && number <= INT32_MAX)
        json[binding.Key] = static_cast<int32_t>(number);
      else if (binding.InvalidIsZero && binding.InvalidIsZero())
        json[binding.Key] = 0;
      // Otherwise the method keeps the value it has.
      break;
    }
    case TBindKind::Custom:
      if (binding.Write) binding.Write(json);
      break;
  }
}

// Passes the widgets' values to the method by way of its JSON form.
void TMethodFrame::WriteBack() {
  if (!method_) return;
  // Starts from the complete settings, so keys that no binding covers go back with the values they
  // had.
  TJSONObject json = method_->SaveToJSON();
  for (const TControlBinding& binding : bindings_) WriteBinding(binding, json);
  // The frame edits only the method's own settings: the condition is left out so that reading
  // the object back cannot touch it, and description and active are kept as they were.
  json.erase("condition");
  const std::string description = method_->Description;
  const bool active = method_->Active;
  method_->LoadFromJSON(json);
  method_->Description = description;
  method_->Active = active;
}

// Finds the binding of an edit that has arrows. Other controls, and a null sender, give null, and
// ControlChanged then skips the arrow update.
const TControlBinding* TMethodFrame::UpDownBindingOf(QObject* sender) const {
  if (!sender) return nullptr;
  for (const TControlBinding& binding : bindings_)
    if (binding.Kind == TBindKind::UpDownText && binding.Control == sender) return &binding;
  return nullptr;
}

void TMethodFrame::ControlChanged(QObject* sender) {
  // Covers signals raised by a load and those that arrive before a method is bound or after it is
  // detached.
  if (loading_ || !method_) return;
  // The arrows are brought in line first, then the method is written, then the rules run on the
  // new state. An exception skips the remaining steps, and OnChange is not called for it.
  const bool written = RunShowingErrors(this, [&] {
    if (const TControlBinding* binding = UpDownBindingOf(sender)) SyncUpDown(binding->UpDown, loading_);
    WriteBack();
    ApplyRules();
  });
  if (written && OnChange) OnChange(this);
}

void TMethodFrame::btnConditionClick() {
  if (!method_) return;
  bool changed = false;
  // The dialog edits the method's condition directly, so no WriteBack is needed; WriteBack leaves
  // the condition out.
  RunShowingErrors(this, [&] { changed = TfrmBatchMethodCondition::EditMethodCondition(*method_); });
  if (changed && OnChange) OnChange(this);
  // The button is checkable, so the click has already flipped it. Its look is set again from the
  // condition, after Cancel too.
  TfrmBatchMethodCondition::UpdateConditionButton(btnCondition, *method_);
}

void TMethodFrame::btnHelpClick() { TAppGuiHelper::OpenUserGuide(HelpKeyword(), ""); }

void TMethodFrame::OpenInsertTag(QLineEdit* edit, bool numericAllowed, QAbstractButton* regexBox) {
  RunShowingErrors(this, [&] { TInsertTagWnd::Execute(edit, numericAllowed, regexBox); });
}

// ---- Binding declarations ----

void TMethodFrame::BindText(QLineEdit* edit, const std::string& key) {
  // As in the other Bind helpers, the place in bindings_ is the order in which settings are read
  // and written. textChanged also fires when the program sets the text, which is why
  // ControlChanged has to test loading_.
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::Text;
  binding.Control = edit;
  bindings_.push_back(std::move(binding));
  connect(edit, &QLineEdit::textChanged, this, [this, edit] { ControlChanged(edit); });
}

void TMethodFrame::BindCheck(QAbstractButton* box, const std::string& key) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::Check;
  binding.Control = box;
  bindings_.push_back(std::move(binding));
  connect(box, &QAbstractButton::toggled, this, [this, box] { ControlChanged(box); });
}

void TMethodFrame::BindComboIndex(QComboBox* combo, const std::string& key, int offset, int fallback) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::ComboIndex;
  binding.Control = combo;
  binding.Offset = offset;
  binding.Fallback = fallback;
  bindings_.push_back(std::move(binding));
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { ControlChanged(combo); });
}

void TMethodFrame::BindComboText(QComboBox* combo, const std::string& key, std::vector<std::string> names,
                                 int fallback) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::ComboText;
  binding.Control = combo;
  binding.Names = std::move(names);
  binding.Fallback = fallback;
  bindings_.push_back(std::move(binding));
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { ControlChanged(combo); });
}

void TMethodFrame::BindApplyTo(QComboBox* combo) {
  // The names must be in the order of the entries that FillApplyToCombo adds, because ComboText
  // pairs them by position.
  std::vector<std::string> names;
  for (uint8_t value : {atName, atExtension, atNameAndExtension}) names.push_back(TBatchMethod::ApplyToToStr(value));
  BindComboText(combo, "applyto", std::move(names));
}

void TMethodFrame::BindUpDown(QLineEdit* edit, TUpDown* upDown, const std::string& key) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::UpDownText;
  binding.Control = edit;
  // The text is read and written like that of a plain edit; this pointer lets LoadBound and
  // ControlChanged bring the arrows in line with it.
  binding.UpDown = upDown;
  bindings_.push_back(std::move(binding));
  upDown->SetAssociate(edit);
  connect(edit, &QLineEdit::textChanged, this, [this, edit] { ControlChanged(edit); });
}

void TMethodFrame::BindComboValue(QComboBox* combo, const std::string& key,
                                  const std::vector<std::pair<const char*, int>>& items, std::vector<std::string> names) {
  // A combo that the frame has filled itself keeps its entries. Otherwise each entry carries its
  // value as item data: an entry with the value 5 in first place is stored as 5, not 0.
  if (combo->count() == 0) {
    const QSignalBlocker blocker(combo);
    for (const auto& [caption, value] : items) combo->addItem(Tr(caption), value);
    combo->setCurrentIndex(0);
  }
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::ComboValue;
  binding.Control = combo;
  binding.Names = std::move(names);
  bindings_.push_back(std::move(binding));
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { ControlChanged(combo); });
}

void TMethodFrame::BindCheckBits(const std::string& key, std::vector<std::pair<QAbstractButton*, int>> bits,
                                 std::function<std::string(int)> toText,
                                 std::function<int(const std::string&)> fromText) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::CheckBits;
  // Names only the first box, or nothing for an empty list; reading and writing go through Bits.
  binding.Control = bits.empty() ? nullptr : bits.front().first;
  binding.ToText = std::move(toText);
  binding.FromText = std::move(fromText);
  // Connected before bits is moved into the binding, which would leave nothing to loop over. The
  // box is captured by an initializer because C++17 lambdas cannot capture a structured binding
  // directly.
  for (const auto& [box, bit] : bits)
    connect(box, &QAbstractButton::toggled, this, [this, box = box] { ControlChanged(box); });
  binding.Bits = std::move(bits);
  bindings_.push_back(std::move(binding));
}

void TMethodFrame::BindInt(QLineEdit* edit, const std::string& key, std::function<bool()> invalidIsZero) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::IntText;
  binding.Control = edit;
  // Asked at each write of an unreadable number, so the answer may depend on what other controls
  // show then.
  binding.InvalidIsZero = std::move(invalidIsZero);
  bindings_.push_back(std::move(binding));
  connect(edit, &QLineEdit::textChanged, this, [this, edit] { ControlChanged(edit); });
}

// Connects no signal: the frame has to call ControlChanged itself when the controls behind this
// setting change, or the edit is not written until another control changes.
void TMethodFrame::BindCustom(const std::string& key, std::function<void(const TJSONObject&)> read,
                              std::function<void(TJSONObject&)> write) {
  TControlBinding binding;
  binding.Key = key;
  binding.Kind = TBindKind::Custom;
  binding.Read = std::move(read);
  binding.Write = std::move(write);
  bindings_.push_back(std::move(binding));
}

// ---- Layout helpers ----

QLabel* TMethodFrame::AddLabel(const char* caption, int row, QGridLayout* grid) {
  if (!grid) grid = grid_;
  // The parent is the widget that owns the grid, so the controls of a panel are hidden and
  // disabled with it. A grid passed in must therefore be installed on a widget already.
  auto* label = new QLabel(Tr(caption), grid->parentWidget());
  grid->addWidget(label, row, 0);
  return label;
}

QLineEdit* TMethodFrame::AddEdit(const char* name, const char* caption, int row, QGridLayout* grid) {
  if (!grid) grid = grid_;
  QLabel* label = AddLabel(caption, row, grid);
  auto* edit = new QLineEdit(grid->parentWidget());
  edit->setObjectName(name);
  label->setBuddy(edit);
  grid->addWidget(edit, row, 1);
  return edit;
}

QComboBox* TMethodFrame::AddCombo(const char* name, const char* caption, int row, QGridLayout* grid) {
  if (!grid) grid = grid_;
  QLabel* label = AddLabel(caption, row, grid);
  auto* combo = new TFrameCombo(grid->parentWidget());
  combo->setObjectName(name);
  combo->setEditable(false);
  label->setBuddy(combo);
  // Left alignment keeps the combo at its own width; without it the combo would stretch across the
  // column.
  grid->addWidget(combo, row, 1, Qt::AlignLeft);
  return combo;
}

QCheckBox* TMethodFrame::AddCheck(const char* name, const char* caption, int row, QGridLayout* grid) {
  if (!grid) grid = grid_;
  auto* box = new QCheckBox(Tr(caption), grid->parentWidget());
  box->setObjectName(name);
  grid->addWidget(box, row, 1);
  return box;
}

// Only builds the pair; the caller passes the edit and the arrows on to BindUpDown. The arrows are
// handed out through upDown unless it is null.
QLineEdit* TMethodFrame::AddUpDownEdit(const char* name, const char* upName, const char* caption, int row, int min,
                                       int max, TUpDown** upDown, QGridLayout* grid) {
  if (!grid) grid = grid_;
  QLabel* label = AddLabel(caption, row, grid);
  // The holder makes edit and arrows a single cell of column 1, leaving column 2 free for a tag
  // button.
  auto* holder = new QWidget(grid->parentWidget());
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  auto* edit = new QLineEdit(holder);
  edit->setObjectName(name);
  auto* arrows = new TUpDown(holder, min, max);
  arrows->setObjectName(upName);
  layout->addWidget(edit, 1);
  layout->addWidget(arrows);
  label->setBuddy(edit);
  grid->addWidget(holder, row, 1);
  if (upDown) *upDown = arrows;
  return edit;
}

QToolButton* TMethodFrame::AddInsertTagButton(const char* name, QLineEdit* edit, bool numericAllowed,
                                              QAbstractButton* regexBox, int row, QGridLayout* grid) {
  if (!grid) grid = grid_;
  QToolButton* button = MakeImageButton(grid->parentWidget(), name, kImageInsertTag);
  button->setToolTip(Tr("Insert tag"));
  grid->addWidget(button, row, 2);
  connect(button, &QToolButton::clicked, this,
          [this, edit, numericAllowed, regexBox] { OpenInsertTag(edit, numericAllowed, regexBox); });
  // Registered so that UpdateThemeImages reaches this button too.
  themedButtons_.push_back(button);
  return button;
}

// Adds a sub-grid across the three columns, for controls that are shown or hidden together. The
// returned grid is what the Add helpers take as their last argument. It sizes its columns on its
// own until AlignLabelColumns matches them to the frame.
QGridLayout* TMethodFrame::AddPanel(const char* name, int row, QWidget** panel) {
  auto* widget = new QWidget(this);
  widget->setObjectName(name);
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(grid_->horizontalSpacing());
  grid->setVerticalSpacing(grid_->verticalSpacing());
  grid->setColumnStretch(1, 1);
  grid_->addWidget(widget, row, 0, 1, 3);
  if (panel) *panel = widget;
  return grid;
}

// Gives the label and button columns the same minimum width in the frame's grid and in those of
// its panels. If the widest label is 40 pixels in the frame and 65 in a panel, both get 65.
// Controls added later are not measured, so this belongs after the last of them.
void TMethodFrame::AlignLabelColumns() {
  std::vector<QGridLayout*> grids = {grid_};
  // Looks only at direct children, where AddPanel puts its panels. The bottom bar has a box
  // layout, fails the cast and is skipped.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (auto* grid = qobject_cast<QGridLayout*>(child->layout())) grids.push_back(grid);
  int labelWidth = 0;
  int buttonWidth = 0;
  for (QGridLayout* grid : grids)
    for (int i = 0; i < grid->count(); ++i) {
      int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
      grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
      QWidget* widget = grid->itemAt(i)->widget();
      // Rows that span the frame (panels, messages) do not size the columns.
      if (widget == nullptr || columnSpan != 1) continue;
      if (column == 0 && qobject_cast<QLabel*>(widget)) labelWidth = std::max(labelWidth, widget->sizeHint().width());
      if (column == 2) buttonWidth = std::max(buttonWidth, widget->sizeHint().width());
    }
  for (QGridLayout* grid : grids) {
    grid->setColumnMinimumWidth(0, labelWidth);
    grid->setColumnMinimumWidth(2, buttonWidth);
  }
}

// Adds the closing row with the optional apply-to list and condition button, and the help button
// at its right end. Returns null without applyTo; otherwise the caller still has to bind the
// combo, for example with BindApplyTo.
QComboBox* TMethodFrame::AddBottomRow(int row, bool applyTo, bool condition) {
  auto* bar = new QWidget(this);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QComboBox* combo = nullptr;
  if (applyTo) {
    auto* label = new QLabel(Tr("Apply to:"), bar);
    combo = new TFrameCombo(bar);
    combo->setObjectName("cbApplyTo");
    combo->setEditable(false);
    label->setBuddy(combo);
    TAppGuiHelper::FillApplyToCombo(combo);
    layout->addWidget(label);
    layout->addWidget(combo);
  }
  layout->addStretch(1);
  if (condition) {
    // Stays unset in frames without a condition, which is why LoadBound tests it.
    btnCondition = MakeImageButton(bar, "btnCondition", kImageCondition);
    btnCondition->setText("{if}");
    btnCondition->setCheckable(true);
    btnCondition->setToolTip(Tr("Condition"));
    connect(btnCondition, &QToolButton::clicked, this, [this] { btnConditionClick(); });
    themedButtons_.push_back(btnCondition);
    layout->addWidget(btnCondition);
  }
  // Moves the help button made by the constructor into the bar.
  btnHelp->setParent(bar);
  layout->addWidget(btnHelp);
  grid_->addWidget(bar, row, 0, 1, 3);
  // The empty row below takes the spare height, so the rows above stay together at the top.
  grid_->setRowStretch(row + 1, 1);
  return combo;
}

// ---- Registry ----

TMethodFrameCreator FindMethodFrameCreator(const std::string& methodId) {
  // An editor is offered only for a kind this program can also make and run.
  const TMethodKind* kind = FindMethodKind(methodId);
  if (kind == nullptr || kind->Create == nullptr) return nullptr;
  for (const TFrameRegistration& entry : kFrameRegistry)
    if (methodId == entry.MethodId) return entry.Creator;
  return nullptr;
}

bool HasMethodFrame(const std::string& methodId) { return FindMethodFrameCreator(methodId) != nullptr; }

namespace {

// Has no bindings and shows no settings. Its Load does not go through LoadBound, so there is no id
// check and no exception for a method without an editor of its own.
class TMethodFrameKept : public TMethodFrameOf<TMethodFrameKept> {
public:
  explicit TMethodFrameKept(QWidget* parent) : TMethodFrameOf<TMethodFrameKept>(parent) {}
  void Load(TBatchMethod& method) override {
    method_ = &method;
    // Copied, so the id and the help keyword remain available after DetachMethod. Before the first
    // Load the id is empty.
    id_ = method.GetId();
  }
  std::string GetSummary() const override { return {}; }
  std::string HelpKeyword() const override { return "method_" + id_; }
  std::string MethodId() const override { return id_; }

private:
  std::string id_;
};

}  // namespace

// The new frame belongs to parent, as usual for Qt widgets; with a null parent the caller has to
// delete it.
TMethodFrame* CreateKeptSettingsFrame(QWidget* parent) { return new TMethodFrameKept(parent); }

}  // namespace zelv
