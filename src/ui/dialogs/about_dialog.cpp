/*
 * Builds the About dialog in code: program name with version, two links and a Close button. The
 * constructor creates and lays out the controls, connects the clicks and restores the window
 * placement, which the destructor saves again. Each link label carries its plain address in the
 * "linkText" property, and in dark mode showEvent rebuilds the visible link from it. A click
 * passes only a site path to OpenWebPage, not the address shown in the label.
 */
#include "ui/dialogs/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/date_utils.h"
#include "core/lang.h"
#include "core/service_url.h"
#include "core/version.h"
#include "ui/base/app_gui_helper.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDesignWidth = 340;

// The link's own colour is set in its text: the style's link colour would win over a palette.
void ShowLinkInTextColour(QLabel* link) {
  // The colour is written into the HTML at the time of the call, so a later palette change shows
  // only after another call. A label without the "linkText" property would end up with an empty
  // link.
  link->setText(QStringLiteral("<a href=\"#\" style=\"color: %1;\">%2</a>")
                    .arg(link->palette().color(QPalette::WindowText).name(),
                         link->property("linkText").toString().toHtmlEscaped()));
}

}  // namespace

std::string TAbout::ProgramNameText(bool portable) {
  return std::string(kProgramName) + " " + VersionToText(kProgramVersion) + (portable ? "p" : "");
}

TAbout::TAbout(QWidget* owner) : QDialog(owner) {
  setObjectName("About");
  setWindowTitle(Tr("About"));
  lblProgramName_ = new QLabel(this);
  lblProgramName_->setObjectName("lblProgramName");
  QFont bold = lblProgramName_->font();
  bold.setBold(true);
  // Scales the label's own font, so a 10 point font gives a 14 point title.
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  lblProgramName_->setFont(bold);
  const QString site = QString::fromStdString(ServiceBaseURL());
  lblWebsiteLink_ = CreateLinkLabel(site, "lblWebsiteLink", this);
  lblWebsiteLink_->setProperty("linkText", site);
  lblForumText_ = new QLabel(Tr("Also check out the forum"), this);
  lblForumText_->setObjectName("lblForumText");
  const QString forum = site + "/forum_show";
  lblForumLink_ = CreateLinkLabel(forum, "lblForumLink", this);
  lblForumLink_->setProperty("linkText", forum);
  btnClose_ = new QPushButton(Tr("Close"), this);
  btnClose_->setObjectName("btnClose");
  btnClose_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(lblProgramName_);
  layout->addSpacing(8);
  layout->addWidget(lblWebsiteLink_);
  layout->addSpacing(8);
  layout->addWidget(lblForumText_);
  layout->addWidget(lblForumLink_);
  layout->addSpacing(12);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(btnClose_);
  layout->addLayout(buttonRow);
  // The layout fixes the dialog at its size hint, so this minimum on the title label is what keeps
  // the dialog from shrinking to its texts.
  lblProgramName_->setMinimumWidth(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth, 96));

  // The handlers ignore the href that linkActivated passes, so the "#" written in dark mode still
  // opens the right page.
  connect(lblWebsiteLink_, &QLabel::linkActivated, this, [this] { lblWebsiteLinkClick(); });
  connect(lblForumLink_, &QLabel::linkActivated, this, [this] { lblForumLinkClick(); });
  // Close is both the default and the cancel button: Escape ends the dialog the same way.
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);

  lblProgramName_->setText(QString::fromStdString(ProgramNameText(Config.IsPortable())));
  TAppGuiHelper::RestoreFormPlacement(this);
}

TAbout::~TAbout() {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (...) {
    // The placement is a convenience; losing it must not end the program.
  }
}

void TAbout::lblWebsiteLinkClick() { TAppGuiHelper::OpenWebPage("/", ""); }
void TAbout::lblForumLinkClick() { TAppGuiHelper::OpenWebPage("/forum_show", ""); }

void TAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as when a minimised window is
  // restored, and need no new link text.
  if (event->spontaneous()) return;
  if (TAppGuiHelper::IsDarkMode()) {
    ShowLinkInTextColour(lblWebsiteLink_);
    ShowLinkInTextColour(lblForumLink_);
  }
}

}  // namespace zelv
