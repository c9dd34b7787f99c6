/*
 * Shows one tag as an editable two-column grid and turns the grid back into tag text. SetTag
 * parses the text and FillRows lays out its parts: name, fallbacks, parameters, then each modifier
 * with its own parameters. BuildTagText reads the rows back, relying on that order and on the key
 * texts in column 0. Typed values, added modifiers and deletions go through Rebuild, which stores
 * the new text in tagText_ and calls OnChange. While FillRows or InsertRow writes cells, filling_
 * keeps the change signals from starting a rebuild.
 */
#include "ui/tags/tag_config_frame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/lang.h"
#include "core/utf8.h"
#include "tags/prepared_tags.h"
#include "tags/tag_modifiers.h"
#include "tags/tag_parser.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kKeyColumnWidth = 140;

// These keys are both shown in column 0 and compared when the text is built, so the rows hold them
// untranslated; only the menu entries pass through Tr. A parameter name equal to a fallback or
// modifier key would be read as that kind of row.
const char* const kKeyTag = "Tag";
const char* const kKeyFallbackTag = "Fallback tag";
const char* const kKeyFallbackText = "Fallback text";
const char* const kKeyModifier = "Modifier";

bool IsFallbackKey(const std::string& key) { return key == kKeyFallbackTag || key == kKeyFallbackText; }

// Index counts from 0, so with one known name the second parameter is labelled "Param 1".
std::string ParamKey(size_t index, const std::vector<std::string>& names) {
  return index < names.size() ? names[index] : "Param " + std::to_string(index);
}

// The value written so that the parser reads exactly it back: in double quotes, inner quotes
// doubled. Inside quotes ':' no longer ends a parameter and '|' no longer starts a fallback, a
// leading quote is not taken for an opening one, and a parameter spelt like a modifier stays a
// parameter.
std::string QuoteTagValue(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The characters that have a meaning inside a tag; a value holding one of them is written in
// quotes.
bool HasTagSyntax(const std::string& value) { return value.find_first_of(":|<>\"") != std::string::npos; }

// An empty value stays empty instead of becoming a pair of quotes. couldBeModifier is false for
// literal parameters, which may be spelt like a modifier without needing quotes.
std::string ParamText(const std::string& value, bool couldBeModifier) {
  if (value.empty()) return value;
  if (HasTagSyntax(value) || (couldBeModifier && GetModifierKind(value) != 0)) return QuoteTagValue(value);
  return value;
}

// The definition the parser gives a tag name, so that building sees the same literal
// parameters the parser will.
const TTagMethodDefinition* DefinitionOfName(const std::string& name) {
  try {
    const TPreparedTags probe("<" + name + ">");
    // A name that itself contains brackets can parse into several segments, and then no single
    // definition applies.
    if (probe.Segments().size() != 1) return nullptr;
    const auto* tag = dynamic_cast<const TTagSegment*>(probe.Segments().front().get());
    // probe is destroyed on return, so this relies on Definition pointing to something that
    // outlives the parsed text.
    return tag ? tag->Definition : nullptr;
  } catch (...) {
    // A half-typed name that does not parse is treated like an unknown one, so building the text
    // can go on.
    return nullptr;
  }
}

// Inner gaps stay: a, empty, b, empty becomes a, empty, b.
void DropTrailingEmpty(std::vector<std::string>& values) {
  while (!values.empty() && values.back().empty()) values.pop_back();
}

// Commits every keystroke, so that the owner sees the tag change while the user types; the
// editor keeps its caret because a value it already shows is not written back into it.
class TLiveEditDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      // createEditor is const, but emitting commitData needs a non-const object. textEdited
      // reports only the user's typing, so the setText in setEditorData does not cause another
      // commit.
      auto* self = const_cast<TLiveEditDelegate*>(this);
      connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
    }
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      const QString value = index.data(Qt::EditRole).toString();
      if (line->text() != value) line->setText(value);
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
};

}  // namespace

