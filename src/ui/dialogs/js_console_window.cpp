/*
 * Shows script logs in a list that stays usable with very long texts, and lets the user filter,
 * search, copy and save them. The chosen filter gathers the logs as shared pieces and hands them
 * to the line model, which finds the line breaks a bounded stretch at a time. The first stretch
 * runs at once; a zero-interval timer does the rest between the window's events, and a search
 * advances in the same steps. Rows are kept as byte offsets and turned into text when asked for.
 * Saving runs on a writer thread and reports back to the window, which may be gone by then.
 */
#include "ui/dialogs/js_console_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/config.h"
#include "core/flag_scope.h"
#include "core/lang.h"
#include "core/regex.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/test_hook.h"
#include "script/script_engine.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/message_boxes.h"
#include "ui/base/ordered_writes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

platform::TTestHook<>& RowFoundHook() {
  static platform::TTestHook<> hook;
  return hook;
}

// Saving calls this hook on the writers' thread, while the other steps call it on the window's, so
// a hook that counts has to cope with both.
platform::TTestHook<TfrmJSConsole::TStep, uint64_t>& StepHook() {
  static platform::TTestHook<TfrmJSConsole::TStep, uint64_t> hook;
  return hook;
}

TfrmJSConsole::TExecHook gExecHook;

constexpr int kMinNumber = 1;
// Limits what the arrows can reach. A typed number is not held to it; cbFilterChange checks that
// against the number of items.
constexpr int kMaxNumber = 27008;

// The values are the positions of the entries in cbFilter, and the position is also what the
// configuration stores. Reordering the entries would change the meaning of a saved filter.
enum : int { fiEverything = 0, fiItemNumber = 1, fiFilename = 2, fiFilenameRegex = 3 };

// On failure number is overwritten with 0, the result of a failed toInt, so a caller's earlier
// default does not survive and has to be set again.
bool ParseNumber(const QString& text, int& number) {
  bool ok = false;
  number = text.trimmed().toInt(&ok);
  return ok;
}

// A group of the row index ends after this many rows or bytes, whichever comes first: finding a
// row reads at most one group.
constexpr uint64_t kGroupRows = 64;
constexpr uint64_t kGroupBytes = uint64_t{64} << 10;
// Rows remembered after drawing; more and the memory is given back.
constexpr size_t kRecentRows = 4096;
// A row a search looks at counts this much towards its piece besides its bytes.
constexpr uint64_t kRowCost = 64;

// The list of the console: Copy takes the chosen lines whole, not the text a row shows.
class TConsoleView : public QListView {
public:
  TConsoleView(QWidget* parent, std::function<void()> copy) : QListView(parent), copy_(std::move(copy)) {}

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event == QKeySequence::Copy) {
      copy_();
      // The key must not reach the base class, which would put the current row's shown text on the
      // clipboard in place of the chosen lines.
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
  }

private:
  std::function<void()> copy_;
};

}  // namespace

// ---- TConsoleLines ----

TConsoleLines::TConsoleLines(QObject* parent) : QAbstractListModel(parent) {}

void TConsoleLines::SetText(TTextPieces text) {
  beginResetModel();
  text_ = std::move(text);
  chunkStarts_.clear();
  uint64_t offset = 0;
  for (size_t i = 0; i < text_.ChunkCount(); ++i) {
    // Each entry is the number of bytes before that chunk: chunks of 5, 0 and 3 bytes start at 0,
    // 5 and 5.
    chunkStarts_.push_back(offset);
    offset += text_.Chunk(i).size();
  }
  marks_.clear();
  recent_.clear();
  rows_ = shownRows_ = scanned_ = lineStart_ = 0;
  widest_ = 0;
  done_ = text_.empty();
  endResetModel();
}

void TConsoleLines::SetShownBytes(size_t bytes) {
  beginResetModel();
  // A UTF-8 character takes up to four bytes, so with at least four a cut row still shows its
  // first character whole.
  shownBytes_ = std::max<size_t>(bytes, 4);
  widest_ = 0;
  endResetModel();
}

void TConsoleLines::SetMetrics(int charWidth, int rowHeight) {
  charWidth_ = std::max(charWidth, 1);
  rowHeight_ = std::max(rowHeight, 1);
}

