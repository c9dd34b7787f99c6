/*
 * Runs a small modal form over a list of entries, one label and edit for each. Execute drives it:
 * CollectEntries copies the asked items out of the project, ShowValues lets the user edit the
 * copies, and the loop repeats until every counter text parses. Only then is the project written,
 * by walking its tags and counters in the same order as CollectEntries did. That shared order is
 * all that ties an entry to its owner, so the walks must change together.
 */
#include "ui/dialogs/project_values_dialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "batch/batch_project.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// Shared by all dialogs of this class and kept until replaced. While it is empty, ShowValues runs
// the dialog for the user.
TfrmProjectValues::TExecHook gExecHook;

// These are design sizes; BuildRows passes them through ScaleToMainMonitor before they reach a
// widget or a layout.
constexpr int kDesignWidth = 460;
constexpr int kMinLabelWidth = 80;
constexpr int kMaxLabelWidth = 160;
constexpr int kMinClientHeight = 150;
constexpr int kMaxClientHeight = 520;

// A tag named Client gives "<Project Client>:" and a counter of that name gives "<Inc
// Nr:Client>:".
QString LabelText(const TProjectValueEntry& entry) {
  const QString name = QString::fromStdString(entry.Name);
  return entry.Kind == pvkNamedCounter ? "<Inc Nr:" + name + ">:" : "<Project " + name + ">:";
}

}  // namespace

TfrmProjectValues::TfrmProjectValues(QWidget* owner) : QDialog(owner) {
  setObjectName("frmProjectValues");
  setWindowTitle(Tr("Project values"));
  lblDescription_ =
      new QLabel(Tr("Enter the values to use for this project. You can change them later in Project Settings."), this);
  lblDescription_->setObjectName("lblDescription");
  lblDescription_->setWordWrap(true);
  scrollBox_ = new QScrollArea(this);
  scrollBox_->setObjectName("ScrollBox");
  scrollBox_->setWidgetResizable(true);
  scrollBox_->setFrameShape(QFrame::NoFrame);
  scrollBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, QString::fromStdString(Lang(TLangId::txtok)),
                                                     Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblDescription_);
  layout->addWidget(scrollBox_, 1);
  layout->addWidget(buttons.Panel);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmProjectValues::~TfrmProjectValues() = default;

void TfrmProjectValues::BuildRows(const std::string& displayName, const std::vector<TProjectValueEntry>& entries) {
  // An unnamed project has no name to add after the dash.
  if (!displayName.empty()) setWindowTitle(Tr("Project values") + " - " + QString::fromStdString(displayName));

  // The rows go into a panel that is not on screen yet, so the grid lays them out once.
  rowsPanel_ = new QWidget;
  rowsPanel_->setObjectName("pnlRows");
  auto* grid = new QGridLayout(rowsPanel_);
  grid->setContentsMargins(0, 0, 4, 0);
  grid->setColumnStretch(1, 1);
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(font());
  edits_.clear();
  labels_.clear();
  headings_.clear();
  edits_.reserve(entries.size());
  labels_.reserve(entries.size());
  int widest = 0;
  int row = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TProjectValueEntry& entry = entries[i];
    // Entries must come grouped by kind, or a heading would repeat. Kinds 0, 0, 1 give a heading
    // in grid row 0, tags in rows 1 and 2, the spacer in row 3, a second heading in row 4 and the
    // counter in row 5.
    if (i == 0 || entries[i - 1].Kind != entry.Kind) {
      // A little air above every heading but the first.
      if (i > 0) grid->setRowMinimumHeight(row++, 6);
      auto* heading = new QLabel(entry.Kind == pvkNamedCounter ? Tr("Named counters") : Tr("Project tags"), rowsPanel_);
      heading->setObjectName("lblHeading");
      heading->setFont(bold);
      grid->addWidget(heading, row++, 0, 1, 2);
      headings_.push_back(heading);
    }
    const QString caption = LabelText(entry);
    widest = std::max(widest, metrics.horizontalAdvance(caption));
    auto* label = new QLabel(caption, rowsPanel_);
    auto* edit = new QLineEdit(QString::fromStdString(entry.Value), rowsPanel_);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
    labels_.push_back(label);
    edits_.push_back(edit);
  }
  // The empty row after the last entry takes any spare height, so a few entries stay together at
  // the top instead of spreading out.
  grid->setRowStretch(row, 1);
  // A widest caption of 40 gives 80, one of 120 stays 120, and one of 230 gives 160.
  labelWidth_ = std::clamp(widest, kMinLabelWidth, kMaxLabelWidth);
  grid->setColumnMinimumWidth(0, TAppGuiHelper::ScaleToMainMonitor(labelWidth_));
  // The widest label decides the column; longer ones are cut rather than squeezing the edits.
  const int labelWidth = TAppGuiHelper::ScaleToMainMonitor(labelWidth_);
  for (QLabel* label : labels_) label->setMaximumWidth(labelWidth);
  // The scroll area takes ownership of the panel here; until this line it has no parent.
  scrollBox_->setWidget(rowsPanel_);

  // The client is as high as its contents need, within the limits; the rows scroll beyond.
  const int rowsHeight = grid->sizeHint().height();
  QLayout* outer = layout();
  const QMargins margins = outer->contentsMargins();
  const int width = TAppGuiHelper::ScaleToMainMonitor(kDesignWidth) + margins.left() + margins.right();
  // The two spacings are the gaps between the three stacked parts: description, rows and buttons.
  // The description wraps, so its height has to be asked for the width it will really get.
  const int needed = margins.top() + margins.bottom() + 2 * outer->spacing() +
                     lblDescription_->heightForWidth(width - margins.left() - margins.right()) + rowsHeight +
                     btnOK_->parentWidget()->minimumHeight();
  const int height = std::clamp(needed, TAppGuiHelper::ScaleToMainMonitor(kMinClientHeight),
                                TAppGuiHelper::ScaleToMainMonitor(kMaxClientHeight));
  resize(width, height);
}

