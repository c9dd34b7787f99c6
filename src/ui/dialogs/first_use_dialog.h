// "First use": greets a new user, points to the getting-started page, and asks for the
// language of the program and whether it may check for updates and send usage data.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zelv {

// The languages to choose from as (code, name), sorted by name: every catalogue found, and
// English, the built-in texts, whether a catalogue for it exists or not.
std::vector<std::pair<std::string, std::string>> LanguageChoices();
// The same from a language list ("code=name" entries) found earlier.
std::vector<std::pair<std::string, std::string>> LanguageChoices(const std::vector<std::string>& languages);
// Fills a combo with LanguageChoices (the code as item data) and selects code, else "en".
void FillLanguageCombo(QComboBox* combo, const std::string& code);
void FillLanguageCombo(QComboBox* combo, const std::string& code, const std::vector<std::string>& languages);

class TPathLookUp;

class TfrmFirstUse : public QDialog {
  Q_OBJECT

public:
  explicit TfrmFirstUse(QWidget* owner);

  // The modal run; true when the user ended it with OK. hook acts in place of the user (tests).
  static bool Execute(QWidget* owner, const std::function<void()>& hook = nullptr);

  void btnOKClick();
  void lblHelpGettingStartedClick();
  void lblPrivacyPolicyClick();

  // The chosen language's catalogue is being read; OK ends the dialog once it has been.
  bool Reading() const;

protected:
  void showEvent(QShowEvent* event) override;
  // Closing drops a catalogue still being read.
  void done(int result) override;

private:
  void StoreAndAccept();

  // Reads the chosen catalogue off the window's thread.
  TPathLookUp* catalogueRead_ = nullptr;
  QLabel* lblMessage_ = nullptr;
  QLabel* lblHelpGettingStarted_ = nullptr;
  QComboBox* cbLanguage_ = nullptr;
  QCheckBox* chkCheckForUpdates_ = nullptr;
  QCheckBox* chkUsageStatistics_ = nullptr;
  QLabel* lblPrivacyPolicy_ = nullptr;
  QPushButton* btnOK_ = nullptr;
};

}  // namespace zelv