TTagConfigFrame::TTagConfigFrame(QWidget* owner) : QWidget(owner) {
  setObjectName("TTagConfigFrame");

  lstTagConfig_ = new QTableWidget(0, 2, this);
  lstTagConfig_->setObjectName("lstTagConfig");
  lstTagConfig_->horizontalHeader()->hide();
  lstTagConfig_->verticalHeader()->hide();
  lstTagConfig_->horizontalHeader()->setStretchLastSection(true);
  lstTagConfig_->setColumnWidth(0, TAppGuiHelper::ScaleToMainMonitor(kKeyColumnWidth));
  lstTagConfig_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstTagConfig_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  // The table does not take ownership of a delegate, so the delegate gets the table as its parent.
  lstTagConfig_->setItemDelegate(new TLiveEditDelegate(lstTagConfig_));
  lstTagConfig_->setContextMenuPolicy(Qt::CustomContextMenu);
  // itemChanged also fires when code sets a cell, which is why ItemChanged has to check filling_.
  connect(lstTagConfig_, &QTableWidget::itemChanged, this, &TTagConfigFrame::ItemChanged);

  pmTagConfig_ = new QMenu(this);
  pmTagConfig_->setObjectName("pmTagConfig");
  mniDeleteModifier_ = pmTagConfig_->addAction(Tr("Delete modifier"));
  mniDeleteModifier_->setObjectName("mniDeleteModifier");
  mniDeleteFallback_ = pmTagConfig_->addAction(Tr("Delete fallback"));
  mniDeleteFallback_->setObjectName("mniDeleteFallback");
  connect(mniDeleteModifier_, &QAction::triggered, this, [this] { DeleteModifier(); });
  connect(mniDeleteFallback_, &QAction::triggered, this, [this] { DeleteFallback(); });
  connect(lstTagConfig_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Must run before the menu opens, since the entries' enabled state depends on the current row.
    UpdateGridPopup();
    pmTagConfig_->popup(lstTagConfig_->viewport()->mapToGlobal(pos));
  });

  btnAddModifier_ = new QPushButton(Tr("Add modifier"), this);
  btnAddModifier_->setObjectName("btnAddModifier");
  pmAddModifier_ = new QMenu(btnAddModifier_);
  pmAddModifier_->setObjectName("pmAddModifier");
  // The menu is empty until its first opening, when FillModifierMenu adds the entries.
  connect(pmAddModifier_, &QMenu::aboutToShow, this, &TTagConfigFrame::FillModifierMenu);
  btnAddModifier_->setMenu(pmAddModifier_);

  btnAddFallback_ = new QPushButton(Tr("Add fallback"), this);
  btnAddFallback_->setObjectName("btnAddFallback");
  pmAddFallback_ = new QMenu(btnAddFallback_);
  pmAddFallback_->setObjectName("pmAddFallback");
  QAction* fallbackTag = pmAddFallback_->addAction(Tr(kKeyFallbackTag));
  fallbackTag->setObjectName("mniAddFallbackTag");
  QAction* fallbackText = pmAddFallback_->addAction(Tr(kKeyFallbackText));
  fallbackText->setObjectName("mniAddFallbackText");
  connect(fallbackTag, &QAction::triggered, this, [this] { AddFallbackTag(); });
  connect(fallbackText, &QAction::triggered, this, [this] { AddFallbackText(); });
  btnAddFallback_->setMenu(pmAddFallback_);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(btnAddModifier_);
  buttons->addWidget(btnAddFallback_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lstTagConfig_, 1);
  layout->addLayout(buttons);
}

TTagConfigFrame::~TTagConfigFrame() = default;

// Text that is not exactly one tag gives an empty grid: plain text, two tags in a row, or text
// that fails to parse. tagText_ still holds it, and BuildTagText returns it unchanged. OnChange is
// not called.
void TTagConfigFrame::SetTag(const std::string& text) {
  tagText_ = text;
  // segment_ points into template_, so it is cleared before the object it points to goes away.
  segment_ = nullptr;
  template_.reset();
  try {
    template_ = std::make_unique<TPreparedTags>(text);
  } catch (const std::exception&) {
    // Brackets that do not balance: not one tag, so no rows.
  }
  if (template_ && template_->Segments().size() == 1)
    segment_ = dynamic_cast<const TTagSegment*>(template_->Segments().front().get());
  // The parsed text is kept only while segment_ points into it.
  if (!segment_) template_.reset();
  FillRows();
}

void TTagConfigFrame::FillRows() {
  filling_ = true;
  lstTagConfig_->setRowCount(0);
  if (segment_) {
    const TTagSegment& tag = *segment_;
    AppendRow(kKeyTag, tag.NameAsWritten);
    for (const auto& alternative : tag.Alternatives) {
      if (alternative->IsTag)
        AppendRow(kKeyFallbackTag, alternative->NameAsWritten);
      else
        AppendRow(kKeyFallbackText, alternative->Text);
    }
    static const std::vector<std::string> kNoNames;
    const std::vector<std::string>& names = tag.Definition ? tag.Definition->ParamNames : kNoNames;
    // The larger count shows both named parameters not yet set and values beyond the known names.
    // Three names and one value give three rows, the last two empty; one name and two values give
    // two rows.
    const size_t count = std::max(names.size(), tag.Params.size());
    for (size_t i = 0; i < count; ++i) AppendRow(ParamKey(i, names), i < tag.Params.size() ? tag.Params[i] : "");
    for (const auto& modifier : tag.Modifiers) {
      AppendRow(kKeyModifier, modifier->Text);
      const auto& table = ModifierTable();
      // Looked up in lower case, so the spelling in the tag does not matter. A modifier missing
      // from the table still gets rows for its values, labelled by number.
      const auto found = table.find(LowerCaseAscii(modifier->Text));
      const std::vector<std::string>& modifierNames = found != table.end() ? found->second.ParamNames : kNoNames;
      const size_t modifierCount = std::max(modifierNames.size(), modifier->Params.size());
      for (size_t i = 0; i < modifierCount; ++i)
        AppendRow(ParamKey(i, modifierNames), i < modifier->Params.size() ? modifier->Params[i] : "");
    }
  }
  filling_ = false;
}

