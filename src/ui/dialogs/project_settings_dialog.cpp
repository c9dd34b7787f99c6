/*
 * Shows a batch project's settings on six pages and writes them back only after OK. The
 * constructor builds the pages and ReadProject copies the project into the controls; from then on
 * the handlers change just the controls and the data kept in the list rows, so Cancel has nothing
 * to undo. Entries of the three lists are made and changed through TfrmProjectItemEditor. Execute
 * picks the page, runs the dialog and, once it was accepted, calls WriteProject, which gathers the
 * new values first and then replaces the project's, before the tag lists of the owner are
 * refreshed.
 */
#include "ui/dialogs/project_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "methods/method_condition.h"
#include "platform/exception.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/dialogs/project_item_editor.h"
#include "ui/tags/insert_tag_frame.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString LangText(TLangId id) { return QString::fromStdString(Lang(id)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// While set, these take the place of the modal loop in Execute and of the folder dialog in
// DefaultSourcePathClick; an empty function means the real thing runs.
TfrmProjectSettings::TExecHook gExecHook;
TfrmProjectSettings::TFolderChooser gFolderChooser;

constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 460;
constexpr int kMenuWidth = 150;

// These numbers index lists_ and the three button arrays, the name tables in BuildListPage and the
// handler tables in the constructor, so a change of order must be made in each of them.
enum TListKind : int { lkRules = 0, lkCustomTags = 1, lkNamedCounters = 2 };

// What a row keeps: its values as data; the captions are only shown.
constexpr int kRoleFirst = Qt::UserRole;       // the match type, or the name
constexpr int kRoleSecond = Qt::UserRole + 1;  // the pattern, the tag's value or the counter's value
// Set by ShowNamedRow only; rule rows have no such value.
constexpr int kRoleAsk = Qt::UserRole + 2;

// Row values are stored as byte arrays because a QString would not keep bytes that are not valid
// UTF-8: they would be replaced on the way in and the changed text written to the project.
QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromBytes(const QVariant& value) { return value.toByteArray().toStdString(); }

// An edit remembers the exact text it was loaded with: unless the user changed what it shows,
// that text goes back, so a text the control cannot show exactly (line breaks, overlong text)
// survives opening and confirming the dialog.
void LoadText(QLineEdit* edit, const std::string& text) {
  // The order matters: shownText is read back from the edit after it has taken the text. A text of
  // 40000 characters is cut to the edit's default limit of 32767, and comparing with that cut text
  // later shows that the user changed nothing.
  edit->setText(Q(text));
  edit->setProperty("loadedText", Bytes(text));
  edit->setProperty("shownText", edit->text());
}

std::string EditText(const QLineEdit* edit) {
  const QVariant shown = edit->property("shownText");
  // Typing something and then restoring the shown text also counts as unchanged. An edit that
  // never went through LoadText has no shownText and gives simply what it shows.
  if (shown.isValid() && shown.toString() == edit->text()) return FromBytes(edit->property("loadedText"));
  return edit->text().toStdString();
}

QString MatchCaption(uint8_t match) {
  // Indexed by match type, in the same order as the rule box of TfrmProjectItemEditor: 0 is
  // "contains", 4 the regular expression, 6 "length longer". A number from 7 on has no caption
  // here and gets the text of ConditionMatchToStr.
  static const TLangId ids[] = {TLangId::txtcontains,          TLangId::txtstartswith,     TLangId::txtendswith,
                                TLangId::txtequals,            TLangId::txtregularexpression,
                                TLangId::txtlengthshorter,     TLangId::txtlengthlonger};
  return match < std::size(ids) ? LangText(ids[match]) : Q(ConditionMatchToStr(match));
}

QString YesNo(bool value) { return LangText(value ? TLangId::txtyes : TLangId::txtno); }

// Yes is index 0 and No index 1; ReadProject selects by these numbers and WriteProject reads index
// 0 as true.
void FillYesNo(QComboBox* combo) {
  combo->clear();
  combo->addItem(YesNo(true));
  combo->addItem(YesNo(false));
}

// Row texts of the three lists from the values the row keeps.
void ShowRuleRow(QTreeWidgetItem* row, uint8_t match, const std::string& pattern) {
  // Both values hang on column 0, even the pattern shown in column 1, so readers of a row need to
  // look at one column only.
  row->setData(0, kRoleFirst, static_cast<int>(match));
  row->setData(0, kRoleSecond, Bytes(pattern));
  row->setText(0, MatchCaption(match));
  row->setText(1, Q(pattern));
}

void ShowNamedRow(QTreeWidgetItem* row, int which, const std::string& name, const std::string& value, bool ask) {
  row->setData(0, kRoleFirst, Bytes(name));
  row->setData(0, kRoleSecond, Bytes(value));
  row->setData(0, kRoleAsk, ask);
  // The name "Client" is shown as "<Project Client>", a counter "Page" as "<Inc Nr:Page>". The
  // bare name stays in kRoleFirst, and that is what NameTaken and WriteProject read.
  row->setText(0, (which == lkCustomTags ? "<Project " : "<Inc Nr:") + Q(name) + ">");
  row->setText(1, Q(value));
  row->setText(2, YesNo(ask));
}

QTreeWidgetItem* NewRuleRow(uint8_t match, const std::string& pattern) {
  // Made without a parent: the caller must hand the row to a list, which then owns and deletes it.
  auto* row = new QTreeWidgetItem;
  ShowRuleRow(row, match, pattern);
  return row;
}

QTreeWidgetItem* NewNamedRow(int which, const std::string& name, const std::string& value, bool ask) {
  auto* row = new QTreeWidgetItem;
  ShowNamedRow(row, which, name, value, ask);
  return row;
}

// Puts caption and edit into one panel so that CollisionChange can show or hide both with a single
// call. The new edit is handed back through the reference, the panel as the result.
QWidget* LabelledRow(QWidget* parent, const char* name, const QString& caption, QLineEdit*& edit,
                     const char* editName) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption, panel);
  // The three rows have separate layouts, so a common minimum width is what lines up their edits.
  label->setMinimumWidth(90);
  edit = new QLineEdit(panel);
  edit->setObjectName(editName);
  label->setBuddy(edit);
  layout->addWidget(label);
  layout->addWidget(edit, 1);
  return panel;
}

}  // namespace

