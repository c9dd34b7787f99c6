// TfrmJSConsole: what scripts logged during the last batch, for all items or filtered by item
// number or by a match on the items' paths. The filter settings persist in the configuration.
//
// A log may hold lines of a megabyte and millions of lines: it is shown as a list whose rows
// are found only when they are drawn, a line longer than the shown bound cut with how much more
// it holds. Finding its lines, searching them and saving them go in pieces with the window's
// turn between; copying and saving take the lines whole.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text_pieces.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

namespace zelv {

class TBatchList;

// The lines of a text (split at line feeds; a carriage return before one is not shown) as the
// rows of a list. The rows are found in pieces (IndexStep); the index keeps the start of every
// group of at most 64 rows and 64 KiB, so it costs a small part of the text, and a row is found
// by a short scan from its group when it is drawn.
class TConsoleLines : public QAbstractListModel {
  Q_OBJECT
public:
  // The bytes of a line shown at most; the rest is told as a count of characters.
  static constexpr size_t kShownBytes = 4096;
  // What one piece of the finding reads at most.
  static constexpr size_t kStepBytes = size_t{1} << 20;

  explicit TConsoleLines(QObject* parent);

  // Shows text: no rows until IndexStep finds them.
  void SetText(TTextPieces text);
  const TTextPieces& Text() const { return text_; }
  // Finds the rows of the next piece of the text; false once every line is a row.
  bool IndexStep();
  // Runs at each row found, to count the rows a piece finds (none: removed).
  static void SetRowFoundHookForTesting(std::function<void()> hook);
  bool Indexing() const { return !done_; }
  // The bytes of the text searched for line breaks so far.
  uint64_t ScannedBytes() const { return scanned_; }
  // The bytes of a line shown at most (tests set a small bound).
  void SetShownBytes(size_t bytes);
  // What each row takes on the screen, for the view's size hints.
  void SetMetrics(int charWidth, int rowHeight);

  // The whole line of a row, without its line break.
  std::string Line(int row) const;
  // Rows first to last as the text holds them, line breaks between, none after the last.
  std::string Lines(int first, int last) const;
  // The offset of a row's first byte and of the line break that ends it (or the text's end).
  uint64_t RowStart(int row) const;
  uint64_t RowEnd(int row) const;
  // The first line break at or after offset, or the text's size.
  uint64_t FindBreak(uint64_t offset) const;
  // Bytes [from, to) of the text.
  std::string Bytes(uint64_t from, uint64_t to) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  struct TMark {
    uint64_t Row;
    uint64_t Offset;
  };
  struct TRow {
    uint64_t Start;
    uint64_t End;  // the line break, or the text's end
  };
  TRow Locate(int row) const;
  size_t ChunkAt(uint64_t offset) const;
  unsigned char Byte(uint64_t offset) const;
  void AddRow(uint64_t start, uint64_t end);
  QString Shown(const TRow& row) const;

  TTextPieces text_;
  std::vector<uint64_t> chunkStarts_;
  std::vector<TMark> marks_;
  uint64_t rows_ = 0;       // rows found
  uint64_t shownRows_ = 0;  // rows the view was told of
  uint64_t scanned_ = 0;    // bytes searched for line breaks
  uint64_t lineStart_ = 0;  // where the line being found starts
  bool done_ = true;
  size_t shownBytes_ = kShownBytes;
  size_t widest_ = 0;  // the most bytes a row shows
  int charWidth_ = 8;
  int rowHeight_ = 18;
  // Rows lately drawn: a row is drawn again on every paint.
  mutable std::unordered_map<int, TRow> recent_;
};

class TfrmJSConsole : public QDialog {
  Q_OBJECT
public:
  // items: the list whose items' own logs the filters show (not owned; may be null).
  TfrmJSConsole(QWidget* owner, TBatchList* items);
  ~TfrmJSConsole() override;

  // Shows the console modally; a test hook acts in place of the user.
  void Execute();
  using TExecHook = std::function<void(TfrmJSConsole& console)>;
  static void SetExecHookForTesting(TExecHook hook);

  // Runs the filter (bound to the filter combo and to the timer).
  void cbFilterChange();
  // Restarts the timer (bound to the match fields).
  void activateTimer();

  // What one piece of a search or of a save's writes reads at most (a search reads each row it looks at
  // whole, so its piece may end a row further).
  static constexpr uint64_t kSearchStepBytes = uint64_t{1} << 20;
  static constexpr size_t kSaveStepBytes = size_t{4} << 20;

  // The next piece of what runs in pieces (finding the rows, then a search, then a save); false
  // once nothing is left. The work timer calls it.
  bool FillStep();
  enum class TStep { Rows, Search, Save };
  // Runs after each piece with what it was and the bytes of the text it went through (none:
  // removed).
  static void SetStepHookForTesting(std::function<void(TStep step, uint64_t bytes)> hook);
  bool Filling() const;
  bool Searching() const { return search_.Active; }
  // A save asked for whose answer has not come yet.
  bool Saving() const { return saves_ > 0; }

  // The text shown, whole.
  const TTextPieces& Text() const;
  TConsoleLines* Lines() const { return lines_; }
  // The selected rows, whole, as the log holds them.
  std::string SelectedText() const;
  // Copies the selected rows whole.
  void mniCopyClick();
  // Shows or hides the find row.
  void mniFindClick();
  // Searches forward from the row after the current one for the text of edtFind, without regard
  // to case, going round to the first row; the row found becomes the current one.
  void btnFindNextClick();
  // Asks for a file and saves the shown text into it, whole.
  void mniSaveClick();
  // Saves the shown text into path off the window's thread; a failure is shown and the file left
  // as it was.
  void SaveTo(const std::string& path);
  // The file dialog of Save; tests replace it (an empty name: cancelled).
  std::function<std::string()> AskSaveFileName;

  QListView* Editor = nullptr;
  QComboBox* cbFilter = nullptr;
  QLabel* lblMatch = nullptr;
  QLineEdit* edtMatch = nullptr;
  QLineEdit* edtMatchNumber = nullptr;
  QWidget* udMatchNumber = nullptr;
  QLabel* lblDesc = nullptr;
  QTimer* timerChange = nullptr;
  QWidget* pnlFind = nullptr;
  QLineEdit* edtFind = nullptr;
  QPushButton* btnFindNext = nullptr;

public slots:
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Shows text, in pieces when it is long.
  void SetText(TTextPieces text);
  void StepMatchNumber(int delta);
  bool SearchStep();
  void StartWork();

  struct TSearch {
    bool Active = false;
    QString Needle;
    int Row = 0;        // the next row to look at
    int Start = 0;      // the first row looked at
    bool Wrapped = false;
  };

  TBatchList* items_ = nullptr;
  bool closed_ = false;
  TConsoleLines* lines_ = nullptr;
  TSearch search_;
  int saves_ = 0;  // saves asked for and not answered yet
  QTimer* workTimer_ = nullptr;
  bool stepping_ = false;  // a FillStep is under way
};

}  // namespace zelv