void TTagConfigFrame::AppendRow(const std::string& key, const std::string& value) {
  InsertRow(lstTagConfig_->rowCount(), key, value);
}

void TTagConfigFrame::InsertRow(int row, const std::string& key, const std::string& value) {
  // FillRows calls this with filling_ already set, so the earlier value is restored; clearing it
  // would let the remaining rows trigger rebuilds.
  const bool wasFilling = filling_;
  filling_ = true;
  lstTagConfig_->insertRow(row);
  auto* keyItem = new QTableWidgetItem(QString::fromStdString(key));
  // Leaves out the editable flag, since the key decides how BuildTagText reads the row.
  keyItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  lstTagConfig_->setItem(row, 0, keyItem);
  lstTagConfig_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
  filling_ = wasFilling;
}

// Rows Tag = Word, Fallback text = a:b, then parameters 2 and empty give <Word|"a:b":2>, provided
// 2 is not a modifier name: the fallback is quoted for its colon and the trailing empty parameter
// is dropped.
std::string TTagConfigFrame::BuildTagText() const {
  const int rows = lstTagConfig_->rowCount();
  // With no rows, or while the name is cleared, the last text stays, so a nameless tag is never
  // produced.
  if (rows == 0 || RowValue(0).empty()) return tagText_;

  struct TModifier {
    std::string Name;
    std::vector<std::string> Params;
  };
  std::string fallbacks;
  std::vector<std::string> params;
  std::vector<TModifier> modifiers;
  // The list that receives the next parameter rows: the tag's own at first, then that of the
  // latest modifier.
  std::vector<std::string>* group = &params;
  for (int row = 1; row < rows; ++row) {
    const std::string key = RowKey(row);
    const std::string value = RowValue(row);
    if (IsFallbackKey(key)) {
      if (value.empty()) continue;
      // Two bars introduce a fallback tag, one bar a fallback text. The tag form is written as
      // typed, the text form is quoted when it holds tag syntax.
      if (key == kKeyFallbackTag)
        fallbacks += "||" + value;
      else
        fallbacks += "|" + (HasTagSyntax(value) ? QuoteTagValue(value) : value);
    } else if (key == kKeyModifier) {
      // A modifier whose name was cleared is gone; what follows joins the group before it.
      if (value.empty()) continue;
      modifiers.push_back({value, {}});
      // Appending may move the modifiers in memory, so group is pointed at the new last element
      // every time.
      group = &modifiers.back().Params;
    } else {
      group->push_back(value);
    }
  }

  // Empty parameters keep their places, so that later ones are not read in an earlier place;
  // only trailing ones go. A tag's literal parameters are never read as modifiers, so a modifier
  // must come after all of them.
  const std::string name = RowValue(0);
  const TTagMethodDefinition* definition = DefinitionOfName(name);
  // kAllLiteral counts as 0 here, so that marker is never used as a size for the padding below.
  const size_t literalCount =
      definition && definition->LiteralCount > 0 && definition->LiteralCount < kAllLiteral ? definition->LiteralCount : 0;
  DropTrailingEmpty(params);
  // Pads with empty parameters so that the modifier falls behind the literal places. With two
  // literal places, one value a and modifier m, tag X becomes <X:a::m>.
  if (!modifiers.empty() && params.size() < literalCount) params.resize(literalCount);

  std::string text = "<" + name + fallbacks;
  for (size_t i = 0; i < params.size(); ++i) text += ":" + ParamText(params[i], i >= literalCount);
  for (TModifier& modifier : modifiers) {
    text += ":" + modifier.Name;
    DropTrailingEmpty(modifier.Params);
    for (const std::string& param : modifier.Params) text += ":" + ParamText(param, true);
  }
  return text + ">";
}

int TTagConfigFrame::RowCount() const { return lstTagConfig_->rowCount(); }