size_t TConsoleLines::ChunkAt(uint64_t offset) const {
  // Finds the last chunk that starts at or before the offset. With starts 0, 5 and 5, offset 5
  // gives chunk 2, so an empty chunk is passed over in favour of the one holding the byte. The
  // text must not be empty: without a chunk the subtraction would wrap around.
  const auto it = std::upper_bound(chunkStarts_.begin(), chunkStarts_.end(), offset);
  return static_cast<size_t>(it - chunkStarts_.begin()) - 1;
}

unsigned char TConsoleLines::Byte(uint64_t offset) const {
  const size_t chunk = ChunkAt(offset);
  return static_cast<unsigned char>(text_.Chunk(chunk)[offset - chunkStarts_[chunk]]);
}

// Gives the offset of the next line break at or after the offset, or the size of the text when
// none follows, so the last row ends there. A line may run across several chunks.
uint64_t TConsoleLines::FindBreak(uint64_t offset) const {
  if (offset >= text_.size()) return text_.size();
  for (size_t chunk = ChunkAt(offset); chunk < text_.ChunkCount(); ++chunk) {
    const std::string_view bytes = text_.Chunk(chunk);
    const uint64_t from = offset > chunkStarts_[chunk] ? offset - chunkStarts_[chunk] : 0;
    if (from >= bytes.size()) continue;
    if (const void* at = std::memchr(bytes.data() + from, '\n', bytes.size() - from))
      return chunkStarts_[chunk] + static_cast<uint64_t>(static_cast<const char*>(at) - bytes.data());
  }
  return text_.size();
}

// Copies the half-open range from..to, joined across chunks. With chunks of 5 and 3 bytes, the
// range 3 to 7 takes two bytes from the end of the first and two from the start of the second.
std::string TConsoleLines::Bytes(uint64_t from, uint64_t to) const {
  std::string bytes;
  to = std::min<uint64_t>(to, text_.size());
  if (from >= to) return bytes;
  bytes.reserve(to - from);
  for (size_t chunk = ChunkAt(from); chunk < text_.ChunkCount() && chunkStarts_[chunk] < to; ++chunk) {
    const std::string_view piece = text_.Chunk(chunk);
    const uint64_t begin = std::max(from, chunkStarts_[chunk]) - chunkStarts_[chunk];
    const uint64_t end = std::min<uint64_t>(to - chunkStarts_[chunk], piece.size());
    bytes.append(piece.substr(begin, end - begin));
  }
  return bytes;
}

void TConsoleLines::SetRowFoundHookForTesting(std::function<void()> hook) { RowFoundHook().Set(std::move(hook)); }

// Takes a row without its line break. Rows must come in text order, because rows_ serves as the
// number of the new row and Locate does a binary search over marks_.
void TConsoleLines::AddRow(uint64_t start, uint64_t end) {
  RowFoundHook()();
  // Lines of 100 bytes get a mark every 64 rows. Lines of 10,000 bytes reach the byte limit
  // sooner: row 7 starts 70,007 bytes after row 0 and gets the next mark.
  if (marks_.empty() || rows_ - marks_.back().Row >= kGroupRows || start - marks_.back().Offset >= kGroupBytes)
    marks_.push_back({rows_, start});
  // The characters a row shows, told by their first bytes; a cut row adds its note.
  const uint64_t bytes = end - start;
  const uint64_t shown = std::min<uint64_t>(bytes, shownBytes_);
  // A row has at most as many characters as bytes, and its note is reckoned as 40. If even that
  // does not exceed the widest row so far, counting is skipped: with widest_ at 120, a row of 80
  // bytes cannot raise it.
  if (shown + 40 > widest_) {
    size_t chars = 0;
    for (size_t chunk = ChunkAt(start); chunk < text_.ChunkCount() && chunkStarts_[chunk] < start + shown; ++chunk) {
      const std::string_view piece = text_.Chunk(chunk);
      const uint64_t begin = std::max(start, chunkStarts_[chunk]) - chunkStarts_[chunk];
      const uint64_t stop = std::min<uint64_t>(start + shown - chunkStarts_[chunk], piece.size());
      // Bytes of the form 10xxxxxx continue a character and are not counted: é is C3 A9, and only
      // C3 counts.
      for (uint64_t i = begin; i < stop; ++i) chars += (static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80;
    }
    widest_ = std::max<size_t>(widest_, chars + (bytes > shownBytes_ ? 40 : 0));
  }
  ++rows_;
}

// Scans at most kStepBytes further and returns true while text is left. A line cut off by the end
// of a step is not lost, since lineStart_ keeps its beginning until a later step meets its break.
bool TConsoleLines::IndexStep() {
  if (done_) return false;
  const uint64_t size = text_.size();
  const uint64_t stop = std::min<uint64_t>(size, scanned_ + kStepBytes);
  const size_t widest = widest_;
  while (scanned_ < stop) {
    const size_t chunk = ChunkAt(scanned_);
    const std::string_view bytes = text_.Chunk(chunk);
    const uint64_t base = chunkStarts_[chunk];
    const char* at = bytes.data() + (scanned_ - base);
    const char* end = bytes.data() + std::min<uint64_t>(bytes.size(), stop - base);
    while (at < end) {
      const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at));
      if (!found) {
        at = end;
        break;
      }
      const uint64_t lineBreak = base + static_cast<uint64_t>(static_cast<const char*>(found) - bytes.data());
      AddRow(lineStart_, lineBreak);
      lineStart_ = lineBreak + 1;
      at = static_cast<const char*>(found) + 1;
    }
    scanned_ = base + static_cast<uint64_t>(at - bytes.data());
  }
  // Both "a\nb" and "a\nb\n" give two rows: after a closing line break lineStart_ equals the size,
  // and no empty row is added.
  if (scanned_ >= size) {
    // A last line without a line break is a row too.
    if (lineStart_ < size) AddRow(lineStart_, size);
    done_ = true;
  }
  if (rows_ > shownRows_) {
    // The rows found in this step are announced together. The count that rowCount() reports has to
    // change between the begin and end calls, which is why it is kept apart from rows_.
    beginInsertRows(QModelIndex(), static_cast<int>(shownRows_), static_cast<int>(rows_ - 1));
    shownRows_ = rows_;
    endInsertRows();
  }
  // Every row tells the view the same size: the widest row's.
  if (widest_ != widest && shownRows_ > 0) emit dataChanged(index(0), index(0), {Qt::SizeHintRole});
  return !done_;
}

