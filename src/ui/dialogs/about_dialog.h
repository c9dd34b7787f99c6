// "About": the program's name and version and the links to the maker's web site and forum.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace zelv {

class TAbout : public QDialog {
  Q_OBJECT

public:
  explicit TAbout(QWidget* owner);
  ~TAbout() override;

  // "Zelvan Studio 4.26", with "p" appended for a program that keeps its data beside itself.
  static std::string ProgramNameText(bool portable);

  void lblWebsiteLinkClick();
  void lblForumLinkClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLabel* lblProgramName_ = nullptr;
  QLabel* lblWebsiteLink_ = nullptr;
  QLabel* lblForumText_ = nullptr;
  QLabel* lblForumLink_ = nullptr;
  QPushButton* btnClose_ = nullptr;
};

}  // namespace zelv
