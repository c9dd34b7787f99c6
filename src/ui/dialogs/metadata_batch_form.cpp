/*
 * Writes one metadata field into many files through ExifTool. Showing the window starts a read on
 * a worker thread, whose answer is queued back to the window's thread and there becomes the rows
 * and the list of fields to choose from. Choosing a field fills the old and new values, edits
 * restart a timer whose preview fills the status column, and the start button writes row by row on
 * the window's own thread. Preview and run both get their values from EvaluateRow inside a
 * TRowsContext. running_ keeps the rows from being edited during a run, and the handle shared with
 * the workers lets the window close before a read ends.
 */
#include "ui/dialogs/metadata_batch_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "ui/base/window_gate.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "metadata/exiftool_util.h"
#include "methods/new_case_method.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/read_only_file.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/image_list.h"
#include "ui/base/lasting_pool.h"
#include "ui/base/message_boxes.h"
#include "ui/base/name_list_model.h"
#include "ui/dialogs/dialog_colors.h"
#include "ui/tags/insert_tag_window.h"

namespace zelv {

namespace {

// The English text is itself the lookup key, so rewording a literal passed here also changes which
// translation is asked for.
QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The summary of a run: the lines that count items and errors are worded for their counts.
// notReached: the rows a stop left unwritten (0 when the run went to its end).
std::string BatchWriteSummary(int32_t processed, int32_t ok, int32_t notChanged, int32_t errors, int64_t notReached) {
  // RunRows puts a row it finishes in just one of the three counts, so they add up to processed: 5
  // processed may be 3 OK, 1 not changed and 1 error. Only an exception in the middle of a row
  // leaves it counted as processed and nothing else.
  std::string text =
      TLang::Translate(notReached > 0 ? "Batch write stopped." : "Batch write completed.") + "\n\n" +
      FormatText(CountWording(processed, "%d item processed.", "%d items processed."), processed) + "\n" +
      FormatText(TLang::Translate("%d OK."), ok) + "\n" +
      FormatText(TLang::Translate("%d not changed."), notChanged) + "\n" +
      FormatText(CountWording(errors, "%d error.", "%d errors."), errors);
  // With 10 rows and a stop after 4, notReached is 6 and this line is added; with 0 the text ends
  // at the errors.
  if (notReached > 0)
    text += "\n" + FormatText(CountWording(notReached, "%d item was not written.", "%d items were not written."),
                              notReached);
  return text;
}

// Empty unless SetExecHookForTesting filled it; Execute then runs the window modally for the user.
TMetaDataBatchForm::TExecHook gExecHook;

constexpr int kPreviewDelayMs = 400;

// The reads of the files the window opens on: a few at a time, never waited for.
QThreadPool& ReadPool() {
  // Made at first use and shared by later windows. Nothing here deletes it, so a read still
  // running when its window closes keeps its thread.
  static QThreadPool* pool = NewLastingPool(2);
  return *pool;
}

// The batch context of the writer's rows for one preview or run: counters, widths and the batch
// date see the rows as one batch, and nothing of it stays behind.
class TRowsContext {
public:
  // Fills the one shared batch context, so two of these must not overlap: the first to go would
  // clear the context under the other. The items are borrowed and have to outlive the object.
  explicit TRowsContext(const std::vector<TMetaDataItem>& rows) {
    std::vector<TRenInfo*> items;
    items.reserve(rows.size());
    for (const TMetaDataItem& row : rows) items.push_back(row.Item);
    TBatchContext& context = BatchContext();
    context.SetBatchItems(std::move(items));
    context.BatchItemCount = static_cast<uint32_t>(rows.size());
    context.BatchStartTime = Now();
    // This runs for each preview as well as for the run, so whatever the project does at the start
    // of a batch happens again every time.
    if (TagParser().Project) TagParser().Project->BeginBatch();
  }
  ~TRowsContext() {
    // Being a destructor, this also runs when an exception leaves the preview or the run, so the
    // shared context is not left pointing at the rows' items.
    TBatchContext& context = BatchContext();
    context.Clear();
    context.BatchStartTime = 0;
  }
  // A copy would clear the shared context when it goes, while the first object still relies on it.
  TRowsContext(const TRowsContext&) = delete;
  TRowsContext& operator=(const TRowsContext&) = delete;
};

// Callers put a state in brackets, such as an error, a blank or no change, and pass a real value
// bare, so the two can be told apart in the status column.
std::string NewValueStatus(const std::string& text) { return Lang(TLangId::txtnewvalue) + ": " + text; }

// "a,b" for the message; a value that holds a comma, a quote or a blank is quoted.
std::string JoinQuoted(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += ',';
    // An empty value is quoted too, so a file without an extension shows as "" in the list instead
    // of vanishing between two commas. The values txt and "a b" without its quotes give txt,"a b".
    if (value.empty() || value.find_first_of(",\" ") != std::string::npos) {
      out += '"';
      for (char c : value) {
        // A quote inside a quoted value is doubled: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += value;
    }
  }
  return out;
}

// The file itself: given a link, ExifTool would replace the link by a regular file.
std::string WritePathOf(const TRenInfo& item) {
  // When the path cannot be resolved, the item's own name is used unchanged and the write itself
  // decides the outcome.
  std::string resolved;
  int error = 0;
  return platform::RealPath(item.FileName, resolved, error) ? resolved : item.FileName;
}

// A status cell shows one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

// Decides which names may be passed to ExifTool as the field to write. It is applied to ExifTool's
// list of writable tags, to the spellings offered in the combo box and to the chosen text.
// Characters with a meaning of their own in an ExifTool argument, such as '=' and '<', are refused
// along with blanks.
bool IsWritableFieldName(const std::string& name) {
  if (name.empty()) return false;
  // The unsigned type matters: a byte above 127 could be negative as a plain char, and
  // std::isalnum is undefined for such values.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != ':' && c != '_' && c != '-') return false;
  // The group before the last colon plays no part in the check: XMP-dc:Title is judged as "title"
  // and System:FileName as "filename", which the next test refuses.
  const size_t colon = name.rfind(':');
  const std::string tag = LowerCaseAscii(colon == std::string::npos ? name : name.substr(colon + 1));
  // Tags such as FileName, FileModifyDate and Directory act on the file itself, so writing them
  // would rename, move or redate it. The prefix test is broad and also refuses a tag like
  // FileSource. A name that ends in a colon leaves an empty tag.
  if (tag.empty() || tag.rfind("file", 0) == 0 || tag.rfind("directory", 0) == 0) return false;
  // ExifTool takes these names as orders to make a link, try out a rename or work from a GPS
  // track, not as plain values to store.
  static const std::set<std::string> kDenied = {"hardlink", "symlink", "testname", "geotag", "geosync", "geotime"};
  return kDenied.count(tag) == 0;
}

// ---------------------------------------------------------------------------------------------
// The grid

TMetaDataGridModel::TMetaDataGridModel(TMetaDataBatchForm& form) : QAbstractTableModel(&form), form_(form) {}

// The model keeps no copy of the data and reads the form's rows at every call. The form therefore
// has to call Reset after it replaces the rows and RowsChanged after it alters values in them.
int TMetaDataGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(form_.Rows().size());
}

int TMetaDataGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TMetaDataGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(form_.Rows().size())) return {};
  const TMetaDataItem& row = form_.Rows()[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      switch (index.column()) {
        case colFileName: return Q(row.Item ? platform::ExtractFileName(row.Item->FileName) : std::string());
        case colOriginal: return Q(row.OriginalValue);
        case colNewValue: return Q(row.NewValue);
        // The delegate fetches this text as the label of the button it draws; the tags column
        // needs none because its button shows an icon.
        case colAction: return Tr("Action");
        case colStatus: return Q(row.StatusText);
        default: return {};
      }
    case Qt::ToolTipRole:
      if (index.column() == colStatus) return Q(row.StatusText);
      if (index.column() == colOriginal) return Q(row.OriginalValue);
      return {};
    case Qt::ForegroundRole:
      // An invalid colour means the row has none of its own, and the view then paints the text in
      // its normal colour.
      if (index.column() == colStatus && row.StatusColor.isValid()) return row.StatusColor;
      return {};
    case Qt::BackgroundRole:
      if (index.column() != colNewValue && index.column() != colStatus)
        return form_.palette().color(QPalette::Window);
      return {};
    default:
      return {};
  }
}