// The row must already be found. The first mark is always row 0, so there is a mark at or before
// any such row. With marks at rows 0, 64 and 128, row 70 starts from the mark at 64 and steps over
// six line breaks.
TConsoleLines::TRow TConsoleLines::Locate(int row) const {
  if (const auto it = recent_.find(row); it != recent_.end()) return it->second;
  const auto r = static_cast<uint64_t>(row);
  const auto mark = std::upper_bound(marks_.begin(), marks_.end(), r,
                                     [](uint64_t value, const TMark& m) { return value < m.Row; }) - 1;
  uint64_t start = mark->Offset;
  for (uint64_t i = mark->Row; i < r; ++i) start = FindBreak(start) + 1;
  const TRow found{start, FindBreak(start)};
  // The whole memory is dropped at once instead of row by row; rows still in view are simply
  // located again when next drawn.
  if (recent_.size() >= kRecentRows) recent_.clear();
  recent_.emplace(row, found);
  return found;
}

uint64_t TConsoleLines::RowStart(int row) const { return Locate(row).Start; }

uint64_t TConsoleLines::RowEnd(int row) const { return Locate(row).End; }

std::string TConsoleLines::Line(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const TRow found = Locate(row);
  std::string line = Bytes(found.Start, found.End);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string TConsoleLines::Lines(int first, int last) const {
  if (first < 0 || last < first || last >= rowCount()) return {};
  // The rows lie next to each other in the text, so one copy takes them with their breaks.
  // Carriage returns between the rows stay; the one ending the last row is removed below, as in
  // Line().
  std::string lines = Bytes(Locate(first).Start, Locate(last).End);
  if (!lines.empty() && lines.back() == '\r') lines.pop_back();
  return lines;
}

QString TConsoleLines::Shown(const TRow& row) const {
  uint64_t end = row.End;
  if (end > row.Start && Byte(end - 1) == '\r') --end;
  if (end - row.Start <= shownBytes_) return QString::fromStdString(Bytes(row.Start, end));
  // Cut at the start of a character, and told how many characters follow.
  uint64_t cut = row.Start + shownBytes_;
  while (cut > row.Start && (Byte(cut) & 0xC0) == 0x80) --cut;
  // With shownBytes_ at 4, the row "abcéd" has é in bytes 3 and 4. The cut moves back from 4 to 3,
  // the row shows "abc", and é and d are counted as 2 more characters.
  uint64_t more = 0;
  for (size_t chunk = ChunkAt(cut); chunk < text_.ChunkCount() && chunkStarts_[chunk] < end; ++chunk) {
    const std::string_view piece = text_.Chunk(chunk);
    const uint64_t begin = std::max(cut, chunkStarts_[chunk]) - chunkStarts_[chunk];
    const uint64_t stop = std::min<uint64_t>(end - chunkStarts_[chunk], piece.size());
    for (uint64_t i = begin; i < stop; ++i) more += (static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80;
  }
  return QString::fromStdString(Bytes(row.Start, cut)) + QString::fromUtf8(" \u2026 (") +
         Tr("%1 more characters").arg(more) + ")";
}

int TConsoleLines::rowCount(const QModelIndex& parent) const {
  // Reports the rows announced to the view, not those found so far, since Qt requires the count to
  // agree with the insert signals.
  return parent.isValid() ? 0 : static_cast<int>(shownRows_);
}

QVariant TConsoleLines::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return Shown(Locate(index.row()));
  if (role == Qt::SizeHintRole)
    return QSize(static_cast<int>(std::min<size_t>(widest_ + 2, 1 << 16)) * charWidth_, rowHeight_);
  return {};
}

// ---- TfrmJSConsole ----

TfrmJSConsole::TfrmJSConsole(QWidget* owner, TBatchList* items) : QDialog(owner), items_(items) {
  setObjectName("frmJSConsole");
  setWindowTitle(Tr("JS Console"));
  setSizeGripEnabled(true);

  auto* bar = new QWidget(this);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 8, 8, 0);
  cbFilter = new QComboBox(bar);
  cbFilter->setObjectName("cbFilter");
  for (const char* entry : {"Everything", "Item number", "Filename match", "Filename match (regex)"})
    cbFilter->addItem(Tr(entry));
  lblMatch = new QLabel(Tr("Match:"), bar);
  lblMatch->setObjectName("lblMatch");
  edtMatch = new QLineEdit(bar);
  edtMatch->setObjectName("edtMatch");
  edtMatch->setMinimumWidth(200);
  edtMatchNumber = new QLineEdit(bar);
  edtMatchNumber->setObjectName("edtMatchNumber");
  edtMatchNumber->setMaximumWidth(80);
  udMatchNumber = new QWidget(bar);
  udMatchNumber->setObjectName("udMatchNumber");
  auto* arrows = new QVBoxLayout(udMatchNumber);
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  for (const auto& [arrow, delta] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
    auto* button = new QToolButton(udMatchNumber);
    button->setArrowType(arrow);
    button->setFixedSize(16, 11);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(delta > 0 ? "btnUp" : "btnDown");
    arrows->addWidget(button);
    // The init-capture gives each button its own copy of the step, which must outlast the loop.
    connect(button, &QToolButton::clicked, this, [this, delta = delta] { StepMatchNumber(delta); });
  }
  lblDesc = new QLabel(bar);
  lblDesc->setObjectName("lblDesc");
  barLayout->addWidget(cbFilter);
  barLayout->addSpacing(8);
  barLayout->addWidget(lblMatch);
  barLayout->addWidget(edtMatch);
  barLayout->addWidget(edtMatchNumber);
  barLayout->addWidget(udMatchNumber);
  barLayout->addSpacing(12);
  barLayout->addWidget(lblDesc);
  barLayout->addStretch(1);

  lines_ = new TConsoleLines(this);
  Editor = new TConsoleView(this, [this] { RunShowingErrors(this, [this] { mniCopyClick(); }); });
  Editor->setObjectName("Editor");
  // The log reads in the font of the scripts that wrote it.
  Editor->setFont(TAppGuiHelper::CodeFont(Editor->font()));
  // Measured after the font is set, because these numbers become the size of every row.
  const QFontMetrics metrics(Editor->font());
  lines_->SetMetrics(metrics.horizontalAdvance(QLatin1Char('M')), metrics.lineSpacing() + 2);
  // One size for every row: the view never measures the rows it does not draw.
  Editor->setUniformItemSizes(true);
  Editor->setWordWrap(false);
  Editor->setTextElideMode(Qt::ElideNone);
  Editor->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  Editor->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Editor->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Editor->setContextMenuPolicy(Qt::CustomContextMenu);
  Editor->setModel(lines_);

  pnlFind = TAppGuiHelper::CreateFindRow(this, edtFind, btnFindNext);
  // CreateFindRow is what sets edtFind, so the filter cannot be installed earlier.
  edtFind->installEventFilter(this);
  // The number's arrows are no stop of their own: Up and Down in the field step it, as in a spin
  // box.
  edtMatchNumber->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(bar);
  auto* body = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(8, 0, 8, 0);
  bodyLayout->addWidget(Editor);
  layout->addWidget(body, 1);
  layout->addWidget(pnlFind);

  auto* mniCopy = new QAction(Tr("Copy"), this);
  mniCopy->setObjectName("mniCopy");
  auto* mniSelectAll = new QAction(Tr("Select all"), this);
  mniSelectAll->setObjectName("mniSelectAll");
  auto* mniFind = new QAction(Tr("Find"), this);
  mniFind->setObjectName("mniFind");
  mniFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  mniFind->setShortcutContext(Qt::WindowShortcut);
  addAction(mniFind);
  auto* mniSave = new QAction(Tr("Save as..."), this);
  mniSave->setObjectName("mniSave");
  connect(mniCopy, &QAction::triggered, this, [this] { RunShowingErrors(this, [this] { mniCopyClick(); }); });
  connect(mniSelectAll, &QAction::triggered, Editor, &QListView::selectAll);
  connect(mniFind, &QAction::triggered, this, [this] { mniFindClick(); });
  connect(mniSave, &QAction::triggered, this, [this] { RunShowingErrors(this, [this] { mniSaveClick(); }); });
  connect(btnFindNext, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnFindNextClick(); }); });
  connect(Editor, &QWidget::customContextMenuRequested, this, [=, this](const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(mniCopy);
    menu.addAction(mniSelectAll);
    menu.addSeparator();
    menu.addAction(mniFind);
    menu.addAction(mniSave);
    // The actions are enabled or disabled as the menu opens and not kept up to date in between;
    // their handlers check the same conditions themselves.
    mniCopy->setEnabled(Editor->selectionModel()->hasSelection());
    mniSave->setEnabled(!lines_->Text().empty());
    menu.exec(Editor->viewport()->mapToGlobal(pos));
  });

  AskSaveFileName = [this] {
    return ChooseFileToSave(this, {.Title = TLang::Translate("Save as..."),
                                   .Filter = TLang::Translate("Text files (*.txt)") + ";;" +
                                             TLang::Translate("All files (*)"),
                                   .Suffix = "txt"});
  };

  timerChange = new QTimer(this);
  timerChange->setObjectName("timerChange");
  timerChange->setSingleShot(true);
  // Each edit restarts this single shot, so the filter runs once, half a second after the typing
  // stops.
  timerChange->setInterval(500);
  workTimer_ = new QTimer(this);
  // An interval of zero fires whenever the event loop has dealt with the waiting events, so long
  // work goes on without blocking the window.
  workTimer_->setInterval(0);
  connect(workTimer_, &QTimer::timeout, this, [this] {
    if (!FillStep()) workTimer_->stop();
  });

  const int index = Config.JsConsoleFilterIndex;
  // A stored index outside the list falls back to the first entry. These fields are filled before
  // their signals are connected, so no filter runs yet; the first run comes with showEvent.
  cbFilter->setCurrentIndex(index >= 0 && index < cbFilter->count() ? index : 0);
  edtMatch->setText(QString::fromStdString(Config.JsConsoleFilterMatch));
  edtMatchNumber->setText(QString::number(Config.JsConsoleFilterMatchIndex));

  const auto filter = [this] { RunShowingErrors(this, [this] { cbFilterChange(); }); };
  connect(cbFilter, &QComboBox::currentIndexChanged, this, filter);
  connect(timerChange, &QTimer::timeout, this, filter);
  connect(edtMatch, &QLineEdit::textChanged, this, [this] { activateTimer(); });
  connect(edtMatchNumber, &QLineEdit::textChanged, this, [this] { activateTimer(); });

  resize(TAppGuiHelper::ScaleToMainMonitor(760), TAppGuiHelper::ScaleToMainMonitor(520));
  TAppGuiHelper::RestoreFormPlacement(this);
}