// Keeps a reference to the project, which must outlive the dialog. The pages have to be built
// before ReadProject, since their builders create the controls and lists it fills.
TfrmProjectSettings::TfrmProjectSettings(QWidget* owner, TBatchProject& project) : QDialog(owner), project_(project) {
  setObjectName("frmProjectSettings");
  setWindowTitle(Tr("Project settings"));
  setProperty("helpKeyword", QStringLiteral("project_settings"));

  lstMenu_ = new QListWidget(this);
  lstMenu_->setObjectName("lstMenu");
  lstMenu_->setFixedWidth(TAppGuiHelper::ScaleToMainMonitor(kMenuWidth));
  lstMenu_->setSpacing(2);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("pcPages");
  // The position of a page here must equal the position of its caption in the menu below, because
  // the menu's row number is used directly as the page index. A page added or moved needs the same
  // change in both places and in the psp constants.
  pages_->addWidget(BuildProjectPage());
  pages_->addWidget(BuildRenamingPage());
  pages_->addWidget(BuildRulePage());
  pages_->addWidget(BuildFilesPage());
  pages_->addWidget(BuildListPage(lkCustomTags, Tr("Project tags can be used as <Project Name>.")));
  pages_->addWidget(BuildListPage(lkNamedCounters, Tr("Named counters can be used as <Inc Nr:Name>.")));
  for (const char* caption : {"Project", "Renaming", "Name collision rule", "Files", "Tags", "Named counters"})
    lstMenu_->addItem(Tr(caption));

  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, LangText(TLangId::txtok), Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  auto* body = new QHBoxLayout;
  body->addWidget(lstMenu_);
  body->addWidget(pages_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons.Panel);
  resize(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth), TAppGuiHelper::ScaleToMainMonitor(kDesignHeight));

  // FormCreate: the first page, the Yes/No combos, the list buttons.
  FillYesNo(cbUseZeroPaddingValue_);
  FillYesNo(cbCheckedAffectsIncNrValue_);
  lstMenu_->setCurrentRow(0);
  pages_->setCurrentIndex(0);
  // Runs before the signals are connected, so ticking boxes and choosing the rule calls no handler
  // here; showEvent calls OverrideChange and CollisionChange once to bring the controls into line.
  ReadProject();
  // Nothing is selected yet and no selection signal has come, so Edit and Remove have to be turned
  // off explicitly.
  UpdateListButtons();
  // Comes after the resize to the design size, which would otherwise undo a restored size.
  TAppGuiHelper::RestoreFormPlacement(this);

  // Wraps a handler for a connection so that it runs inside RunShowingErrors. The member pointer
  // is captured by value, since the connection outlives this constructor.
  const auto guarded = [this](void (TfrmProjectSettings::*handler)()) {
    return [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(lstMenu_, &QListWidget::itemSelectionChanged, this, guarded(&TfrmProjectSettings::lstMenuSelectionChange));
  for (QCheckBox* box : {chkReplaceUnsupportedWith_, chkWordSep_, chkTitleCaseExceptions_, chkUseZeroPadding_,
                         chkCheckedAffectsIncNr_})
    connect(box, &QCheckBox::toggled, this, guarded(&TfrmProjectSettings::OverrideChange));
  connect(cbNameCollisionRule_, &QComboBox::currentIndexChanged, this,
          guarded(&TfrmProjectSettings::CollisionChange));
  connect(btnDefaultSourcePath_, &QToolButton::clicked, this, guarded(&TfrmProjectSettings::DefaultSourcePathClick));
  using THandler = void (TfrmProjectSettings::*)();
  // The three tables follow TListKind, so that index i means the same list for its buttons, its
  // handlers and lists_[i].
  const THandler adds[3] = {&TfrmProjectSettings::FilenameValidationAddClick, &TfrmProjectSettings::CustomTagAddClick,
                            &TfrmProjectSettings::NamedCounterAddClick};
  const THandler edits[3] = {&TfrmProjectSettings::FilenameValidationEditClick,
                             &TfrmProjectSettings::CustomTagEditClick, &TfrmProjectSettings::NamedCounterEditClick};
  const THandler removes[3] = {&TfrmProjectSettings::FilenameValidationDeleteClick,
                               &TfrmProjectSettings::CustomTagDeleteClick,
                               &TfrmProjectSettings::NamedCounterDeleteClick};
  for (int i = 0; i < 3; ++i) {
    connect(addButtons_[i], &QPushButton::clicked, this, guarded(adds[i]));
    connect(editButtons_[i], &QPushButton::clicked, this, guarded(edits[i]));
    connect(removeButtons_[i], &QPushButton::clicked, this, guarded(removes[i]));
    connect(lists_[i], &QTreeWidget::itemSelectionChanged, this, guarded(&TfrmProjectSettings::ListSelectItem));
    // The signal passes the row and the column but not the list, so each connection carries its
    // own list pointer to ListDblClick.
    QTreeWidget* list = lists_[i];
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this, list] { RunShowingErrors(this, [&] { ListDblClick(list); }); });
  }
  connect(btnOK_, &QPushButton::clicked, this, guarded(&TfrmProjectSettings::btnOKClick));
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmProjectSettings::~TfrmProjectSettings() = default;

// ---------------------------------------------------------------------------------------------
// Pages