QVariant TMetaDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case colFileName: return Tr("Filename");
    case colOriginal: return Q(Lang(TLangId::txtoriginalvalue));
    case colNewValue: return Q(Lang(TLangId::txtnewvalue));
    case colStatus: return Tr("Status");
    default: return QString();
  }
}

Qt::ItemFlags TMetaDataGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Only the new value can be chosen and edited, and only before the run.
  if (index.column() == colNewValue && !form_.IsRunning())
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  return Qt::ItemIsEnabled;
}

bool TMetaDataGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The same conditions as in flags, checked again because setData can be called without asking
  // for the flags first.
  if (!index.isValid() || role != Qt::EditRole || index.column() != colNewValue || form_.IsRunning()) return false;
  TMetaDataItem& row = form_.Rows()[static_cast<size_t>(index.row())];
  const std::string text = value.toString().toStdString();
  // Accepted without a signal, so opening an editor and leaving it unchanged does not restart the
  // preview.
  if (text == row.NewValue) return true;
  // The text is stored as typed, tags included; EvaluateRow works the tags out for the preview and
  // again for the write.
  row.NewValue = text;
  emit dataChanged(index, index);
  form_.NewValueChanged();
  return true;
}

void TMetaDataGridModel::Reset() {
  beginResetModel();
  endResetModel();
}