TfrmJSConsole::~TfrmJSConsole() = default;

void TfrmJSConsole::Execute() {
  ExecDialog(*this, gExecHook ? std::function<void()>([this] { gExecHook(*this); }) : nullptr);
}

void TfrmJSConsole::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TfrmJSConsole::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) {
    TAppGuiHelper::KeepOnScreen(this);
    // Runs at every show the program itself makes, so a console opened again gathers the logs
    // afresh.
    RunShowingErrors(this, [this] { cbFilterChange(); });
  }
}

bool TfrmJSConsole::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtMatchNumber && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The arrow keys of the keypad carry KeypadModifier and must still count. With Shift, Ctrl or
    // Alt the key goes its usual way.
    if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      StepMatchNumber(key->key() == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  if (watched == edtFind && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape belongs to the find row here; Enter searches.
    if (key == Qt::Key_Escape) {
      pnlFind->hide();
      Editor->setFocus();
      return true;
    }
    // The key is consumed here, because QDialog would otherwise press its default button on Enter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      RunShowingErrors(this, [this] { btnFindNextClick(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmJSConsole::activateTimer() {
  timerChange->stop();
  timerChange->start();
}

void TfrmJSConsole::StepMatchNumber(int delta) {
  int number = kMinNumber;
  // Text that is no number counts as 1 before the step: Up then gives 2, while Down gives 0 and is
  // clamped back to 1. The new text restarts the change timer, so holding an arrow does not run
  // the filter at every step.
  if (!ParseNumber(edtMatchNumber->text(), number)) number = kMinNumber;
  number = std::clamp(number + delta, kMinNumber, kMaxNumber);
  edtMatchNumber->setText(QString::number(number));
}

const TTextPieces& TfrmJSConsole::Text() const { return lines_->Text(); }

void TfrmJSConsole::SetText(TTextPieces text) {
  // A search under way is dropped, as its row numbers belong to the old text.
  search_ = TSearch();
  lines_->SetText(std::move(text));
  // A short text is there at once; a long one arrives in pieces, with the window's turn between.
  if (FillStep()) StartWork();
}

void TfrmJSConsole::StartWork() {
  if (!workTimer_->isActive()) workTimer_->start();
}

bool TfrmJSConsole::FillStep() {
  // A call that lets the window take its turns meanwhile must not step into the step under way.
  if (stepping_) return true;
  const TFlagScope stepping(stepping_);
  try {
    if (lines_->Indexing()) {
      const uint64_t scanned = lines_->ScannedBytes();
      lines_->IndexStep();
      StepHook()(TStep::Rows, lines_->ScannedBytes() - scanned);
    }
    // Comes after the indexing, so the search can already use the rows found in this step.
    if (search_.Active) SearchStep();
  } catch (const std::exception& e) {
    // Only the search is given up after an error. It is cleared before the box opens, so the work
    // timer does not take it up again.
    search_ = TSearch();
    ShowErrorBox(this, e.what());
  }
  return lines_->Indexing() || search_.Active;
}

bool TfrmJSConsole::Filling() const { return lines_->Indexing(); }

void TfrmJSConsole::SetStepHookForTesting(std::function<void(TStep step, uint64_t bytes)> hook) {
  StepHook().Set(std::move(hook));
}

std::string TfrmJSConsole::SelectedText() const {
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : Editor->selectionModel()->selection())
    ranges.emplace_back(range.top(), range.bottom());
  // Selection ranges come in any order and may overlap. Ranges 5-7, 1-3 and 3-5 are sorted by
  // their first row, and the rows are then taken as 1-3, 4-5 and 6-7, each once.
  std::sort(ranges.begin(), ranges.end());
  std::string text;
  int next = -1;  // the first row not taken yet
  for (auto [top, bottom] : ranges) {
    top = std::max(top, next);
    if (top > bottom) continue;
    // The test of next keeps the line break after an empty first row: choosing an empty row and
    // then "b" must give "\nb", though text is still empty here.
    if (!text.empty() || next >= 0) text += '\n';
    text += lines_->Lines(top, bottom);
    next = bottom + 1;
  }
  return text;
}

