#include "ui/batch/errors_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "core/lang.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/batch/batch_result_frame.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// The names are tested again: 400 ms later while automatic testing is on, at once when it is off
// (the timer alone would then never test them).
void TestNamesAgain(TBatchHost& window) {
  if (window.AutoRefresh())
    window.RestartTestTimer();
  else
    window.RunBatch(true);
}

}  // namespace

std::vector<TBlockedTarget> BlockedTargets(const TBatchList& list) {
  std::vector<TBlockedTarget> blocked;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TRenInfo& item = *list.GetItem(i);
    if (item.ErrorCode != stFileExists || !item.Checked) continue;
    blocked.push_back({item.GetNewFileName(), item.IsFile});
  }
  return blocked;
}

std::vector<TTargetEntry> LookUpTargetEntries(const std::vector<TBlockedTarget>& blocked) {
  std::vector<TTargetEntry> entries;
  entries.reserve(blocked.size());
  for (const TBlockedTarget& target : blocked) {
    // A link is acted on as the link itself, never as what it points at.
    TTargetEntry entry = TTargetEntry::None;
    if (platform::PathExists(target.Path))
      entry = platform::IsSymlink(target.Path) || !platform::DirectoryExists(target.Path) ? TTargetEntry::File
                                                                                          : TTargetEntry::Folder;
    entries.push_back(entry);
  }
  return entries;
}

std::unique_ptr<TBatchList> BuildTargetFileItems(const std::vector<TBlockedTarget>& blocked,
                                                 const std::vector<TTargetEntry>& entries) {
  auto targets = std::make_unique<TBatchList>();
  for (size_t at = 0; at < blocked.size(); ++at) {
    // The entry on disk decides what is acted on: a file's new name may be blocked by a folder.
    // An entry of another kind than the blocked item starts unmarked, so that no folder is moved
    // unless asked for.
    const TTargetEntry entry = at < entries.size() ? entries[at] : TTargetEntry::None;
    const bool isFile = entry == TTargetEntry::None ? blocked[at].ItemIsFile : entry == TTargetEntry::File;
    auto target = std::make_unique<TRenInfo>(blocked[at].Path, isFile);
    target->Checked = isFile == blocked[at].ItemIsFile;
    target->OwnerItems = targets.get();
    try {
      targets->Add(std::move(target));
    } catch (const EAlreadyInListException&) {
      // Two items blocked by one file: the file is acted on once.
    } catch (const EInvalidPathException&) {
      // A name that is not valid UTF-8 cannot be acted on safely; the list refuses it.
    }
  }
  return targets;
}

std::unique_ptr<TBatchList> BuildTargetFileItems(const TBatchList& list) {
  const std::vector<TBlockedTarget> blocked = BlockedTargets(list);
  return BuildTargetFileItems(blocked, LookUpTargetEntries(blocked));
}