void TMetaDataGridModel::RowsChanged(int first, int last) {
  // Callers pass the row count minus one as last, so an empty table arrives here as 0 and -1 and
  // nothing is sent.
  if (first > last || first < 0) return;
  emit dataChanged(index(first, 0), index(last, colCount - 1));
}

// The buttons are only painted, not real widgets. A click on one reaches the form through the
// view's clicked signal, which FormCreate connects to lstItemsButtonClick.
void TMetaDataGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (index.column() != TMetaDataGridModel::colTags && index.column() != TMetaDataGridModel::colAction) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QWidget* widget = option.widget;
  painter->fillRect(option.rect, option.palette.color(QPalette::Window));
  QStyleOptionButton button;
  button.rect = option.rect.adjusted(1, 1, -1, -1);
  button.state = QStyle::State_Enabled | QStyle::State_Raised;
  button.palette = option.palette;
  if (index.column() == TMetaDataGridModel::colTags) {
    button.icon = SharedImage(54);
    // The icon leaves a margin inside the button but never falls below 8 pixels: a 24 by 24 cell
    // gives a 22 pixel button and a 16 pixel icon.
    const int side = std::max(8, std::min(button.rect.width(), button.rect.height()) - 6);
    button.iconSize = QSize(side, side);
  } else {
    button.text = index.data(Qt::DisplayRole).toString();
  }
  // The option may come without a widget, in which case the application's style draws the button.
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

// ---------------------------------------------------------------------------------------------
// The window

struct TMetaDataBatchForm::THandle {
  // Guards Form. A worker holds it from testing Form until its call is queued, and the destructor
  // takes it to clear Form, so the window cannot go between the two.
  std::mutex Mutex;
  // Null once the window is being destroyed. The workers own a share of the handle, so they can
  // still look here after that.
  TMetaDataBatchForm* Form = nullptr;
};

// The item pointers are borrowed: the caller keeps the items alive for as long as the window
// exists.
TMetaDataBatchForm::TMetaDataBatchForm(QWidget* owner, std::vector<TRenInfo*> items)
    : QDialog(owner), items_(std::move(items)), handle_(std::make_shared<THandle>()) {
  handle_->Form = this;
  setObjectName("MetaDataBatchForm");
  setWindowTitle(Tr("Batch write metadata"));
  FormCreate();
}

TMetaDataBatchForm::~TMetaDataBatchForm() {
  {
    // Closing never waits for a read still running: its answer finds no window and is dropped.
    std::lock_guard<std::mutex> lock(handle_->Mutex);
    handle_->Form = nullptr;
  }
  // An exception that left a destructor would end the program, so a placement that cannot be saved
  // is simply given up.
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (...) {
  }
}