std::string TTagConfigFrame::RowKey(int row) const {
  const QTableWidgetItem* item = lstTagConfig_->item(row, 0);
  return item ? item->text().toStdString() : std::string();
}

std::string TTagConfigFrame::RowValue(int row) const {
  const QTableWidgetItem* item = lstTagConfig_->item(row, 1);
  return item ? item->text().toStdString() : std::string();
}

// Acts like typing: a changed value raises itemChanged and so runs Rebuild. A row that does not
// exist is ignored.
void TTagConfigFrame::SetRowValue(int row, const std::string& value) {
  if (QTableWidgetItem* item = lstTagConfig_->item(row, 1)) item->setText(QString::fromStdString(value));
}

void TTagConfigFrame::SetCurrentRow(int row) { lstTagConfig_->setCurrentCell(row, 1); }

void TTagConfigFrame::ItemChanged(QTableWidgetItem* item) {
  if (filling_ || !item || item->column() != 1) return;
  Rebuild();
}

// The rows are not refilled, so empty parameter rows and an open editor survive. segment_ and
// template_ are not updated here either: they describe the text last given to SetTag, and the grid
// holds the current state.
void TTagConfigFrame::Rebuild() {
  try {
    // If building throws, tagText_ keeps its old value; if OnChange throws, the new text is
    // already stored. Either way the user sees the message.
    tagText_ = BuildTagText();
    if (OnChange) OnChange();
  } catch (const std::exception& e) {
    ShowErrorBox(this, e.what());
  }
}

void TTagConfigFrame::FillModifierMenu() {
  // Filled once; later openings reuse the same entries.
  if (!pmAddModifier_->isEmpty()) return;
  // The table is a std::map, so its names come sorted.
  for (const auto& [name, definition] : ModifierTable()) {
    QAction* action = pmAddModifier_->addAction(QString::fromStdString(name));
    connect(action, &QAction::triggered, this, [this, name = name] { AddModifier(name); });
  }
}

// The modifier goes to the end, so the empty parameter rows added after it belong to it. Being
// trailing and empty, they leave only the modifier's name in the text until one is filled in.
void TTagConfigFrame::AddModifier(const std::string& name) {
  if (RowCount() == 0) return;
  AppendRow(kKeyModifier, name);
  const auto& table = ModifierTable();
  const auto found = table.find(LowerCaseAscii(name));
  if (found != table.end())
    for (const std::string& param : found->second.ParamNames) AppendRow(param, "");
  // AppendRow suppresses the change signals, so the text is rebuilt once here, after all rows are
  // in place.
  Rebuild();
}

// The new row goes below the existing fallbacks and above the parameters. No rebuild follows,
// because BuildTagText skips empty fallbacks; the tag text changes once a value is entered.
void TTagConfigFrame::InsertFallbackRow(const char* key) {
  if (RowCount() == 0) return;
  int row = 1;
  while (row < RowCount() && IsFallbackKey(RowKey(row))) ++row;
  InsertRow(row, key, "");
  lstTagConfig_->setCurrentCell(row, 1);
}

void TTagConfigFrame::AddFallbackTag() { InsertFallbackRow(kKeyFallbackTag); }
void TTagConfigFrame::AddFallbackText() { InsertFallbackRow(kKeyFallbackText); }

void TTagConfigFrame::DeleteFallback() {
  const int row = lstTagConfig_->currentRow();
  // Row 0 is the tag name and -1 means no current row; neither can be deleted.
  if (row <= 0 || !IsFallbackKey(RowKey(row))) return;
  lstTagConfig_->removeRow(row);
  // Removing a row raises no itemChanged, so the rebuild has to be started here.
  Rebuild();
}

void TTagConfigFrame::DeleteModifier() {
  const int row = lstTagConfig_->currentRow();
  if (row <= 0 || RowKey(row) != kKeyModifier) return;
  // The parameter rows up to the next modifier go too; left behind, they would join the group
  // above. With modifiers in rows 3 and 6, deleting the first removes rows 5, 4 and 3.
  int end = row + 1;
  while (end < RowCount() && RowKey(end) != kKeyModifier) ++end;
  // Runs from the bottom up, so that a removal does not shift the rows still to be removed.
  for (int r = end - 1; r >= row; --r) lstTagConfig_->removeRow(r);
  Rebuild();
}

void TTagConfigFrame::UpdateGridPopup() {
  const int row = lstTagConfig_->currentRow();
  // The tag row and a missing current row both give an empty key, which disables both entries, in
  // line with the checks in the delete methods.
  const std::string key = row > 0 ? RowKey(row) : std::string();
  mniDeleteModifier_->setEnabled(key == kKeyModifier);
  mniDeleteFallback_->setEnabled(IsFallbackKey(key));
}

}  // namespace zelv