TErrorsFrame::TErrorsFrame(TBatchHost* owner)
    : QFrame(HostWidgetOf(owner)), owner_(owner), ownerWidget_(HostWidgetOf(owner)) {
  setObjectName("ErrorsFrame");
  setFrameShape(QFrame::StyledPanel);

  lblMessage = new QLabel(Tr("Some of the target files already exist. Choose an action below."), this);
  lblMessage->setObjectName("lblMessage");
  QFont bold = lblMessage->font();
  bold.setBold(true);
  lblMessage->setFont(bold);
  lblApplyAction = new QLabel(Tr("Apply action to existing target files:"), this);
  lblApplyAction->setObjectName("lblApplyAction");
  linkMoveToFolder = CreateLinkLabel(Tr("Move to a folder..."), "linkMoveToFolder", this);
  linkMoveToRecycleBin = CreateLinkLabel(Tr("Move to Trash..."), "linkMoveToRecycleBin", this);
  linkRenameFiles = CreateLinkLabel(Tr("Rename files..."), "linkRenameFiles", this);
  linkNameCollisionRule = CreateLinkLabel(Tr("Name collision rule..."), "linkNameCollisionRule", this);
  linkRefresh = CreateLinkLabel(Tr("Refresh"), "linkRefresh", this);

  auto* firstRow = new QHBoxLayout;
  firstRow->addWidget(lblApplyAction);
  firstRow->addWidget(linkMoveToFolder);
  firstRow->addWidget(linkMoveToRecycleBin);
  firstRow->addStretch(1);
  auto* secondRow = new QHBoxLayout;
  secondRow->addWidget(linkRenameFiles);
  secondRow->addWidget(linkNameCollisionRule);
  secondRow->addWidget(linkRefresh);
  secondRow->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->addWidget(lblMessage);
  layout->addLayout(firstRow);
  layout->addLayout(secondRow);

  if (TAppGuiHelper::IsDarkMode())
    for (QLabel* link : {linkMoveToFolder, linkMoveToRecycleBin, linkRenameFiles, linkNameCollisionRule, linkRefresh})
      PaintLinkWhite(link);

  const auto onClick = [this](QLabel* link, void (TErrorsFrame::*handler)()) {
    connect(link, &QLabel::linkActivated, this, [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); });
  };
  onClick(linkMoveToFolder, &TErrorsFrame::linkMoveToFolderClick);
  onClick(linkMoveToRecycleBin, &TErrorsFrame::linkMoveToRecycleBinClick);
  onClick(linkRenameFiles, &TErrorsFrame::linkRenameFilesClick);
  onClick(linkNameCollisionRule, &TErrorsFrame::linkNameCollisionRuleClick);
  onClick(linkRefresh, &TErrorsFrame::linkRefreshClick);
  lookUp_ = new TPathLookUp(this);
}

TErrorsFrame::~TErrorsFrame() = default;

// What is on disk at the blocked names is asked off the window's thread; the dialog opens once the
// disk has answered, and meanwhile the window stays free. A second click before then asks again,
// and only its answer counts; one that finds the names tested again meanwhile is over.
void TErrorsFrame::RunTargetFilesAction(int32_t mode) {
  TBatchHost* owner = Owner();
  if (!owner || !owner->CurrentList() || !owner->TargetFilesAction()) return;
  std::vector<TBlockedTarget> blocked = BlockedTargets(*owner->CurrentList());
  auto entries = std::make_shared<std::vector<TTargetEntry>>();
  lookUp_->Run([entries, blocked] { *entries = LookUpTargetEntries(blocked); },
               [this, mode, entries, blocked] {
                 RunShowingErrors(this, [&] { OpenTargetFilesAction(mode, blocked, *entries); });
               });
}

void TErrorsFrame::OpenTargetFilesAction(int32_t mode, const std::vector<TBlockedTarget>& blocked,
                                         const std::vector<TTargetEntry>& entries) {
  TBatchHost* owner = Owner();
  if (!owner || !owner->CurrentList() || !owner->TargetFilesAction()) return;
  if (BlockedTargets(*owner->CurrentList()) != blocked) return;
  // The main window keeps the names; hold it across the dialog, which may test names and so
  // free this frame.
  QPointer<QWidget> window = ownerWidget_;
  std::unique_ptr<TBatchList> targets = BuildTargetFileItems(blocked, entries);
  const bool accepted = owner->TargetFilesAction()(mode, *targets);
  targets.reset();
  if (accepted && window) TestNamesAgain(*owner);
}

void TErrorsFrame::linkMoveToFolderClick() { RunTargetFilesAction(tfaMoveToFolder); }

void TErrorsFrame::linkMoveToRecycleBinClick() { RunTargetFilesAction(tfaMoveToRecycleBin); }

void TErrorsFrame::linkRenameFilesClick() { RunTargetFilesAction(tfaRenameFiles); }

void TErrorsFrame::linkNameCollisionRuleClick() {
  if (TBatchHost* owner = Owner()) owner->OpenNameCollisionRule();
}

void TErrorsFrame::linkRefreshClick() {
  if (TBatchHost* owner = Owner()) TestNamesAgain(*owner);
}

}  // namespace zelv