void TMetaDataBatchForm::FormCreate() {
  lblDescription = new QLabel(
      Tr("Changing metadata of files can potentially corrupt files. Please make sure to backup any files before "
         "attempting to change any metadata. Also only use this functionality on files located on local hard "
         "drive. Will work with most JPEGs and many other file types."),
      this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);
  lblMetaDataField = new QLabel(Tr("Metadata field:"), this);
  lblMetaDataField->setObjectName("lblMetaDataField");
  cbMetaDataField = new QComboBox(this);
  cbMetaDataField->setObjectName("cbMetaDataField");
  cbMetaDataField->setMaxVisibleItems(20);
  cbMetaDataField->setMinimumWidth(TAppGuiHelper::ScaleToMainMonitor(220));
  fieldNames_ = new TNameListModel(cbMetaDataField);
  ShowNamesInCombo(cbMetaDataField, fieldNames_, 20);
  lblMetaDataField->setBuddy(cbMetaDataField);
  btnStart = new QPushButton(Tr("START BATCH"), this);
  btnStart->setObjectName("btnStart");
  // Stays disabled until cbMetaDataFieldSelect accepts a field.
  btnStart->setEnabled(false);
  mniAction = new QPushButton(Tr("Action"), this);
  mniAction->setObjectName("mniAction");
  mniAction->setEnabled(false);
  btnCancelBatch = new QPushButton(Tr("Cancel"), this);
  btnCancelBatch->setObjectName("btnCancelBatch");
  btnCancelBatch->hide();
  btnClose = new QPushButton(Tr("Close"), this);
  btnClose->setObjectName("btnClose");
  btnClose->hide();

  Model = new TMetaDataGridModel(*this);
  lstItems = new QTableView(this);
  lstItems->setObjectName("lstItems");
  lstItems->setModel(Model);
  // A view does not take ownership of its delegate, so the view is passed as the parent that
  // deletes it.
  lstItems->setItemDelegate(new TMetaDataGridDelegate(lstItems));
  lstItems->setSelectionMode(QAbstractItemView::SingleSelection);
  lstItems->setSelectionBehavior(QAbstractItemView::SelectItems);
  lstItems->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  lstItems->verticalHeader()->hide();
  lstItems->verticalHeader()->setDefaultSectionSize(TAppGuiHelper::ScaleToMainMonitor(24));
  lstItems->horizontalHeader()->setStretchLastSection(true);
  const int widths[TMetaDataGridModel::colCount] = {220, 220, 220, 24, 60, 220};
  for (int column = 0; column < TMetaDataGridModel::colCount; ++column)
    lstItems->setColumnWidth(column, TAppGuiHelper::ScaleToMainMonitor(widths[column]));
  lstItems->hide();

  auto* fieldRow = new QHBoxLayout;
  fieldRow->addWidget(lblMetaDataField);
  fieldRow->addWidget(cbMetaDataField);
  fieldRow->addWidget(btnStart);
  fieldRow->addWidget(mniAction);
  fieldRow->addStretch(1);
  auto* bottomRow = new QHBoxLayout;
  bottomRow->addStretch(1);
  bottomRow->addWidget(btnCancelBatch);
  bottomRow->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblDescription);
  layout->addLayout(fieldRow);
  layout->addWidget(lstItems, 1);
  // Takes up the free room while the grid is hidden and so keeps the bottom row at the bottom;
  // once shown, the grid gets that room through its stretch of 1.
  layout->addStretch(0);
  layout->addLayout(bottomRow);

  UpdateNewValuesTimer = new QTimer(this);
  UpdateNewValuesTimer->setSingleShot(true);
  UpdateNewValuesTimer->setInterval(kPreviewDelayMs);

  BuildActionMenu();
  pmRowAction = new QMenu(this);
  pmRowAction->setObjectName("pmRowAction");
  // Wraps a handler so that what it throws is shown to the user, since Qt does not support
  // exceptions leaving a slot. The action is captured by copy because the connection lives on
  // after this method returns.
  const auto guard = [this](auto action) {
    return [this, action] { RunShowingErrors(this, action); };
  };
  pmRowAction->addAction(Tr("Copy value to all"), this, guard([this] { mniCopyToAllClick(); }))
      ->setObjectName("mniCopyToAll");
  pmRowAction->addAction(Tr("Copy value to all above"), this, guard([this] { mniCopyToAllAboveClick(); }))
      ->setObjectName("mniCopyToAllAbove");
  pmRowAction->addAction(Tr("Copy value to all below"), this, guard([this] { mniCopyToAllBelowClick(); }))
      ->setObjectName("mniCopyToAllBelow");

  connect(cbMetaDataField, qOverload<int>(&QComboBox::activated), this, guard([this] { cbMetaDataFieldSelect(); }));
  connect(btnStart, &QPushButton::clicked, this, guard([this] { btnStartClick(); }));
  connect(mniAction, &QPushButton::clicked, this,
          [this] { pmAction->popup(mniAction->mapToGlobal(QPoint(0, mniAction->height()))); });
  connect(btnCancelBatch, &QPushButton::clicked, this, [this] { btnCancelBatchClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(UpdateNewValuesTimer, &QTimer::timeout, this, guard([this] { UpdateNewValuesTimerTimer(); }));
  connect(lstItems, &QTableView::clicked, this, [this](const QModelIndex& index) {
    const int row = index.row(), column = index.column();
    if (column == TMetaDataGridModel::colTags || column == TMetaDataGridModel::colAction)
      RunShowingErrors(this, [this, row, column] { lstItemsButtonClick(row, column); });
  });

  // The default size comes first so that a stored placement has the last word.
  resize(TAppGuiHelper::ScaleToMainMonitor(1000), TAppGuiHelper::ScaleToMainMonitor(560));
  TAppGuiHelper::RestoreFormPlacement(this);
}

void TMetaDataBatchForm::BuildActionMenu() {
  pmAction = new QMenu(this);
  pmAction->setObjectName("pmAction");
  QMenu* changeCase = pmAction->addMenu(Tr("Change case"));
  changeCase->setObjectName("mniChangeCase");
  // caseType is the number TBatchMethodNewCase::ApplyCase expects, not the entry's place in the
  // menu: the third entry passes 3. The inner lambda copies it because it runs long after this
  // method has ended.
  const auto add = [&](TLangId text, const char* name, uint8_t caseType) {
    changeCase->addAction(Q(Lang(text)), this, [this, caseType] {
      RunShowingErrors(this, [this, caseType] { ChangeCaseClick(caseType); });
    })->setObjectName(name);
  };
  add(TLangId::txtlowercase, "mniLowerCase", 0);
  add(TLangId::txtuppercase, "mniUpperCase", 1);
  add(TLangId::txttitlecase, "mniTitleCase", 3);
}

void TMetaDataBatchForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Neither these nor a second show may load the files again.
  if (event->spontaneous() || shown_) return;
  shown_ = true;
  // The reader may fail; the window stays usable with what it has.
  RunShowingErrors(this, [this] { FormShow(); });
}

void TMetaDataBatchForm::FormShow() {
  shown_ = true;
  access_ = CreateExifToolAccess();
  // showEvent shows this error, and the window stays open without rows or fields.
  if (!access_) throw EExifToolError("ExifTool not found");
  loading_ = true;
  StartLoad();
}