void TfrmJSConsole::mniCopyClick() {
  if (!Editor->selectionModel()->hasSelection()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(SelectedText()));
}

void TfrmJSConsole::mniFindClick() {
  pnlFind->setVisible(pnlFind->isHidden());
  if (!pnlFind->isHidden()) {
    edtFind->setFocus();
    edtFind->selectAll();
  }
}

void TfrmJSConsole::btnFindNextClick() {
  const QString needle = edtFind->text();
  if (needle.isEmpty() || lines_->rowCount() == 0) return;
  const int current = Editor->currentIndex().isValid() ? Editor->currentIndex().row() : -1;
  search_.Active = true;
  search_.Needle = needle;
  // Starts below the current row and comes back round to it last. With ten rows and row 4 current,
  // rows 5 to 9 are searched, then 0 to 4. From the last row it starts at 0 and needs no second
  // round.
  search_.Start = current + 1 < lines_->rowCount() ? current + 1 : 0;
  search_.Row = search_.Start;
  search_.Wrapped = false;
  if (FillStep()) StartWork();
}

// Returns true while the search needs another step. Its place is kept in search_, so it goes on
// where the last step stopped.
bool TfrmJSConsole::SearchStep() {
  TSearch& s = search_;
  uint64_t budget = 0, searched = 0;
  // Reports the bytes read from its destructor, so that each way out of the function is covered.
  // It refers to searched, which must therefore be declared before it.
  struct TTell {
    uint64_t& Bytes;
    ~TTell() { StepHook()(TStep::Search, Bytes); }
  } tell{searched};
  while (budget < kSearchStepBytes) {
    const int rows = lines_->rowCount();
    if (s.Wrapped && s.Row >= s.Start) break;  // round once: not found
    if (s.Row >= rows) {
      if (lines_->Indexing()) return true;  // the rest is not found yet
      // A search that began at row 0 has covered everything by the end and does not go round
      // again.
      if (s.Wrapped || s.Start == 0) break;
      s.Wrapped = true;
      s.Row = 0;
      continue;
    }
    // Row after row straight through the text, each read once.
    uint64_t start = lines_->RowStart(s.Row);
    const int last = s.Wrapped ? std::min(rows, s.Start) : rows;
    while (s.Row < last && budget < kSearchStepBytes) {
      const uint64_t end = lines_->FindBreak(start);
      // The charge per row keeps a step bounded for empty lines too: 1,000 of them cost 64,000
      // although no byte is read.
      budget += end - start + kRowCost;
      searched += end - start;
      // The whole line is searched, so a match may lie in the part that a cut row does not show.
      const QString line = QString::fromStdString(lines_->Bytes(start, end));
      if (line.contains(s.Needle, Qt::CaseInsensitive)) {
        // The index is taken first, because clearing the search also resets s, which holds the row
        // number.
        const QModelIndex found = lines_->index(s.Row);
        s = TSearch();
        Editor->setCurrentIndex(found);
        Editor->scrollTo(found);
        return false;
      }
      start = end + 1;
      ++s.Row;
    }
  }
  // The limit was reached, perhaps exactly at the end; the next step then finds out that nothing
  // is left.
  if (budget >= kSearchStepBytes) return true;
  s = TSearch();
  QApplication::beep();
  return false;
}

