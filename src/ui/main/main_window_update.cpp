// The main window's part of the update check: the notice in the method panel and the help
// menu's "Check for new version...".
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/date_utils.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "integration/update_check.h"
#include "platform/date_time.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/base/window_gate.h"
#include "ui/main/main_window.h"

namespace zelv {

void TZelvMain::BuildUpdateNotice() {
  auto* panel = new QFrame(sidePanels_[spMethods]);
  panel->setObjectName("pnlUpgrade");
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(6, 4, 6, 4);
  auto* text = new QLabel(tr("A new version of Zelvan Studio is available. "), panel);
  text->setObjectName("lblUpgradeText");
  text->setWordWrap(true);
  lblUpgradeNow_ = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(tr("Upgrade now!")), panel);
  lblUpgradeNow_->setObjectName("lblUpgradeNow");
  auto* close = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(tr("close")), panel);
  close->setObjectName("lblUpdateCloseBtn");
  layout->addWidget(text, 1);
  layout->addWidget(lblUpgradeNow_);
  layout->addSpacing(8);
  layout->addWidget(close);
  connect(lblUpgradeNow_, &QLabel::linkActivated, this,
          [this] { Guard([] { TAppGuiHelper::OpenWebPage("/download", "upgrade-now"); }); });
  connect(close, &QLabel::linkActivated, this, [this] { Guard([this] { lblUpdateCloseBtnClick(); }); });
  panel->hide();
  pnlUpgrade_ = panel;
  // At the bottom of the method panel, below its buttons and methods.
  if (auto* methods = qobject_cast<QVBoxLayout*>(sidePanels_[spMethods]->layout())) methods->addWidget(panel);
}

TPathLookUp& TZelvMain::UpdateFileWork() {
  if (!updateFileWork_) updateFileWork_ = new TPathLookUp(this);
  return *updateFileWork_;
}

void TZelvMain::StartUpdateCheck() {
  if (updateController_) return;  // once per window
  updateController_ = std::make_unique<TUpdateController>();
  // The file of the last check is read (and given a client identifier) off the window's thread;
  // the check goes on once the disk has answered. A window gone by then hears nothing.
  auto start = std::make_shared<TUpdateStart>();
  UpdateFileWork().RunOrHere(
      [start, file = GetAppPath(apUpdateFile), now = Now(), enabled = Config.GetCheckForUpdates()] {
        *start = PrepareUpdateCheck(file, now, enabled);
      },
      [this, start] { RunWhenFree(this, "update-start", [this, start] { UpdateCheckPrepared(*start); }); });
}

void TZelvMain::UpdateCheckPrepared(const TUpdateStart& start) {
  if (destroyed_) return;
  updateClientID_ = start.ClientID;
  if (start.Action == TUpdateAction::ShowStored) {
    ShowUpdateNotice(start.StoredNewVersion);
  } else if (start.Action == TUpdateAction::Request) {
    // The worker's connect, handshake and certificate store compete with the first paint for the
    // processor; the window is on screen first.
    if (isVisible() && !painted_)
      updateRequestWaitsForPaint_ = true;
    else
      StartUpdateRequest();
  }
}

void TZelvMain::StartUpdateRequest() {
  updateRequestWaitsForPaint_ = false;
  if (destroyed_ || !updateController_ || updateRequestStarted_) return;
  updateRequestStarted_ = true;
  updateController_->Start(updateClientID_, [this](bool hasUpdate, const std::string& newVersion) {
    RunWhenFree(this, "update", [this, hasUpdate, newVersion] { UpdaterThreadTerminate(hasUpdate, newVersion); });
  });
}

void TZelvMain::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (painted_) return;
  painted_ = true;
  // The window paints before its children: the request starts once this pass is on screen.
  if (updateRequestWaitsForPaint_) QTimer::singleShot(0, this, [this] { Guard([this] { StartUpdateRequest(); }); });
}

void TZelvMain::UpdaterThreadTerminate(bool hasUpdate, const std::string& newVersion) {
  if (destroyed_) return;
  if (hasUpdate) ShowUpdateNotice(newVersion);
  // Recorded off the window's thread; the write goes on when the window goes meanwhile.
  UpdateFileWork().RunOrHere(
      [file = GetAppPath(apUpdateFile), now = Now(), hasUpdate, newVersion] {
        try {
          RecordUpdateResult(file, now, hasUpdate, newVersion);
        } catch (const std::exception& e) {
          // An unwritable data folder: the next start simply checks again.
          std::fprintf(stderr, "zelvan-studio: %s\n", e.what());
        }
      },
      [] {});
}

void TZelvMain::ShowUpdateNotice(const std::string& newVersion) {
  if (!Config.GetCheckForUpdates()) return;
  lblUpgradeNow_->setToolTip(newVersion.empty() ? QString()
                                                : QString::fromStdString(VersionToText(kProgramVersion) + " -> " + newVersion));
  pnlUpgrade_->show();
}

void TZelvMain::mniCheckNewVersionClick() {
  try {
    TUpdater updater;
    updater.ClientID = updateClientID_;
    const bool found = updater.CheckForUpdate();
    if (updater.Cancelled) {
      // The user stopped the wait: nothing to report.
    } else if (!updater.Error.empty()) {
      // Not reaching the service says nothing about new versions.
      ShowErrorBox(this, "Error\n\nCould not check for updates.\n\n" + updater.Error);
    } else if (found) {
      if (AskYesNo(this, FormatText("A new version of Zelvan Studio is available.\n%s -> %s\n\nWould you like to download the new version?",
                                    VersionToText(kProgramVersion), updater.NewVersion)))
        TAppGuiHelper::OpenWebPage("/download", "check-new-version");
    } else {
      ShowInfoBox(this, "There are no new version of Zelvan Studio at this time.");
    }
  } catch (const std::exception&) {
    ShowErrorBox(this, "Error\n\nCould not check for updates.");
  }
}

}  // namespace zelv