void TMetaDataBatchForm::StartLoad() {
  // Reached from FormShow and again from the callback below. loading_ is false once the window was
  // closed or the read has finished, and load_ is set once a read has started, so at most one read
  // starts per load.
  if (!loading_ || load_) return;
  // Which files ExifTool writes is known once its lists are loaded, off this thread: the read
  // starts when they are in.
  const bool ready = TExifToolUtil::CapabilitiesReady([handle = handle_] {
    std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TMetaDataBatchForm* form = handle->Form)
      QMetaObject::invokeMethod(form, [form] { form->TakeAnswer([form] { form->StartLoad(); }); },
                                Qt::QueuedConnection);
  });
  // The queued callback comes back to this method and passes the test then.
  if (!ready) return;
  // Only the files that get rows are read: ExifTool cannot write a folder.
  loadItems_.clear();
  // Keep these conditions in step with those in FillRows, which decide the rows: an item that got
  // a row but was not read here would have no values stored from this read.
  for (TRenInfo* item : items_)
    if (item && item->Checked && item->IsFile && access_->IsWritableExtension(item->ExtLower))
      loadItems_.push_back(item);
  // The pointer also identifies the read. The worker holds its own share, so resetting load_
  // abandons a read without waiting for it, and LoadFinished knows a late answer by its different
  // pointer.
  load_ = std::shared_ptr<TExifToolItemsRead>(access_->CreateItemsRead(loadItems_));
  // The worker sees only the read (plain data); the items and the window stay on this thread.
  ReadPool().start([handle = handle_, read = load_] {
    read->Run();
    std::lock_guard<std::mutex> lock(handle->Mutex);
    // The call is only queued, so the mutex is held briefly, and Qt drops a call still queued for
    // a window that has been destroyed.
    if (TMetaDataBatchForm* form = handle->Form)
      QMetaObject::invokeMethod(form, [form, read] { form->TakeAnswer([form, read] { form->LoadFinished(read); }); },
                                Qt::QueuedConnection);
  });
}

void TMetaDataBatchForm::TakeAnswer(std::function<void()> action) {
  // Taken while nothing else holds the window; a window gone meanwhile takes nothing.
  TWindowGate::Instance().RunOrKeep([form = QPointer<TMetaDataBatchForm>(this), action = std::move(action)] {
    // The action itself holds a raw pointer to the form and may have been kept for a while, so it
    // runs only after this test.
    if (form) RunShowingErrors(form, action);
  });
}

void TMetaDataBatchForm::LoadFinished(const std::shared_ptr<TExifToolItemsRead>& read) {
  // An answer to a read this window no longer waits for is dropped.
  if (!read || read != load_) return;
  // Cleared before Store, which may throw: the window is then not left waiting for a read that has
  // already ended.
  load_.reset();
  loading_ = false;
  // ExifTool that could not be run leaves the window without rows, and says why.
  read->Store(loadItems_);
  FillRows();
}

void TMetaDataBatchForm::FillRows() {
  TExifToolAccess* access = access_.get();
  // ExifTool does not distinguish case in tag names, so both sides are compared in lower case.
  std::unordered_set<std::string> writable;  // lower-cased
  const std::vector<std::string> writableTags = access->GetWritableTags();
  writable.reserve(writableTags.size());
  for (const std::string& tag : writableTags)
    if (IsWritableFieldName(tag)) writable.insert(LowerCaseAscii(tag));

  rows_.clear();
  // Being ordered by the lower-cased name, it gives the combo box an alphabetical list whatever
  // the spelling, and it holds a field found in several files once.
  std::map<std::string, std::string> names;  // lower-cased -> spelling
  std::set<std::string> unsupported;
  for (TRenInfo* item : items_) {
    // ExifTool cannot write a folder.
    if (!item || !item->Checked || !item->IsFile) continue;
    if (!access->IsWritableExtension(item->ExtLower)) {
      unsupported.insert(item->ExtLower);
      continue;
    }
    // Just the item for now; cbMetaDataFieldSelect fills in the values and the status.
    rows_.push_back({item, {}, {}, {}, {}});
    // Values the list let go since the read above are read again.
    const TMetaDataDictionary& values = item->GetExifToolValues();
    for (const auto& [key, value] : values.Items()) {
      const std::string lower = LowerCaseAscii(key);
      // A field is offered only if at least one file has it and ExifTool can write it. The first
      // file that brings a name settles its spelling.
      if (names.count(lower) || !writable.count(lower)) continue;
      const std::string known = values.NameOf(lower);
      const std::string spelling = known.empty() ? key : known;
      if (IsWritableFieldName(spelling)) names.emplace(lower, spelling);
    }
  }
  Model->Reset();
  std::vector<std::string> spellings;
  spellings.reserve(names.size());
  for (auto& [lower, spelling] : names) spellings.push_back(std::move(spelling));
  fieldNames_->Set({}, std::move(spellings));
  // No field is chosen for the user. Setting the index in code does not emit activated, so
  // cbMetaDataFieldSelect does not run here.
  cbMetaDataField->setCurrentIndex(-1);
  if (unsupported.empty()) return;
  ShowInfoBox(this, Lang(TLangId::msg_info_unsupportedextensions) + ":\n" +
                        JoinQuoted(std::vector<std::string>(unsupported.begin(), unsupported.end())));
}