QWidget* TfrmProjectSettings::BuildProjectPage() {
  // Created without a parent, like the other pages; the stacked widget takes ownership when the
  // constructor adds it.
  auto* page = new QWidget;
  page->setObjectName("tsProject");
  lblTitle_ = new QLabel(Tr("Title:"), page);
  edtTitle_ = new QLineEdit(page);
  edtTitle_->setObjectName("edtTitle");
  lblTitle_->setBuddy(edtTitle_);
  lblFile_ = new QLabel(Tr("File:"), page);
  edtFile_ = new QLineEdit(page);
  edtFile_->setObjectName("edtFile");
  // Shown for information only: WriteProject does not write the file name back.
  edtFile_->setReadOnly(true);
  lblFile_->setBuddy(edtFile_);
  lblNotes_ = new QLabel(Tr("Notes:"), page);
  memNotes_ = new QPlainTextEdit(page);
  memNotes_->setObjectName("memNotes");
  lblNotes_->setBuddy(memNotes_);
  chkAutoSave_ = new QCheckBox(Tr("Autosave project"), page);
  chkAutoSave_->setObjectName("chkAutoSave");
  lblAutoSaveInfo_ = new QLabel(Tr("Save after a batch finishes or settings are confirmed with OK. Test batches and "
                                   "method edits do not auto save."),
                                page);
  lblAutoSaveInfo_->setObjectName("lblAutoSaveInfo");
  lblAutoSaveInfo_->setWordWrap(true);
  lblNoFileInfo_ = new QLabel(Tr("The fields on this page can be changed when the project is saved to a file."), page);
  lblNoFileInfo_->setObjectName("lblNoFileInfo");
  lblNoFileInfo_->setWordWrap(true);
  // Stays hidden until showEvent has seen whether the project has a file name.
  lblNoFileInfo_->setVisible(false);
  auto* grid = new QGridLayout(page);
  grid->addWidget(lblTitle_, 0, 0);
  grid->addWidget(edtTitle_, 0, 1);
  grid->addWidget(lblFile_, 1, 0);
  grid->addWidget(edtFile_, 1, 1);
  grid->addWidget(lblNotes_, 2, 0, Qt::AlignTop);
  grid->addWidget(memNotes_, 2, 1);
  grid->addWidget(chkAutoSave_, 3, 1);
  grid->addWidget(lblAutoSaveInfo_, 4, 1);
  grid->addWidget(lblNoFileInfo_, 5, 1);
  grid->setColumnStretch(1, 1);
  // The notes get the height that is left over; the other rows keep their natural size.
  grid->setRowStretch(2, 1);
  return page;
}

