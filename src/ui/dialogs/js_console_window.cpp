#include "ui/dialogs/js_console_window.h"

#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <string>

#include "core/config.h"
#include "core/lang.h"
#include "core/regex.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "script/script_engine.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

TfrmJSConsole::TExecHook gExecHook;

constexpr int kMinNumber = 1;
constexpr int kMaxNumber = 27008;

enum : int { fiEverything = 0, fiItemNumber = 1, fiFilename = 2, fiFilenameRegex = 3 };

bool ParseNumber(const QString& text, int& number) {
  bool ok = false;
  number = text.trimmed().toInt(&ok);
  return ok;
}

}  // namespace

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

  Editor = new QsciScintilla(this);
  Editor->setObjectName("Editor");
  Editor->setReadOnly(true);
  Editor->setMarginWidth(0, 0);
  Editor->setMarginWidth(1, 0);
  TAppGuiHelper::SetupCodeEditor(Editor);
  // The logs' UTF-8 goes to the editor as it is.
  Editor->setUtf8(true);
  Editor->SendScintilla(QsciScintillaBase::SCI_SETCARETSTYLE, QsciScintillaBase::CARETSTYLE_INVISIBLE);
  // A read-only log has nothing to undo; a log of megabytes would be kept twice.
  Editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(bar);
  auto* body = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(8, 0, 8, 0);
  bodyLayout->addWidget(Editor);
  layout->addWidget(body, 1);

  timerChange = new QTimer(this);
  timerChange->setObjectName("timerChange");
  timerChange->setSingleShot(true);
  timerChange->setInterval(500);
  fillTimer_ = new QTimer(this);
  fillTimer_->setInterval(0);
  connect(fillTimer_, &QTimer::timeout, this, [this] {
    if (!FillStep()) fillTimer_->stop();
  });

  const int index = Config.JsConsoleFilterIndex;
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
  TAppGuiHelper::ApplyCodeEditorColors(Editor);
  if (!event->spontaneous()) {
    TAppGuiHelper::KeepOnScreen(this);
    RunShowingErrors(this, [this] { cbFilterChange(); });
  }
}

void TfrmJSConsole::activateTimer() {
  timerChange->stop();
  timerChange->start();
}

void TfrmJSConsole::StepMatchNumber(int delta) {
  int number = kMinNumber;
  if (!ParseNumber(edtMatchNumber->text(), number)) number = kMinNumber;
  number = std::clamp(number + delta, kMinNumber, kMaxNumber);
  edtMatchNumber->setText(QString::number(number));
}

void TfrmJSConsole::SetText(TTextPieces text) {
  fillTimer_->stop();
  fill_ = std::move(text);
  fillChunk_ = 0;
  Editor->setReadOnly(false);
  Editor->clear();
  Editor->setReadOnly(true);
  // A short text is there at once; a long one arrives in pieces, with the window's turn between.
  if (FillStep()) fillTimer_->start();
}

bool TfrmJSConsole::FillStep() {
  const auto start = std::chrono::steady_clock::now();
  size_t bytes = 0;
  Editor->setReadOnly(false);
  // Each change told to its listeners costs a pass over the document before it (the editor's
  // accessibility counts the characters up to it): the pieces go in unannounced.
  const long events = Editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
  Editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  while (fillChunk_ < fill_.ChunkCount()) {
    // A chunk is one or more whole lines, at most one line's bound and a line break.
    const std::string_view chunk = fill_.Chunk(fillChunk_++);
    Editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(chunk.size()), chunk.data());
    bytes += chunk.size();
    if (bytes >= kFillStepBytes || std::chrono::steady_clock::now() - start >= kFillStepTime) break;
  }
  Editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(events));
  Editor->setReadOnly(true);
  if (fillChunk_ < fill_.ChunkCount()) return true;
  fill_.clear();
  return false;
}

bool TfrmJSConsole::Filling() const { return fillChunk_ < fill_.ChunkCount(); }

void TfrmJSConsole::cbFilterChange() {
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
      // An expression that does not compile raises here, before the editor changes.
      TRegex regex(match, true);
      regex.Compile();
      // One allowance for the whole filter: the first name the expression is given up on raises
      // too, before the editor changes.
      const TRegexOperation operation(static_cast<size_t>(items_->Count()));
      for (int32_t i = 0; i < items_->Count(); ++i) {
        const TRenInfo& item = *items_->GetItem(i);
        bool found = false;
        try {
          found = regex.Exec(item.FileName);
        } catch (const ERegExprMatch&) {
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
  if (!closed_) {
    closed_ = true;
    try {
      Config.JsConsoleFilterIndex = std::max(0, cbFilter->currentIndex());
      Config.JsConsoleFilterMatch = edtMatch->text().toStdString();
      int number = 1;
      Config.JsConsoleFilterMatchIndex = ParseNumber(edtMatchNumber->text(), number) ? number : 1;
      TAppGuiHelper::SaveFormPlacement(this);
      Config.Save();
    } catch (const std::exception& e) {
      ShowErrorBox(this, e.what());
    }
  }
  QDialog::done(result);
}

}  // namespace zelv