void TMetaDataBatchForm::EndEditing() {
  // Leaving the current cell commits the value being edited and closes its editor.
  if (lstItems->currentIndex().isValid()) lstItems->setCurrentIndex(QModelIndex());
}

// Loads the values of the chosen field into the rows. New values typed for the field chosen before
// are dropped.
void TMetaDataBatchForm::cbMetaDataFieldSelect() {
  if (running_) return;
  EndEditing();
  field_ = cbMetaDataField->currentText().toStdString();
  // A refused name counts as no field at all: the values are emptied, the buttons disabled and the
  // grid hidden below.
  if (!IsWritableFieldName(field_)) field_.clear();
  for (TMetaDataItem& row : rows_) {
    row.OriginalValue = field_.empty() ? std::string() : row.Item->GetOwnExifToolValue(field_);
    // Old and new value start out equal, so a row the user leaves alone counts as not changed and
    // its file is not written.
    row.NewValue = row.OriginalValue;
    row.StatusText.clear();
    row.StatusColor = QColor();
  }
  const bool chosen = !field_.empty();
  btnStart->setEnabled(chosen);
  mniAction->setEnabled(chosen);
  lstItems->setVisible(chosen);
  Model->RowsChanged(0, static_cast<int>(rows_.size()) - 1);
  RestartPreviewTimer();
}

// Puts the preview off by the full delay again: changes at 0 and 300 ms give one preview, at 700
// ms.
void TMetaDataBatchForm::RestartPreviewTimer() {
  UpdateNewValuesTimer->stop();
  UpdateNewValuesTimer->start();
}

void TMetaDataBatchForm::NewValueChanged() { RestartPreviewTimer(); }

// Works out the text to write for one row. On false, error holds the reason and value must not be
// used, as it may be incomplete. Both callers set up a TRowsContext first, which the tags rely on.
bool TMetaDataBatchForm::EvaluateRow(size_t row, std::string& value, std::string& error) {
  TRenInfo& item = *rows_[row].Item;
  value = rows_[row].NewValue;
  // Without a '<' there is no tag in the text, so it is taken literally.
  if (value.find('<') == std::string::npos) return true;
  // A failing tag marks the item and gives nothing: the item's status in the main list is not
  // the writer's to change, and a value with a part missing must not be written.
  const int32_t savedCode = item.ErrorCode;
  const std::string savedMessage = item.ErrorMessage.str();
  const bool savedOwnReason = item.OwnReason;
  // Cleared so that an error the item already carried is not mistaken for a failure of these tags.
  item.ErrorCode = 0;
  item.ErrorMessage.clear();
  bool ok = true;
  try {
    value = TPreparedTagsCache::GetOrCreate(value)->Apply(item, static_cast<int32_t>(row));
    // Tags report a failure through the item's code as well as by throwing. Some codes other than
    // 0 still count as OK.
    if (item.ErrorCode != 0 && !IsStatusOK(item.ErrorCode)) {
      error = item.GetErrorText();
      ok = false;
    }
  } catch (const std::exception& e) {
    error = e.what();
    ok = false;
  }
  // Reached after success, after an error code and after a caught exception alike, so the main
  // list sees the item's status as it was.
  item.ErrorCode = savedCode;
  item.ErrorMessage = savedMessage;
  item.OwnReason = savedOwnReason;
  return ok;
}

void TMetaDataBatchForm::UpdateNewValuesTimerTimer() {
  UpdateNewValuesTimer->stop();
  if (running_ || field_.empty()) return;
  TRowsContext context(rows_);
  // The preview's expressions share one allowance: once one is given up, the rows after it say so
  // at once instead of each spending its own time.
  const TRegexOperation operation(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    TMetaDataItem& row = rows_[i];
    std::string value, error;
    // The order of the tests matters. A failed value is not compared at all, and no change is
    // tested before blank: an empty field that stays empty is unchanged, while "Paris" turned into
    // nothing gets the warning, because the write would empty the field.
    if (!EvaluateRow(i, value, error)) {
      row.StatusText = NewValueStatus("[" + error + "]");
      row.StatusColor = ThemeColorError;
    } else if (value == row.OriginalValue) {
      row.StatusText = NewValueStatus("[" + Lang(TLangId::txtnochange) + "]");
      row.StatusColor = ThemeColorDimmed;
    } else if (value.empty()) {
      row.StatusText = NewValueStatus("[" + Lang(TLangId::txtblank) + "]");
      row.StatusColor = ThemeColorWarning;
    } else {
      row.StatusText = NewValueStatus(value);
      row.StatusColor = QColor();
    }
  }
  Model->RowsChanged(0, static_cast<int>(rows_.size()) - 1);
}

