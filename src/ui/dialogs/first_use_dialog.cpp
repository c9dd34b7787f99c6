/*
 * Lets the user pick a program language and two yes/no settings, and saves them to Config when OK
 * is pressed. The constructor fills the controls from Config after loading the global settings,
 * and locks a box whose value those settings already decide. OK starts a background read of the
 * chosen language; its completion switches the texts, records the code and then stores the rest
 * and closes the dialog. With no language selected, it stores and closes at once. The language
 * list helpers are free functions, so other code can fill a combo the same way.
 */
#include "ui/dialogs/first_use_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/lang.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/path_look_up.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDesignWidth = 420;

}  // namespace

std::vector<std::pair<std::string, std::string>> LanguageChoices() { return LanguageChoices(TLang::GetLanguages()); }

// Each entry is split at its first '=', so "de=Deutsch" gives ("de", "Deutsch") and a later '='
// stays in the name. Entries without '=' or with nothing before it are skipped.
std::vector<std::pair<std::string, std::string>> LanguageChoices(const std::vector<std::string>& languages) {
  std::vector<std::pair<std::string, std::string>> choices;
  bool english = false;
  for (const std::string& entry : languages) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    choices.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    if (choices.back().first == "en") english = true;
  }
  // Only a list that lacks "en" is sorted here, to put the appended English in its place;
  // otherwise the order of the given list is kept. Comparing as QString lets the case folding
  // cover letters outside ASCII too.
  if (!english) {
    choices.emplace_back("en", "English");
    std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
      return QString::fromStdString(a.second).compare(QString::fromStdString(b.second), Qt::CaseInsensitive) < 0;
    });
  }
  return choices;
}

void FillLanguageCombo(QComboBox* combo, const std::string& code) {
  FillLanguageCombo(combo, code, TLang::GetLanguages());
}

void FillLanguageCombo(QComboBox* combo, const std::string& code, const std::vector<std::string>& languages) {
  // Clearing, adding and selecting would each emit index changes; blocking them keeps a refill
  // from looking like a choice by the user.
  const QSignalBlocker blocker(combo);
  combo->clear();
  int selected = -1, english = -1;
  for (const auto& [entryCode, name] : LanguageChoices(languages)) {
    // The count before addItem is the index the new item will get. With "de=Deutsch" and
    // "fr=Français" the combo holds Deutsch, English, Français: code "fr" selects 2, and an
    // unknown code falls back to English at 1.
    if (entryCode == code) selected = combo->count();
    if (entryCode == "en") english = combo->count();
    combo->addItem(QString::fromStdString(name), QString::fromStdString(entryCode));
  }
  combo->setCurrentIndex(selected >= 0 ? selected : english);
}