void TfrmProjectValues::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for instance when the window is restored
  // after being minimized. Arranging and selecting again then would disturb what the user is
  // typing.
  if (event->spontaneous()) return;
  RunShowingErrors(this, [this] {
    TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
    TAppGuiHelper::KeepOnScreen(this);
    if (!edits_.empty()) {
      edits_.front()->setFocus();
      edits_.front()->selectAll();
    }
  });
}

std::vector<TProjectValueEntry> TfrmProjectValues::CollectEntries(const TBatchProject& project) {
  std::vector<TProjectValueEntry> entries;
  for (const auto& tag : project.CustomTags)
    if (tag->Ask) entries.push_back({tag->Name, tag->Value, pvkCustomTag});
  // The counter travels as decimal text so that it can share the edit with tags; Execute parses it
  // back.
  for (const auto& counter : project.NamedCounters)
    if (counter->Ask) entries.push_back({counter->Name, std::to_string(counter->Value), pvkNamedCounter});
  return entries;
}

bool TfrmProjectValues::ShowValues(QWidget* owner, const std::string& displayName,
                                   std::vector<TProjectValueEntry>& entries) {
  if (entries.empty()) return true;
  TfrmProjectValues dialog(owner);
  dialog.BuildRows(displayName, entries);
  const bool ok = gExecHook ? ExecDialog(dialog, [&dialog] { gExecHook(dialog); }) : dialog.exec() == QDialog::Accepted;
  if (!ok) return false;
  // BuildRows pushes exactly one edit for each entry, so index i means the same item in both
  // lists.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].Value = dialog.edits_[i]->text().toStdString();
  return true;
}

bool TfrmProjectValues::Execute(QWidget* owner, TBatchProject& project) {
  std::vector<TProjectValueEntry> entries = CollectEntries(project);
  if (entries.empty()) return true;
  std::vector<int64_t> counterValues;
  // The texts as typed stay in entries, so a rejected round opens the next dialog with them.
  // Cancel in any round returns before the project has been touched.
  for (;;) {
    if (!ShowValues(owner, project.GetDisplayName(), entries)) return false;
    counterValues.clear();
    bool valid = true;
    for (const TProjectValueEntry& entry : entries) {
      if (entry.Kind != pvkNamedCounter) continue;
      int64_t value = 0;
      // Blanks around the number are dropped first. Any result other than Ok rejects the whole
      // round, and the values gathered so far are discarded at the start of the next one.
      if (TryStrToInt64(TrimBlankBytes(entry.Value), value) != TIntParse::Ok) {
        valid = false;
        break;
      }
      counterValues.push_back(value);
    }
    if (valid) break;
    ShowErrorBox(owner, TLang::Translate("The counter value must be a whole number."));
  }
  // Entries were collected in project order, tags first: the same walk puts them back.
  size_t next = 0;
  for (const auto& tag : project.CustomTags)
    if (tag->Ask) tag->Value = entries[next++].Value;
  // counterValues holds counters alone, so it needs an index of its own: with two tags and one
  // counter, the counter is entry 2 but value 0.
  size_t counter = 0;
  for (const auto& named : project.NamedCounters)
    if (named->Ask) named->Value = counterValues[counter++];
  return true;
}

void TfrmProjectValues::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

}  // namespace zelv