void TMetaDataBatchForm::btnStartClick() {
  if (running_ || field_.empty()) return;
  // Commits a value still open in its editor, so that the run includes it.
  EndEditing();
  // Only Yes starts: the run cannot be reverted.
  if (!AskYesNo(this, Lang(TLangId::msg_confirm_startbatchwrite))) return;
  UpdateNewValuesTimer->stop();
  RunBatch();
}

void TMetaDataBatchForm::RunBatch() {
  stopRequest_ = false;
  counters_ = {};
  running_ = true;
  // These controls are not enabled again after the run, so a window makes one run; btnClose
  // appears instead.
  lblMetaDataField->setEnabled(false);
  cbMetaDataField->setEnabled(false);
  btnStart->setEnabled(false);
  mniAction->setEnabled(false);
  btnCancelBatch->show();
  // Kept until the gate is released and running_ is cleared; only then are the message boxes
  // opened.
  std::string failure;
  {
    // The rows are served between writes; only this window's Cancel may act meanwhile.
    const TGateHold gate(this);
    // Esc anywhere is this run's Cancel, not the window's close.
    TWindowGate::Instance().SetStop([this] { btnCancelBatchClick(); }, btnCancelBatch, this);
    try {
      // The run uses an access of its own, apart from access_, and lets go of it when the try
      // block ends.
      std::unique_ptr<TExifToolAccess> access = CreateExifToolAccess();
      if (!access) throw EExifToolError("ExifTool not found");
      RunRows(*access);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "Unknown error";
    }
  }
  TWindowGate::Instance().ClearStop(this);
  running_ = false;
  btnCancelBatch->hide();
  btnClose->show();
  Model->RowsChanged(0, static_cast<int>(rows_.size()) - 1);
  // The rows written before a failure stay written: the summary tells which ones they were.
  if (!failure.empty()) ShowErrorBox(this, failure);
  // A run that Cancel (or closing) stopped before its last row says so, and what it left.
  const int64_t notReached =
      failure.empty() && stopRequest_ ? static_cast<int64_t>(rows_.size()) - counters_.Processed : 0;
  // A Cancel during the last row leaves nothing unwritten, so notReached is 0 and the summary
  // reads as completed.
  ShowInfoBox(this, BatchWriteSummary(counters_.Processed, counters_.OK, counters_.NotChanged, counters_.Errors,
                                      notReached));
  // Carries out the close that reject or closeEvent put off while rows were being written.
  if (closeAfterRun_) QDialog::reject();
}

void TMetaDataBatchForm::RunRows(TExifToolAccess& access) {
  // One context spans the whole run, so counters go on from row to row.
  TRowsContext context(rows_);
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Tested only between rows: a write that has begun is finished, read back and counted before
    // the run stops.
    if (stopRequest_) break;
    TMetaDataItem& row = rows_[i];
    ++counters_.Processed;
    // The text as typed is compared, before tags are worked out. An original value that happens to
    // contain a '<' is therefore left alone unless the user edits it.
    if (row.NewValue == row.OriginalValue) {
      row.StatusText = Lang(TLangId::txtnochange);
      ++counters_.NotChanged;
    } else {
      std::string value, error;
      if (!EvaluateRow(i, value, error)) {
        row.StatusText = NewValueStatus("[" + error + "]");
        row.StatusColor = ThemeColorError;
        ++counters_.Errors;
      } else {
        TRenInfo& item = *row.Item;
        const TExifToolWriteResult result = access.WriteTag(WritePathOf(item), field_, value);
        bool verified = false;
        // A reported write is not taken as proof. The file is read again and the row is OK only if
        // the field now holds exactly the value asked for.
        if (result.Written()) {
          // Read back through the same access: its ExifTool is already running.
          item.ExifToolLoaded = false;
          access.ReadMetadata({&item});
          // If "Paris" is what comes back after "Paris, France" was written, the row is an error
          // even though the file was changed.
          verified = !result.ValueDiffers && item.GetOwnExifToolValue(field_) == value;
        }
        if (verified) {
          row.StatusText = Lang(TLangId::txtok);
          row.StatusColor = StatusGreen();
          ++counters_.OK;
          // The write changed the file, so what the item had read from it before is renewed.
          item.RecreateMetaReader();
          item.LoadFileInfo();
        } else {
          // Two different failures: the file was written but the field does not hold the value, or
          // the file was not written.
          row.StatusText = Lang(result.Written() ? TLangId::err_fieldwriteerror : TLangId::err_fieldwritefailed);
          // What ExifTool did in place of the write asked for: a shortened value, other files.
          if (result.ValueDiffers || result.CountMismatch) row.StatusText += ": " + OneLine(result.Message);
          row.StatusColor = ThemeColorError;
          ++counters_.Errors;
        }
      }
    }
    // Sent before the events are processed, so the row's result can be painted while the run goes
    // on.
    Model->RowsChanged(static_cast<int>(i), static_cast<int>(i));
    // Cancel and a close request can arrive between rows.
    QCoreApplication::processEvents();
  }
}