// The four override settings pair a check box, which says whether the project has its own value,
// with the control for that value. OverrideChange enables the control only while its box is
// ticked.
QWidget* TfrmProjectSettings::BuildRenamingPage() {
  auto* page = new QWidget;
  page->setObjectName("tsRenaming");
  chkPairRenaming_ = new QCheckBox(Tr("Pair renaming"), page);
  chkPairRenaming_->setObjectName("chkPairRenaming");
  chkReplaceUnsupportedWith_ = new QCheckBox(Tr("Replace unsupported with:"), page);
  chkReplaceUnsupportedWith_->setObjectName("chkReplaceUnsupportedWith");
  edtReplaceWith_ = new QLineEdit(page);
  edtReplaceWith_->setObjectName("edtReplaceWith");
  edtReplaceWith_->setMaximumWidth(TAppGuiHelper::ScaleToMainMonitor(40));
  chkDisableReplaceWith_ = new QCheckBox(Tr("Don't replace"), page);
  chkDisableReplaceWith_->setObjectName("chkDisableReplaceWith");
  chkWordSep_ = new QCheckBox(Tr("Word separators:"), page);
  chkWordSep_->setObjectName("chkWordSep");
  edtWordSeparator_ = new QLineEdit(page);
  edtWordSeparator_->setObjectName("edtWordSeparator");
  chkTitleCaseExceptions_ = new QCheckBox(Tr("Lower case words for title case:"), page);
  chkTitleCaseExceptions_->setObjectName("chkTitleCaseExceptions");
  edtTitleCaseExceptions_ = new QLineEdit(page);
  edtTitleCaseExceptions_->setObjectName("edtTitleCaseExceptions");
  chkUseZeroPadding_ = new QCheckBox(Tr("Use zero padding in Inc Nr tags"), page);
  chkUseZeroPadding_->setObjectName("chkUseZeroPadding");
  cbUseZeroPaddingValue_ = new QComboBox(page);
  cbUseZeroPaddingValue_->setObjectName("cbUseZeroPaddingValue");
  chkCheckedAffectsIncNr_ = new QCheckBox(Tr("Checked state affects Inc Nr tags"), page);
  chkCheckedAffectsIncNr_->setObjectName("chkCheckedAffectsIncNr");
  cbCheckedAffectsIncNrValue_ = new QComboBox(page);
  cbCheckedAffectsIncNrValue_->setObjectName("cbCheckedAffectsIncNrValue");

  auto* replaceRow = new QHBoxLayout;
  replaceRow->setContentsMargins(0, 0, 0, 0);
  replaceRow->addWidget(edtReplaceWith_);
  replaceRow->addWidget(chkDisableReplaceWith_);
  replaceRow->addStretch(1);
  auto* grid = new QGridLayout(page);
  grid->addWidget(chkPairRenaming_, 0, 0, 1, 2);
  grid->setRowMinimumHeight(1, 8);
  grid->addWidget(chkReplaceUnsupportedWith_, 2, 0);
  grid->addLayout(replaceRow, 2, 1);
  grid->addWidget(chkWordSep_, 3, 0);
  grid->addWidget(edtWordSeparator_, 3, 1);
  grid->addWidget(chkTitleCaseExceptions_, 4, 0);
  grid->addWidget(edtTitleCaseExceptions_, 4, 1);
  grid->addWidget(chkUseZeroPadding_, 5, 0);
  // Aligned left so that the box keeps its natural width instead of filling the stretched column.
  grid->addWidget(cbUseZeroPaddingValue_, 5, 1, Qt::AlignLeft);
  grid->addWidget(chkCheckedAffectsIncNr_, 6, 0);
  grid->addWidget(cbCheckedAffectsIncNrValue_, 6, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(7, 1);
  return page;
}

// Only builds the controls: ReadProject fills the box with the captions of the rule manager, and
// CollisionChange shows those of the three panels which the chosen rule uses.
QWidget* TfrmProjectSettings::BuildRulePage() {
  auto* page = new QWidget;
  page->setObjectName("tsNameCollisionRule");
  auto* label = new QLabel(Tr("Name Collision Rule:"), page);
  cbNameCollisionRule_ = new QComboBox(page);
  cbNameCollisionRule_->setObjectName("cbNameCollisionRule");
  label->setBuddy(cbNameCollisionRule_);
  pnlSeparator_ = LabelledRow(page, "pnlSeparator", Tr("Separator:"), edtNameCollisionSeparator_,
                              "edtNameCollisionSeparator");
  pnlPattern_ = LabelledRow(page, "pnlPattern", Tr("Pattern:"), edtNameCollisionPattern_, "edtNameCollisionPattern");
  pnlStart_ = LabelledRow(page, "pnlStart", Tr("Start:"), edtNameCollisionStart_, "edtNameCollisionStart");
  auto* top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(cbNameCollisionRule_, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(pnlSeparator_);
  layout->addWidget(pnlPattern_);
  layout->addWidget(pnlStart_);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmProjectSettings::BuildFilesPage() {
  auto* page = new QWidget;
  page->setObjectName("tsFiles");
  auto* label = new QLabel(Tr("Default source path:"), page);
  edtDefaultSourcePath_ = new QLineEdit(page);
  edtDefaultSourcePath_->setObjectName("edtDefaultSourcePath");
  label->setBuddy(edtDefaultSourcePath_);
  btnDefaultSourcePath_ = new QToolButton(page);
  btnDefaultSourcePath_->setObjectName("btnDefaultSourcePath");
  btnDefaultSourcePath_->setText(QStringLiteral("..."));
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(edtDefaultSourcePath_, 1);
  pathRow->addWidget(btnDefaultSourcePath_);

  lblFilenameValidation_ = new QLabel(Tr("Filename validation"), page);
  lblFilenameValidation_->setObjectName("lblFilenameValidation");
  // The same builder that makes whole pages is used here for a panel inside a page; the empty help
  // text leaves out the label. The pointer is the panel, the list itself goes into
  // lists_[lkRules].
  QWidget* list = BuildListPage(lkRules, QString());
  chkStoreColumns_ = new QCheckBox(Tr("Store active columns in project"), page);
  chkStoreColumns_->setObjectName("chkStoreColumns");

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(label);
  layout->addLayout(pathRow);
  layout->addSpacing(8);
  layout->addWidget(lblFilenameValidation_);
  layout->addWidget(list, 1);
  layout->addWidget(chkStoreColumns_);
  return page;
}

// A list with its Add, Edit and Remove buttons on the right, and a help text below when given.
QWidget* TfrmProjectSettings::BuildListPage(int which, const QString& help) {
  // Also records the list and its buttons in the member arrays under which, so it must have run
  // for each kind before ReadLists or UpdateListButtons is called.
  static const char* const kPageNames[3] = {"pnlFilenameValidation", "tsCustomTags", "tsNamedCounters"};
  static const char* const kListNames[3] = {"lvFilenameValidation", "lvCustomTags", "lvNamedCounters"};
  static const char* const kButtonPrefixes[3] = {"FilenameValidation", "CustomTag", "NamedCounter"};
  auto* page = new QWidget;
  page->setObjectName(kPageNames[which]);
  auto* list = new QTreeWidget(page);
  list->setObjectName(kListNames[which]);
  list->setRootIsDecorated(false);
  // Spares Qt from measuring each row, which counts when a list is long.
  list->setUniformRowHeights(true);
  // The handlers work on one current row, so a selection of several would have no meaning for
  // them.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setAllColumnsShowFocus(true);
  if (which == lkRules) {
    list->setHeaderLabels({Tr("Rule"), Tr("Pattern")});
    list->setColumnWidth(0, TAppGuiHelper::ScaleToMainMonitor(150));
  } else {
    list->setHeaderLabels({Tr("Name"), which == lkCustomTags ? Tr("Value") : Tr("Next value"), Tr("Ask")});
    // The value takes what the name and the short Ask column leave.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list->setColumnWidth(0, TAppGuiHelper::ScaleToMainMonitor(170));
    list->setColumnWidth(2, TAppGuiHelper::ScaleToMainMonitor(60));
  }
  lists_[which] = list;
  auto* buttons = new QVBoxLayout;
  const QString prefix = kButtonPrefixes[which];
  addButtons_[which] = new QPushButton(Tr("Add..."), page);
  addButtons_[which]->setObjectName("btn" + prefix + "Add");
  editButtons_[which] = new QPushButton(Tr("Edit..."), page);
  editButtons_[which]->setObjectName("btn" + prefix + "Edit");
  removeButtons_[which] = new QPushButton(Tr("Remove"), page);
  removeButtons_[which]->setObjectName("btn" + prefix + "Remove");
  for (QPushButton* button : {addButtons_[which], editButtons_[which], removeButtons_[which]}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // Add or Remove instead of OK.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(list, 1);
  row->addLayout(buttons);
  auto* layout = new QVBoxLayout(page);
  // The rules sit inside the Files page, whose own margins already apply; a second set would
  // indent the list.
  if (which == lkRules) layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(row, 1);
  if (!help.isEmpty()) {
    auto* label = new QLabel(help, page);
    label->setObjectName("lblHelp");
    // The help texts contain parts such as "<Project Name>", which automatic detection could take
    // for markup and not show.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  return page;
}

// ---------------------------------------------------------------------------------------------
// Reading the project

void TfrmProjectSettings::ReadProject() {
  // The ticks come from the override flags, the values from the project's getters, so a value is
  // shown even where its override is off. Edits are filled through LoadText, which lets EditText
  // return an untouched text byte for byte.
  const TBatchProject& p = project_;
  LoadText(edtFile_, p.FileName);
  LoadText(edtTitle_, p.Title);
  memNotes_->setPlainText(Q(p.Notes));
  chkAutoSave_->setChecked(p.AutoSave);
  chkPairRenaming_->setChecked(p.PairRename);
  chkStoreColumns_->setChecked(p.HasColumns);

  const TProjectSettingsOverrides& o = p.Overrides;
  chkReplaceUnsupportedWith_->setChecked(o.ReplaceCharOverride);
  // Loaded while the edit still has its wide default limit; the limit set next is taken from the
  // text actually shown. Stored "_" or an empty text gives a limit of 1, stored "ab" gives 2, and
  // a single emoji also gives 2 because QString counts UTF-16 units.
  LoadText(edtReplaceWith_, p.GetReplaceChar());
  // One character; a longer stored text is still shown whole, so that it is not cut unseen.
  edtReplaceWith_->setMaxLength(std::max<int>(1, static_cast<int>(edtReplaceWith_->text().size())));
  chkDisableReplaceWith_->setChecked(p.GetReplaceCharDisabled());
  chkWordSep_->setChecked(o.WordSeparatorsOverride);
  LoadText(edtWordSeparator_, p.GetWordSeparators());
  chkTitleCaseExceptions_->setChecked(o.TitleCaseExceptionsOverride);
  LoadText(edtTitleCaseExceptions_, p.GetTitleCaseExceptionsText());
  chkUseZeroPadding_->setChecked(o.IncNrZeroPaddingOverride);
  cbUseZeroPaddingValue_->setCurrentIndex(p.GetIncNrZeroPadding() ? 0 : 1);
  chkCheckedAffectsIncNr_->setChecked(o.IncNrSkipUncheckedOverride);
  cbCheckedAffectsIncNrValue_->setCurrentIndex(p.GetIncNrSkipUnchecked() ? 0 : 1);

  {
    // An empty box makes the first item added to it current and signals this; the blocker keeps
    // that quiet until the project's own rule is selected.
    const QSignalBlocker blocker(cbNameCollisionRule_);
    cbNameCollisionRule_->clear();
    for (const std::string& caption : p.RuleManager->GetCaptions()) cbNameCollisionRule_->addItem(Q(caption));
    // The row is the rule's index in the rule manager, and CollisionChange and WriteProject hand
    // it back as such. A negative index selects the first rule.
    cbNameCollisionRule_->setCurrentIndex(std::max(0, p.RuleManager->IndexOfRule(&p.NameCollisionRule())));
  }
  // The three values are loaded whichever rule is chosen; those it does not use are merely hidden.
  const TNameCollisionRule& rule = p.NameCollisionRule();
  LoadText(edtNameCollisionSeparator_, rule.Separator);
  LoadText(edtNameCollisionPattern_, rule.Pattern);
  LoadText(edtNameCollisionStart_, rule.StartValue);
  ReadLists();
}

void TfrmProjectSettings::ReadLists() {
  LoadText(edtDefaultSourcePath_, project_.DefaultSourcePath);
  // Rows are made first and handed over at once: one insertion per list, however long.
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(project_.ValidationRules.size()));
  for (const TFilenameValidationRule& rule : project_.ValidationRules)
    rows.append(NewRuleRow(rule.Match, rule.Pattern));
  lists_[lkRules]->clear();
  lists_[lkRules]->addTopLevelItems(rows);
  // Empties only the list of pointers: the rows themselves now belong to the tree.
  rows.clear();
  for (const auto& tag : project_.CustomTags) rows.append(NewNamedRow(lkCustomTags, tag->Name, tag->Value, tag->Ask));
  lists_[lkCustomTags]->clear();
  lists_[lkCustomTags]->addTopLevelItems(rows);
  rows.clear();
  // The counter's Value is turned into decimal text, the form in which the item editor takes and
  // returns it; RunningValue is not shown.
  for (const auto& counter : project_.NamedCounters)
    rows.append(NewNamedRow(lkNamedCounters, counter->Name, std::to_string(counter->Value), counter->Ask));
  lists_[lkNamedCounters]->clear();
  lists_[lkNamedCounters]->addTopLevelItems(rows);
}

// ---------------------------------------------------------------------------------------------
// Showing

void TfrmProjectSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Events sent by the window system, as when a minimized window is restored, must not run the
  // setup again.
  if (event->spontaneous()) return;
  RunShowingErrors(this, [this] {
    TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
    TAppGuiHelper::KeepOnScreen(this);
    // The project page's fields belong to a project file.
    const bool named = !project_.FileName.empty();
    for (QWidget* control : std::initializer_list<QWidget*>{lblTitle_, edtTitle_, lblFile_, edtFile_, lblNotes_,
                                                            memNotes_, chkAutoSave_, lblAutoSaveInfo_})
      control->setEnabled(named);
    // A project without a file name has these fields disabled, and one of the two info labels
    // explains which case applies: exactly one of them is visible.
    memNotes_->setReadOnly(!named);
    lblAutoSaveInfo_->setVisible(named);
    lblNoFileInfo_->setVisible(!named);
    // The first calls of both: ReadProject set the boxes before anything was connected, so until
    // here the controls do not yet follow their ticks and the chosen rule.
    OverrideChange();
    CollisionChange();
  });
}

// A resize before the window is visible, such as the one in the constructor, leaves the buttons
// alone; showEvent arranges them then.
void TfrmProjectSettings::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The buttons keep to the right edge however the window is sized.
  if (isVisible()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

void TfrmProjectSettings::keyPressEvent(QKeyEvent* event) {
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

// QDialog's accept and reject both end here, so the placement is stored after OK, Cancel and
// Escape alike. It is saved first, while the window is still open.
void TfrmProjectSettings::done(int result) {
  RunShowingErrors(this, [this] { TAppGuiHelper::SaveFormPlacement(this); });
  QDialog::done(result);
}

int TfrmProjectSettings::CurrentPage() const { return pages_->currentIndex(); }

void TfrmProjectSettings::SelectPage(int index) {
  // Callers may pass any number, for instance the one kept in the configuration: -3 becomes the
  // first page, a number too large the last.
  index = std::clamp(index, 0, pspPageCount - 1);
  // Menu and page are both set, so the result does not rest on the menu's selection signal
  // arriving.
  lstMenu_->setCurrentRow(index);
  pages_->setCurrentIndex(index);
}

void TfrmProjectSettings::lstMenuSelectionChange() {
  const int row = lstMenu_->currentRow();
  // With no current row the index is -1, and the page shown simply stays.
  if (row >= 0 && row < pages_->count()) pages_->setCurrentIndex(row);
}

// Changes only what is enabled, never the contents: a box ticked off and on again still has its
// value beside it. WriteProject looks at the same ticks to decide which values to take.
void TfrmProjectSettings::OverrideChange() {
  const bool replace = chkReplaceUnsupportedWith_->isChecked();
  edtReplaceWith_->setEnabled(replace);
  chkDisableReplaceWith_->setEnabled(replace);
  edtWordSeparator_->setEnabled(chkWordSep_->isChecked());
  edtTitleCaseExceptions_->setEnabled(chkTitleCaseExceptions_->isChecked());
  cbUseZeroPaddingValue_->setEnabled(chkUseZeroPadding_->isChecked());
  cbCheckedAffectsIncNrValue_->setEnabled(chkCheckedAffectsIncNr_->isChecked());
}

void TfrmProjectSettings::CollisionChange() {
  const int row = cbNameCollisionRule_->currentIndex();
  // The box has no current item when the rule manager offers no captions; there is no rule to ask
  // for then.
  if (row < 0) return;
  const std::string& id = project_.RuleManager->GetRuleInfo(row).Id;
  // For example, "append_number" shows separator and start, "append_pattern" separator and
  // pattern, "newname" the pattern alone, and "fail" or "ignore" nothing. An id not named in these
  // lines gets just the separator. What a hidden edit holds is still written to the new rule.
  pnlSeparator_->setVisible(id != "fail" && id != "ignore" && id != "newname");
  pnlPattern_->setVisible(id == "append_pattern" || id == "newname");
  pnlStart_->setVisible(id == "append_number" || id == "append_character");
}

// ---------------------------------------------------------------------------------------------
// The lists

void TfrmProjectSettings::UpdateListButtons() {
  for (int i = 0; i < 3; ++i) {
    const bool selected = !lists_[i]->selectedItems().isEmpty();
    editButtons_[i]->setEnabled(selected);
    removeButtons_[i]->setEnabled(selected);
  }
}

void TfrmProjectSettings::ListSelectItem() { UpdateListButtons(); }

void TfrmProjectSettings::ListDblClick(QTreeWidget* list) {
  if (list == lists_[lkRules])
    FilenameValidationEditClick();
  else if (list == lists_[lkCustomTags])
    CustomTagEditClick();
  else if (list == lists_[lkNamedCounters])
    NamedCounterEditClick();
}

// Makes the row both current and the only selected one, which is what the Edit and Remove handlers
// require. The row must already be in the list, as a new one is selected only after it was added.
void TfrmProjectSettings::SelectRow(QTreeWidget* list, QTreeWidgetItem* row) {
  list->setCurrentItem(row);
  list->clearSelection();
  row->setSelected(true);
  list->scrollToItem(row);
  UpdateListButtons();
}

bool TfrmProjectSettings::NameTaken(QTreeWidget* list, const std::string& name, const QTreeWidgetItem* except) const {
  // The comparison the project's lookups use, so that no two entries answer to one tag.
  const int count = list->topLevelItemCount();
  // The row being edited is passed as except, so that it may keep its name or change only its
  // case; for a new entry it is null and each row is compared. "client" clashes with an existing
  // "Client".
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* row = list->topLevelItem(i);
    if (row != except && CompareTextIgnoringCase(FromBytes(row->data(0, kRoleFirst)), name) == 0) return true;
  }
  return false;
}

void TfrmProjectSettings::AddOrEditRule(QTreeWidgetItem* row) {
  // A null row means a new entry, which starts as "contains" with an empty pattern. The copies are
  // changed by the editor only after OK, so leaving on Cancel needs no restoring.
  uint8_t match = row ? static_cast<uint8_t>(row->data(0, kRoleFirst).toInt()) : uint8_t{cmContains};
  std::string pattern = row ? FromBytes(row->data(0, kRoleSecond)) : std::string();
  if (!TfrmProjectItemEditor::ExecuteRule(this, lblFilenameValidation_->text().toStdString(), match, pattern)) return;
  QTreeWidget* list = lists_[lkRules];
  if (row) {
    // An edited row is rewritten where it stands and keeps its place; a new one goes to the end.
    // WriteProject stores the entries in this order.
    ShowRuleRow(row, match, pattern);
  } else {
    row = NewRuleRow(match, pattern);
    list->addTopLevelItem(row);
  }
  SelectRow(list, row);
}

void TfrmProjectSettings::AddOrEditNamed(int which, QTreeWidgetItem* row) {
  const bool counter = which == lkNamedCounters;
  std::string name = row ? FromBytes(row->data(0, kRoleFirst)) : std::string();
  // A new counter is offered with the value 1, a new tag with an empty one.
  std::string value = row ? FromBytes(row->data(0, kRoleSecond)) : std::string(counter ? "1" : "");
  bool ask = row ? row->data(0, kRoleAsk).toBool() : false;
  // The editor's title is the translated caption of the page in the menu, which works because the
  // page constants are also the menu's row numbers.
  const QString caption = lstMenu_->item(counter ? pspNamedCounters : pspCustomTags)->text();
  if (!TfrmProjectItemEditor::ExecuteNamed(this, caption.toStdString(), counter, name, value, ask)) return;
  QTreeWidget* list = lists_[which];
  // Checked only now because the editor does not know the other entries. It has closed by this
  // time; after the message the list is as it was before.
  if (NameTaken(list, name, row)) {
    ShowErrorBox(this, TLang::Translate("A value with that name already exists"));
    return;
  }
  if (counter) {
    // The editor let only whole numbers through; the row keeps the number as the project will.
    int64_t number = 0;
    // Writes the number in its plain form, so "007" is kept and shown as "7", just as ReadLists
    // would show it the next time.
    if (TryStrToInt64(value, number) == TIntParse::Ok) value = std::to_string(number);
  }
  if (row) {
    ShowNamedRow(row, which, name, value, ask);
  } else {
    row = NewNamedRow(which, name, value, ask);
    list->addTopLevelItem(row);
  }
  SelectRow(list, row);
}

void TfrmProjectSettings::FilenameValidationAddClick() { AddOrEditRule(nullptr); }

void TfrmProjectSettings::FilenameValidationEditClick() {
  // A row can be current without being selected, and Edit is disabled then. Both are tested here
  // so that a direct call follows the same rule; the other two lists do likewise.
  if (QTreeWidgetItem* row = lists_[lkRules]->currentItem(); row && row->isSelected()) AddOrEditRule(row);
}

void TfrmProjectSettings::CustomTagAddClick() { AddOrEditNamed(lkCustomTags, nullptr); }

void TfrmProjectSettings::CustomTagEditClick() {
  if (QTreeWidgetItem* row = lists_[lkCustomTags]->currentItem(); row && row->isSelected())
    AddOrEditNamed(lkCustomTags, row);
}

void TfrmProjectSettings::NamedCounterAddClick() { AddOrEditNamed(lkNamedCounters, nullptr); }

void TfrmProjectSettings::NamedCounterEditClick() {
  if (QTreeWidgetItem* row = lists_[lkNamedCounters]->currentItem(); row && row->isSelected())
    AddOrEditNamed(lkNamedCounters, row);
}

namespace {

// Takes the selected row out of the list (the row that takes its place is selected then, so that
// Remove goes on from there). updateButtons sets the list's buttons afterwards; when Remove had
// the keyboard and goes off (no row left), the keyboard's place goes to Add, not to whatever
// control was made after Remove.
void RemoveSelectedRow(QTreeWidget* list, QPushButton* remove, QPushButton* add,
                       const std::function<void()>& updateButtons) {
  QTreeWidgetItem* row = list->currentItem();
  // Must be read before the removal: once Remove is disabled below, the focus has left it. The
  // window's own focus widget is asked, which is known even while another window is active.
  const bool keyboardOnRemove = remove->window()->focusWidget() == remove;
  // Taking the item out passes its ownership to this function, hence the delete. With nothing
  // selected the list is unchanged and just the buttons are refreshed.
  if (row && row->isSelected()) delete list->takeTopLevelItem(list->indexOfTopLevelItem(row));
  updateButtons();
  // Relies on updateButtons having run, since that call decides whether Remove is still enabled.
  if (keyboardOnRemove && !remove->isEnabled()) add->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void TfrmProjectSettings::FilenameValidationDeleteClick() {
  RemoveSelectedRow(lists_[lkRules], removeButtons_[lkRules], addButtons_[lkRules], [this] { UpdateListButtons(); });
}

void TfrmProjectSettings::CustomTagDeleteClick() {
  RemoveSelectedRow(lists_[lkCustomTags], removeButtons_[lkCustomTags], addButtons_[lkCustomTags],
                    [this] { UpdateListButtons(); });
}

void TfrmProjectSettings::NamedCounterDeleteClick() {
  RemoveSelectedRow(lists_[lkNamedCounters], removeButtons_[lkNamedCounters], addButtons_[lkNamedCounters],
                    [this] { UpdateListButtons(); });
}

void TfrmProjectSettings::DefaultSourcePathClick() {
  const std::string start = edtDefaultSourcePath_->text().toStdString();
  const std::string folder =
      gFolderChooser ? gFolderChooser(start) : TAddDir::SelectExistingFolder(start, this);
  // An empty result leaves the path as it is. The folder is set with setText and not LoadText, so
  // EditText sees it as a change by the user and returns it.
  if (!folder.empty()) edtDefaultSourcePath_->setText(Q(folder));
}

// ---------------------------------------------------------------------------------------------
// OK

std::string TfrmProjectSettings::Validate() const {
  // Tested only while the override is on, because WriteProject ignores the separators otherwise.
  // It reads them through EditText, so the text checked is the very one that would be written.
  if (chkWordSep_->isChecked()) {
    for (const char c : EditText(edtWordSeparator_)) {
      // The limits are meant for byte values from 0 to 255, whatever sign char has on the
      // platform. " -_" passes, while "ä" is the UTF-8 pair 195, 164 and is refused at its first
      // byte.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 1 || byte > 127) return TLang::Translate("Word separator list has invalid characters");
    }
  }
  return {};
}

void TfrmProjectSettings::btnOKClick() {
  const std::string message = Validate();
  if (!message.empty()) {
    // The dialog stays with every entry and the page as they are.
    ShowErrorBox(this, message);
    return;
  }
  // Only closes the dialog; the project is still untouched and is written by Execute afterwards.
  accept();
}

// Works in two steps, gathering and then replacing. If a value does not convert or memory runs out
// while the new entries are made, the exception leaves the project as it was, so new work that can
// fail belongs in the first step.
void TfrmProjectSettings::WriteProject() {
  TBatchProject& p = project_;
  // Everything new is made first; only then is anything of the project replaced.
  const int row = std::max(0, cbNameCollisionRule_->currentIndex());
  // A new rule object is made on each OK, even when the choice is the same, and filled with the
  // three edits. No current item counts as row 0.
  std::unique_ptr<TNameCollisionRule> rule = p.RuleManager->CreateRule(row);
  rule->Separator = EditText(edtNameCollisionSeparator_);
  rule->Pattern = EditText(edtNameCollisionPattern_);
  rule->StartValue = EditText(edtNameCollisionStart_);

  std::vector<TFilenameValidationRule> rules;
  const QTreeWidget* ruleList = lists_[lkRules];
  rules.reserve(static_cast<size_t>(ruleList->topLevelItemCount()));
  for (int i = 0; i < ruleList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ruleList->topLevelItem(i);
    rules.push_back({static_cast<uint8_t>(item->data(0, kRoleFirst).toInt()), FromBytes(item->data(0, kRoleSecond))});
  }
  std::vector<std::unique_ptr<TBatchProjectCustomTag>> tags;
  const QTreeWidget* tagList = lists_[lkCustomTags];
  tags.reserve(static_cast<size_t>(tagList->topLevelItemCount()));
  for (int i = 0; i < tagList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tagList->topLevelItem(i);
    auto tag = std::make_unique<TBatchProjectCustomTag>();
    tag->Name = FromBytes(item->data(0, kRoleFirst));
    tag->Value = FromBytes(item->data(0, kRoleSecond));
    tag->Ask = item->data(0, kRoleAsk).toBool();
    tags.push_back(std::move(tag));
  }
  std::vector<std::unique_ptr<TBatchProjectNamedCounter>> counters;
  const QTreeWidget* counterList = lists_[lkNamedCounters];
  counters.reserve(static_cast<size_t>(counterList->topLevelItemCount()));
  for (int i = 0; i < counterList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = counterList->topLevelItem(i);
    auto counter = std::make_unique<TBatchProjectNamedCounter>();
    counter->Name = FromBytes(item->data(0, kRoleFirst));
    const std::string value = FromBytes(item->data(0, kRoleSecond));
    // Rows get their numbers from ReadLists or AddOrEditNamed in plain decimal form, so the
    // exception is a last guard; it comes before anything was replaced.
    if (TryStrToInt64(TrimBlankBytes(value), counter->Value) != TIntParse::Ok)
      throw EConvertError("'" + value + "' is not a valid integer value");
    // The counters are new objects, so the running value starts again from Value: one that had run
    // from 5 to 12 continues at 5 after OK.
    counter->RunningValue = counter->Value;
    counter->Ask = item->data(0, kRoleAsk).toBool();
    counters.push_back(std::move(counter));
  }
  // Starts from the project's present overrides and not from an empty set, which is what lets a
  // value survive while its override is off.
  TProjectSettingsOverrides overrides = p.Overrides;
  overrides.ReplaceCharOverride = chkReplaceUnsupportedWith_->isChecked();
  overrides.WordSeparatorsOverride = chkWordSep_->isChecked();
  overrides.TitleCaseExceptionsOverride = chkTitleCaseExceptions_->isChecked();
  overrides.IncNrZeroPaddingOverride = chkUseZeroPadding_->isChecked();
  overrides.IncNrSkipUncheckedOverride = chkCheckedAffectsIncNr_->isChecked();
  // A value is taken only while its override is on; one turned off keeps its earlier value.
  if (overrides.ReplaceCharOverride) {
    overrides.ReplaceChar = EditText(edtReplaceWith_);
    overrides.ReplaceCharDisabled = chkDisableReplaceWith_->isChecked();
  }
  // Untick the separators after changing them from "-" to "_" and the project keeps "-", with the
  // override off.
  if (overrides.WordSeparatorsOverride) overrides.WordSeparators = EditText(edtWordSeparator_);
  if (overrides.TitleCaseExceptionsOverride) overrides.TitleCaseExceptions = EditText(edtTitleCaseExceptions_);
  if (overrides.IncNrZeroPaddingOverride) overrides.IncNrZeroPadding = cbUseZeroPaddingValue_->currentIndex() == 0;
  if (overrides.IncNrSkipUncheckedOverride)
    overrides.IncNrSkipUnchecked = cbCheckedAffectsIncNrValue_->currentIndex() == 0;
  const std::string title = EditText(edtTitle_);
  // When the box still shows the project's notes, the stored string itself is used, sparing it the
  // way through QString, which would not keep invalid UTF-8.
  const std::string notes = memNotes_->toPlainText() == Q(p.Notes) ? p.Notes : memNotes_->toPlainText().toStdString();
  const std::string sourcePath = EditText(edtDefaultSourcePath_);

  // From here on nothing throws.
  p.SetNameCollisionRule(std::move(rule));
  p.Title = title;
  p.Notes = notes;
  p.AutoSave = chkAutoSave_->isChecked();
  p.PairRename = chkPairRenaming_->isChecked();
  p.HasColumns = chkStoreColumns_->isChecked();
  p.Overrides = std::move(overrides);
  p.DefaultSourcePath = sourcePath;
  p.ClearValidationRules();
  p.ValidationRules = std::move(rules);
  p.ClearCustomTags();
  // Ownership of the new tags passes to the project. They are new objects even if nothing was
  // edited, so a pointer kept to an earlier tag or counter must not be used after this.
  p.CustomTags = std::move(tags);
  p.ClearNamedCounters();
  p.NamedCounters = std::move(counters);
}

// ---------------------------------------------------------------------------------------------
// Execute

bool TfrmProjectSettings::Execute(QWidget* owner, TBatchProject& project, int page) {
  // page counts from 1: 3 opens index 2, the name collision rule. Zero or less stands for no page
  // and opens the one remembered in the configuration.
  TfrmProjectSettings dialog(owner, project);
  if (page >= 1)
    dialog.SelectPage(std::min(page, static_cast<int>(pspPageCount)) - 1);
  else
    dialog.SelectPage(Config.ProjectSettingsPage);
  const bool ok = gExecHook ? ExecDialog(dialog, [&dialog] { gExecHook(dialog); })
                            : dialog.exec() == QDialog::Accepted;
  // Only the dialog opened without a page remembers where it was left, after OK and Cancel.
  if (page < 1) Config.ProjectSettingsPage = dialog.CurrentPage();
  // Up to here the project has not been changed, so Cancel only has to return.
  if (!ok) return false;
  // The project must hold the new tags and counters before the tag lists are updated. An exception
  // from the write goes on to the caller and skips that update.
  dialog.WriteProject();
  TInsertTag::UpdateProjectTagLists(owner);
  return true;
}

void TfrmProjectSettings::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TfrmProjectSettings::SetFolderChooserForTesting(TFolderChooser chooser) { gFolderChooser = std::move(chooser); }

}  // namespace zelv