void TfrmJSConsole::mniSaveClick() {
  // A second save is refused while one is still being written.
  if (lines_->Text().empty() || Saving()) return;
  const std::string path = AskSaveFileName ? AskSaveFileName() : std::string();
  if (!path.empty()) SaveTo(path);
}

void TfrmJSConsole::SaveTo(const std::string& path) {
  // The text is written on the writers' thread while the window keeps its turns with its gate
  // open; it shares the shown text's pieces, which the console never writes into again. The file
  // is written also when the console closes meanwhile (the program's end waits for it), and a
  // failure is told once the disk has answered.
  ++saves_;
  // The callback may run after the window has been destroyed. A QPointer turns null by then, where
  // a plain pointer would dangle.
  const QPointer<TfrmJSConsole> console(this);
  const QPointer<QWidget> owner(parentWidget());
  WriteInOrder(
      [path, text = lines_->Text()] {
        platform::TAtomicFileWriter file(path);
        size_t chunk = 0;
        while (chunk < text.ChunkCount()) {
          size_t bytes = 0;
          while (chunk < text.ChunkCount() && bytes < kSaveStepBytes) {
            const std::string_view piece = text.Chunk(chunk++);
            file.Write(piece);
            bytes += piece.size();
          }
          StepHook()(TStep::Save, bytes);
        }
        // Reached after every piece has been written; a write that throws skips it, and the
        // exception arrives below as failure.
        file.Commit();
      },
      QCoreApplication::instance(),
      [console, owner](std::exception_ptr failure) {
        // Counted down before the failure is looked at, so a failed save does not block the next
        // one.
        if (console) --console->saves_;
        if (!failure) return;
        // A console already closed cannot carry the message, so its parent window does.
        QWidget* over = console && !console->closed_ ? console.data() : owner.data();
        RunShowingErrors(over, [&] { std::rethrow_exception(failure); });
      });
}