void TMetaDataBatchForm::btnCancelBatchClick() {
  // Only raises the flag; RunRows sees it before its next row. Without a run there is nothing to
  // stop.
  if (running_) stopRequest_ = true;
}

void TMetaDataBatchForm::btnCloseClick() { accept(); }

void TMetaDataBatchForm::lstItemsButtonClick(int row, int column) {
  if (field_.empty() || running_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
  EndEditing();
  // Remembered for the row menu: popup returns at once, and the copy actions run later and need to
  // know which row they were opened on.
  currentRow_ = row;
  lstItems->setCurrentIndex(Model->index(row, TMetaDataGridModel::colNewValue));
  if (column == TMetaDataGridModel::colTags) {
    // The tag window works on a line edit, so a hidden one carries the value there and back. If
    // the window is not confirmed, the row keeps its value.
    QLineEdit edit(Q(rows_[static_cast<size_t>(row)].NewValue), this);
    edit.hide();
    if (!TInsertTagWnd::Execute(&edit, false, nullptr)) return;
    rows_[static_cast<size_t>(row)].NewValue = edit.text().toStdString();
    // The value went straight into the row and not through setData, so the view and the preview
    // have to be told here.
    Model->RowsChanged(row, row);
    RestartPreviewTimer();
  } else if (column == TMetaDataGridModel::colAction) {
    const QRect cell = lstItems->visualRect(Model->index(row, column));
    pmRowAction->popup(lstItems->viewport()->mapToGlobal(cell.bottomLeft()));
  }
}

void TMetaDataBatchForm::CopyCurrentValue(size_t first, size_t last) {
  if (currentRow_ < 0 || currentRow_ >= static_cast<int>(rows_.size()) || running_) return;
  // The text is copied with its tags, not with their result, so each row works them out for its
  // own file.
  const std::string value = rows_[static_cast<size_t>(currentRow_)].NewValue;
  // last is not included. With row 3 of 10 as the source, "above" fills rows 0 to 2 and "below"
  // rows 4 to 9.
  for (size_t i = first; i < last && i < rows_.size(); ++i) rows_[i].NewValue = value;
  Model->RowsChanged(0, static_cast<int>(rows_.size()) - 1);
  RestartPreviewTimer();
}

void TMetaDataBatchForm::mniCopyToAllClick() { CopyCurrentValue(0, rows_.size()); }

void TMetaDataBatchForm::mniCopyToAllAboveClick() {
  if (currentRow_ >= 0) CopyCurrentValue(0, static_cast<size_t>(currentRow_));
}

void TMetaDataBatchForm::mniCopyToAllBelowClick() {
  // From the last row the range is empty and no value changes.
  if (currentRow_ >= 0) CopyCurrentValue(static_cast<size_t>(currentRow_) + 1, rows_.size());
}

void TMetaDataBatchForm::ChangeCaseClick(uint8_t caseType) {
  if (running_) return;
  EndEditing();
  // Changes the text in the cell; tags in it are worked out only afterwards, by the preview or the
  // run.
  for (TMetaDataItem& row : rows_) row.NewValue = TBatchMethodNewCase::ApplyCase(row.NewValue, caseType);
  Model->RowsChanged(0, static_cast<int>(rows_.size()) - 1);
  RestartPreviewTimer();
}

void TMetaDataBatchForm::reject() {
  // Closing during a run acts as Cancel: the window goes after the current row.
  if (running_) {
    stopRequest_ = true;
    closeAfterRun_ = true;
    return;
  }
  // A read of the files still running is given up: its answer is dropped when it comes.
  load_.reset();
  // A StartLoad still to come from the capabilities callback sees this and returns without
  // starting a read.
  loading_ = false;
  QDialog::reject();
}

void TMetaDataBatchForm::closeEvent(QCloseEvent* event) {
  if (running_) {
    stopRequest_ = true;
    closeAfterRun_ = true;
    // The window has to stay: RunBatch is still on the stack below this event and goes on using
    // its members.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TMetaDataBatchForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    TAppGuiHelper::OpenUserGuide("write_metadata", "");
    return;
  }
  QDialog::keyPressEvent(event);
}

void TMetaDataBatchForm::Execute(QWidget* owner, std::vector<TRenInfo*> items) {
  // The window lives on the stack and the call returns once it is closed, so the items need to
  // stay valid only that long.
  TMetaDataBatchForm dialog(owner, std::move(items));
  if (gExecHook)
    ExecDialog(dialog, [&] { gExecHook(dialog); });
  else
    dialog.exec();
}

// An empty function brings back the normal modal window.
void TMetaDataBatchForm::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

}  // namespace zelv