TfrmFirstUse::TfrmFirstUse(QWidget* owner) : QDialog(owner) {
  setObjectName("frmFirstUse");
  setWindowTitle(Tr("First use"));
  lblMessage_ = new QLabel(
      Tr("If this is your first use of Zelvan Studio you might want to checkout the \"Help getting started\" page "
         "from the user guide. It will quickly help you learn the basic features of the program."),
      this);
  lblMessage_->setObjectName("lblMessage");
  lblMessage_->setWordWrap(true);
  lblHelpGettingStarted_ = CreateLinkLabel(Tr("Help getting started"), "lblHelpGettingStarted", this);
  cbLanguage_ = new QComboBox(this);
  cbLanguage_->setObjectName("cbLanguage");
  chkCheckForUpdates_ = new QCheckBox(Tr("Check for updates at startup"), this);
  chkCheckForUpdates_->setObjectName("chkCheckForUpdates");
  chkUsageStatistics_ = new QCheckBox(Tr("Send anonymous error reports and usage data"), this);
  chkUsageStatistics_->setObjectName("chkUsageStatistics");
  lblPrivacyPolicy_ = CreateLinkLabel(Tr("Privacy policy"), "lblPrivacyPolicy", this);
  btnOK_ = new QPushButton(Tr("OK"), this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  // The dialog takes the size its layout asks for and cannot be resized, so the fixed width given
  // to the wrapping message below largely sets the dialog's width.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(lblMessage_);
  layout->addWidget(lblHelpGettingStarted_);
  layout->addSpacing(12);
  auto* language = new QFormLayout;
  language->addRow(Tr("Language:"), cbLanguage_);
  layout->addLayout(language);
  layout->addSpacing(8);
  layout->addWidget(chkCheckForUpdates_);
  layout->addWidget(chkUsageStatistics_);
  layout->addWidget(lblPrivacyPolicy_);
  layout->addSpacing(12);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(btnOK_);
  layout->addLayout(buttonRow);
  lblMessage_->setFixedWidth(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth, 96));

  // Must come before the checks below, which read fields of GlobalSettings directly.
  Config.GlobalSettings.EnsureLoaded();
  FillLanguageCombo(cbLanguage_, Config.Language);
  chkCheckForUpdates_->setChecked(Config.GetCheckForUpdates());
  // The box can be changed only while the global setting is undecided. StoreAndAccept relies on
  // this enabled state to tell whether there is a choice to save.
  chkCheckForUpdates_->setEnabled(Config.GlobalSettings.CheckForUpdates == tsUnknown);
  // An undecided choice shows checked: the user sees what OK will store.
  chkUsageStatistics_->setChecked(Config.GetProgramAnalytics() != tsFalse);
  chkUsageStatistics_->setEnabled(Config.GlobalSettings.ProgramAnalytics == tsUnknown);

  connect(lblHelpGettingStarted_, &QLabel::linkActivated, this, [this] { lblHelpGettingStartedClick(); });
  connect(lblPrivacyPolicy_, &QLabel::linkActivated, this, [this] { lblPrivacyPolicyClick(); });
  connect(btnOK_, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

bool TfrmFirstUse::Execute(QWidget* owner, const std::function<void()>& hook) {
  TfrmFirstUse dialog(owner);
  return ExecDialog(dialog, hook);
}

void TfrmFirstUse::btnOKClick() {
  // A second OK while the catalogue is read adds nothing.
  if (Reading()) return;
  // An empty combo has index -1 and gives an empty code, which leaves the language as it is and
  // still saves the other settings.
  const std::string code = cbLanguage_->currentIndex() >= 0 ? cbLanguage_->currentData().toString().toStdString() : "";
  if (code.empty()) {
    StoreAndAccept();
    return;
  }
  // The catalogue is found and read off the window's thread, which keeps its turns (and Esc)
  // while the disk takes its time; the texts switch over here once it has been read.
  auto read = std::make_shared<TLanguageRead>();
  const std::string folder = GetAppPath(apLangFolder);
  if (!catalogueRead_) catalogueRead_ = new TPathLookUp(this);
  catalogueRead_->RunOrHere(
      [read, code, folder] {
        try {
          *read = TLang::ReadLanguage(code, folder);
        } catch (...) {
          // A damaged catalogue leaves the English texts; the choice is still kept.
          *read = TLanguageRead{code, platform::IncludeTrailingSlash(folder), nullptr};
        }
      },
      [this, read, code] {
        try {
          TLang::SetLanguage(std::move(*read));
        } catch (...) {
          // As above: the English texts stay.
        }
        // Set only once the read has ended, so pressing OK alone does not yet change the stored
        // language.
        Config.Language = code;
        StoreAndAccept();
      });
}

// The look-up object is first created by an OK with a language selected, so a null pointer means
// that no read was started.
bool TfrmFirstUse::Reading() const { return catalogueRead_ && catalogueRead_->Running(); }

// A disabled box is skipped, so a value decided by the global settings is not copied into the
// user's own. An enabled usage box turns an undecided setting into a definite yes or no.
void TfrmFirstUse::StoreAndAccept() {
  if (chkCheckForUpdates_->isEnabled()) Config.CheckForUpdates = chkCheckForUpdates_->isChecked();
  if (chkUsageStatistics_->isEnabled()) Config.ProgramAnalytics = chkUsageStatistics_->isChecked() ? tsTrue : tsFalse;
  Config.Save();
  accept();
}

// OK, Esc and the window's close button all end up here, so one Cancel covers them. After a
// finished read it is also reached from the completion itself, through accept().
void TfrmFirstUse::done(int result) {
  if (catalogueRead_) catalogueRead_->Cancel();
  QDialog::done(result);
}

void TfrmFirstUse::lblHelpGettingStartedClick() { TAppGuiHelper::OpenUserGuide("gettingstarted", ""); }
void TfrmFirstUse::lblPrivacyPolicyClick() { TAppGuiHelper::OpenWebPage("/privacy", ""); }

void TfrmFirstUse::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as when a minimised window is
  // restored; the links need recolouring only when the program shows the dialog.
  if (event->spontaneous()) return;
  if (TAppGuiHelper::IsDarkMode()) {
    PaintLinkWhite(lblHelpGettingStarted_);
    PaintLinkWhite(lblPrivacyPolicy_);
  }
}

}  // namespace zelv