void TfrmJSConsole::cbFilterChange() {
  // The combo box calls this directly, and a timer still pending from typing would run the same
  // filter a second time.
  timerChange->stop();
  const int filter = cbFilter->currentIndex();
  lblMatch->setVisible(filter != fiEverything);
  edtMatch->setVisible(filter == fiFilename || filter == fiFilenameRegex);
  edtMatchNumber->setVisible(filter == fiItemNumber);
  udMatchNumber->setVisible(filter == fiItemNumber);
  lblDesc->clear();
  lblDesc->setVisible(filter != fiEverything);

  // The logs are shown from their own chunks, shared: nothing of them is copied here.
  const TScriptRunState& state = ScriptRunState();
  // The line break keeps the next item's log from continuing the last line of this one: logs "a"
  // and "b" become the rows a and b.
  const auto addLog = [](TTextPieces& text, const TRenInfo& item) {
    text.Append(item.ScriptLog.Pieces());
    text.Append("\n");
  };
  if (filter == fiEverything || filter < 0) {
    TTextPieces text;
    if (state.HasRun) {
      if (!state.ScriptErrorText.empty()) text.Append(state.ScriptErrorText, "\n");
      text.Append(state.ScriptConsoleLog.Text());
    }
    SetText(std::move(text));
    return;
  }

  TTextPieces text;
  if (filter == fiItemNumber) {
    int number = 0;
    // The user counts items from 1 and the list from 0. Text that is no number, or one beyond the
    // list, leaves the console empty.
    if (items_ && ParseNumber(edtMatchNumber->text(), number) && number >= 1 && number <= items_->Count()) {
      const TRenInfo& item = *items_->GetItem(number - 1);
      addLog(text, item);
      lblDesc->setText(QString::fromStdString(item.GetErrorText()));
    }
    SetText(std::move(text));
    return;
  }

  const std::string match = edtMatch->text().toStdString();
  int matches = 0;
  // An empty match finds nothing rather than everything, so the console is emptied and the count
  // reads 0.
  if (!match.empty() && items_) {
    if (filter == fiFilename) {
      const QString needle = edtMatch->text();
      for (int32_t i = 0; i < items_->Count(); ++i) {
        const TRenInfo& item = *items_->GetItem(i);
        if (!QString::fromStdString(item.FileName).contains(needle, Qt::CaseInsensitive)) continue;
        ++matches;
        addLog(text, item);
      }
    } else {
      // An expression that does not compile raises here, before the list changes.
      TRegex regex(match, true);
      regex.Compile();
      // One allowance for the whole filter: the first name the expression is given up on raises
      // too, before the list changes.
      const TRegexOperation operation(static_cast<size_t>(items_->Count()));
      for (int32_t i = 0; i < items_->Count(); ++i) {
        const TRenInfo& item = *items_->GetItem(i);
        bool found = false;
        try {
          found = regex.Exec(item.FileName);
        } catch (const ERegExprMatch&) {
          // Ends the loop without an error of its own; RaiseIfGivenUp() below raises it, so
          // SetText is not reached and the previous text stays.
          break;
        }
        if (!found) continue;
        ++matches;
        addLog(text, item);
      }
      operation.RaiseIfGivenUp();
    }
  }
  SetText(std::move(text));
  lblDesc->setText(QString::number(matches) + " " + (matches == 1 ? Tr("Match") : Tr("Matches")).toLower());
}

void TfrmJSConsole::done(int result) {
  // The settings are stored once even if done() is called again. The flag also tells a save
  // finishing later that this window can no longer show its error.
  if (!closed_) {
    closed_ = true;
    try {
      Config.JsConsoleFilterIndex = std::max(0, cbFilter->currentIndex());
      Config.JsConsoleFilterMatch = edtMatch->text().toStdString();
      int number = 1;
      // A failed parse leaves 0 in number, so 1 is named here again rather than relying on the
      // initial value.
      Config.JsConsoleFilterMatchIndex = ParseNumber(edtMatchNumber->text(), number) ? number : 1;
      TAppGuiHelper::SaveFormPlacement(this);
      Config.Save();
    } catch (const std::exception& e) {
      // Failing to store the settings is reported but does not keep the window open.
      ShowErrorBox(this, e.what());
    }
  }
  // Stops unfinished indexing and searching; showing the window again sets the text anew and
  // restarts the work if needed.
  workTimer_->stop();
  QDialog::done(result);
}

}  // namespace zelv
