// The program's dialog for picking a file to open or a name to save to. Its folders and files come
// from a TFolderTreeModel, which lists them on worker threads and follows the disk; a typed path is
// looked up by sending that model there, so the window's thread waits on no disk while the dialog
// is open, however slow the folder it shows. On the left the folder tree, on the right the chosen
// folder's folders and files (those the chosen type lets through), below them the name box, the
// type box and the buttons.
//
// The name box takes a name in the folder shown, a path from it, an absolute path or one starting
// with "~/". A path that leads to a folder opens that folder; one that names a file picks it (Open
// wants it to exist; Save asks before replacing one, unless told not to). Double-click or Enter on
// a folder of the list opens it, on a file picks it.
#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

namespace zelv {

class TFolderTreeModel;

// A type of file the chooser offers: what it shows and the name patterns ("*.zelv") it lets
// through.
struct TFileType {
  std::string Caption;
  std::vector<std::string> Patterns;
};

// The types of a filter text in either of the forms the program's callers use: the toolkit's
// "Caption (*.a *.b);;All files (*)" (a bare "*.a" is its own caption), or pairs split by "|",
// "Caption|*.a;*.b|All files|*".
std::vector<TFileType> ParseFileTypes(const std::string& filter);

class TFileChooser : public QDialog {
  Q_OBJECT

public:
  enum class TMode { Open, OpenSeveral, Save };

  TFileChooser(QWidget* owner, TMode mode, const std::string& title);
  ~TFileChooser() override;

  // Before showing: the types offered (the first is chosen), the folder it opens at (when that
  // is not there, the folder of the file name given, then the home folder, then "/"), a name
  // or path put into the name box, the suffix a name without one gets when saving (forced: any
  // name that does not end in it), and whether Save asks before a file is replaced.
  void SetFileTypes(const std::vector<TFileType>& types);
  void SetFilter(const std::string& filter) { SetFileTypes(ParseFileTypes(filter)); }
  void SetStartFolder(const std::string& folder);
  void SetFileName(const std::string& name);
  void SetDefaultSuffix(const std::string& suffix, bool forced = false);
  void SetConfirmOverwrite(bool on) { confirmOverwrite_ = on; }

  // After Accepted: the files picked (one, or several for OpenSeveral), absolute paths.
  const std::vector<std::string>& Files() const { return files_; }
  // The folder the dialog shows, "" while it is on its way to the first one.
  std::string Folder() const;
  // The types offered, as the type box shows them.
  std::vector<std::string> TypeCaptions() const;
  // A typed path is being looked up, or the dialog is on its way to a folder.
  bool Busy() const { return !going_.empty() || !resolving_.empty(); }

  // The dialog run modally: the files picked, none when it was cancelled.
  std::vector<std::string> Run();

  // Its reports and questions go through the program's message boxes (SetMessageBoxHandler).

  void accept() override;
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OpenAtNext();
  void TreeReached(const QModelIndex& folder, int missing);
  void ShowFolder(const QModelIndex& folder);
  void FolderChosen(const QModelIndex& proxyIndex);
  void ListCurrentChanged(const QModelIndex& current);
  void ListActivated(const QModelIndex& proxyIndex);
  void ListSelectionChanged();
  void TypeChosen(int index);
  void KeepFolderInView();
  // Looks the path of the name box up on the model's workers; Resolved goes on from there.
  void Resolve(const std::string& path);
  void Resolved(const QModelIndex& folder, int missing);
  void Take(const std::string& path, bool exists);
  void Message(const std::string& text);
  std::string Typed() const;

  TMode mode_;
  TFolderTreeModel* model_ = nullptr;
  QSortFilterProxyModel* folders_ = nullptr;
  QSortFilterProxyModel* entries_ = nullptr;
  QTreeView* tree_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* lblFolder_ = nullptr;
  QLineEdit* edtFileName_ = nullptr;
  QComboBox* cbType_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;

  std::vector<TFileType> types_;
  std::string startFolder_;
  std::string suffix_;
  bool suffixForced_ = false;
  bool confirmOverwrite_ = true;
  // The folder shown, kept in view while the tree fills in around it.
  QPersistentModelIndex shown_;
  bool keepInView_ = false;
  bool showing_ = false;
  // The folder the dialog is on its way to ("" when none) and those to try after it.
  std::string going_;
  std::vector<std::string> openAt_;
  // The typed path being looked up ("" when none).
  std::string resolving_;
  // Names put into the name box by the list, as the list shows them now.
  QString fromList_;
  std::vector<std::string> files_;
};

// What a caller asks of the chooser: its title, its types (a filter text, see ParseFileTypes), the
// folder it opens at, the name or path put into the name box, the default suffix ("zelv", no
// dot; forced: see SetDefaultSuffix), and whether saving asks before replacing a file. A file
// name with a folder opens that folder, ahead of Folder.
struct TFileChoice {
  std::string Title{};
  std::string Filter{};
  std::string Folder{};
  std::string FileName{};
  std::string Suffix{};
  bool ForceSuffix = false;
  bool ConfirmOverwrite = true;
};

// The chooser in one call: the file picked, "" (or none) when it was cancelled.
std::string ChooseFileToOpen(QWidget* owner, const TFileChoice& choice);
std::vector<std::string> ChooseFilesToOpen(QWidget* owner, const TFileChoice& choice);
std::string ChooseFileToSave(QWidget* owner, const TFileChoice& choice);

}  // namespace zelv
