#include "ui/views/item_details_frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "core/config.h"
#include "core/date_utils.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/exiftool_access.h"
#include "items/item_read_job.h"
#include "items/metadata_store.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "metadata/exiftool_util.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/lasting_pool.h"
#include "ui/base/message_boxes.h"
#include "ui/base/window_gate.h"
#include "ui/views/items_view_helper.h"

namespace zelv {

namespace {

constexpr const char* kMergedGroup = "Metadata";
constexpr const char* kCsvGroup = "CSV";
constexpr const char* kExifToolGroup = "Exiftool";
constexpr const char* kExifToolSite = "https://exiftool.org/";


std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetLink(QLabel* label, const std::string& text, bool link) {
  const QString escaped = QString::fromStdString(text).toHtmlEscaped();
  label->setText(link ? QStringLiteral("<a href=\"#\">%1</a>").arg(escaped) : escaped);
  label->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Field names go to ExifTool as one argument; only plain tag names are accepted.
bool IsPlainTagName(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-';
  });
}

void AddReaderGroups(const TMetaData& reader, std::vector<TfrmItemDetails::TGroup>& groups) {
  for (size_t i = 0; i < reader.Children.Count(); ++i) {
    const TMetaData& child = reader.Children[i];
    groups.push_back({"Metadata: " + child.ReaderName(), TfrmItemDetails::TGroupKind::Reader, &child});
    AddReaderGroups(child, groups);
  }
}

// The values of a reader's children, depth first: merged, a value of a higher reader wins over
// the same name of a lower one.
void AddChildValues(const TMetaData& reader, std::vector<const TMetaDataDictionary*>& values) {
  for (size_t i = 0; i < reader.Children.Count(); ++i) {
    values.push_back(&reader.Children[i].Values);
    AddChildValues(reader.Children[i], values);
  }
}

char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char UpperAsciiChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::function<void()>& RowHook() {
  static std::function<void()> hook;
  return hook;
}

void RowMade() {
  if (RowHook()) RowHook()();
}

// A piece of work gives the window its turn after this long, whatever its count says.
constexpr auto kStepTime = std::chrono::milliseconds(25);

class TStepClock {
public:
  TStepClock() : end_(std::chrono::steady_clock::now() + kStepTime) {}
  // Looks at the clock every few calls only: a call costs less than reading it.
  bool Over() { return (++calls_ & 15) == 0 && std::chrono::steady_clock::now() >= end_; }

private:
  std::chrono::steady_clock::time_point end_;
  unsigned calls_ = 0;
};

}  // namespace

// The rows of the chosen group, where their values lie: pairs of the item's readers or of its
// ExifTool values (pointers into the dictionaries, which the metadata store leaves be while the
// item is pinned), its CSV values by column, or the few file facts made here. The text of a row
// is made only when it is asked for.
class TDetailsRows {
public:
  struct TPair {
    const TMetaDataDictionary::TMap::value_type* Entry;  // lower-case key and value
    const TMetaDataDictionary* Owner;  // spells the name
  };

  void Clear() {
    kind_ = TKind::None;
    std::vector<TPair>().swap(pairs_);
    own_.clear();
    item_ = nullptr;
    csvCount_ = 0;
  }
  // Pairs to come (Pairs()), pointing into item's values as they are now.
  void StartPairs(const TRenInfo* item) {
    Clear();
    kind_ = TKind::Pairs;
    item_ = item;
    changes_ = MetadataStore().PinnedChanges();
  }
  std::vector<TPair>& Pairs() { return pairs_; }
  void SetCsv(const TRenInfo* item) {
    Clear();
    kind_ = TKind::Csv;
    item_ = item;
    csvCount_ = item->CsvValues ? item->CsvValues->size() : 0;
  }
  void SetOwn(std::vector<std::pair<std::string, std::string>> rows) {
    Clear();
    kind_ = TKind::Own;
    own_ = std::move(rows);
  }

  // Whether the pairs still point into the item's values: it is pinned and nothing made them
  // afresh since.
  bool Sound() const {
    return kind_ != TKind::Pairs ||
           (MetadataStore().Pinned() == item_ && MetadataStore().PinnedChanges() == changes_);
  }
  size_t Count() const {
    switch (kind_) {
      case TKind::Pairs: return pairs_.size();
      case TKind::Csv: return csvCount_;
      case TKind::Own: return own_.size();
      case TKind::None: break;
    }
    return 0;
  }
  std::string Name(size_t i) const {
    if (i >= Count() || !Sound()) return {};
    switch (kind_) {
      case TKind::Pairs: return pairs_[i].Owner->NameOf(pairs_[i].Entry->first);
      case TKind::Csv: return "Csv:" + std::to_string(i + 1);
      case TKind::Own: return own_[i].first;
      case TKind::None: break;
    }
    return {};
  }
  // Valid until the item's values change.
  std::string_view Value(size_t i) const {
    if (i >= Count() || !Sound()) return {};
    switch (kind_) {
      case TKind::Pairs: return pairs_[i].Entry->second;
      // Another import may have given the item other values meanwhile.
      case TKind::Csv: return item_->CsvValues && i < item_->CsvValues->size() ? std::string_view((*item_->CsvValues)[i]) : std::string_view();
      case TKind::Own: return own_[i].second;
      case TKind::None: break;
    }
    return {};
  }
  // name, separator, value.
  void AppendLine(size_t i, std::string& out, const char* separator) const {
    RowMade();
    out += Name(i);
    out += separator;
    out += Value(i);
  }

private:
  enum class TKind { None, Pairs, Csv, Own };
  TKind kind_ = TKind::None;
  std::vector<TPair> pairs_;
  std::vector<std::pair<std::string, std::string>> own_;
  const TRenInfo* item_ = nullptr;
  uint64_t changes_ = 0;
  size_t csvCount_ = 0;
};

namespace {

using TPair = TDetailsRows::TPair;

// The order of lines "name=value" with each byte folded, a line that begins the other first,
// without making the lines: a name folds as its key does (keys are names in ASCII lower case).
template <char (*Fold)(char)>
bool LineLess(const TPair& a, const TPair& b) {
  const std::string_view ka = a.Entry->first, kb = b.Entry->first;
  const size_t n = std::min(ka.size(), kb.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Fold(ka[i])), y = static_cast<unsigned char>(Fold(kb[i]));
    if (x != y) return x < y;
  }
  const std::string_view va = a.Entry->second, vb = b.Entry->second;
  if (ka.size() == kb.size()) {
    const size_t m = std::min(va.size(), vb.size());
    for (size_t i = 0; i < m; ++i) {
      const auto x = static_cast<unsigned char>(Fold(va[i])), y = static_cast<unsigned char>(Fold(vb[i]));
      if (x != y) return x < y;
    }
    return va.size() < vb.size();
  }
  // One name begins the other: the rest goes byte by byte through the "=" and the values.
  const auto at = [](std::string_view key, std::string_view value, size_t i) {
    return static_cast<unsigned char>(Fold(i < key.size() ? key[i] : i == key.size() ? '=' : value[i - key.size() - 1]));
  };
  const size_t la = ka.size() + 1 + va.size(), lb = kb.size() + 1 + vb.size();
  for (size_t i = n; i < std::min(la, lb); ++i) {
    const unsigned char x = at(ka, va, i), y = at(kb, vb, i);
    if (x != y) return x < y;
  }
  return la < lb;
}

// A reader's own lines and ExifTool's in the order of their name-value lists (lower case);
// "Metadata" in the order of a case-blind text comparison (upper case).
constexpr auto kReaderOrder = &LineLess<LowerAsciiChar>;
constexpr auto kMergedOrder = &LineLess<UpperAsciiChar>;

// Rows put in order per piece: runs of a few thousand first, then pairs of neighbouring runs
// merged, each piece moving a bounded number of rows. Stable.
constexpr size_t kSortRun = 4096;
constexpr size_t kSortStepRows = 16384;
// The values one piece of the gathering looks at (a value of a lower reader once per higher one).
constexpr size_t kCollectStepLooks = 32768;

// What one piece of the filter or the copy makes at most; a row counts this much besides its bytes.
constexpr size_t kFilterStepBytes = size_t{256} << 10;
constexpr size_t kFilterRowCost = 64;
// The bytes of a value a cell shows at most: a cell shows one line, and the rest is copied.
constexpr size_t kShownValueBytes = 4096;

QString ShownText(std::string_view text) {
  if (text.size() <= kShownValueBytes) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  size_t cut = kShownValueBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

}  // namespace

// The table's rows: the frame's rows, all of them or those the filter found so far, or one note
// in place of them ("Reading..."). A cell's text is made when it is drawn. Rows whose values were
// made afresh meanwhile show empty, and the frame is told to show the item again.
class TDetailsRowsModel : public QAbstractTableModel {
public:
  TDetailsRowsModel(QObject* parent, const TDetailsRows& rows, std::function<void()> stale)
      : QAbstractTableModel(parent), rows_(rows), stale_(std::move(stale)) {}

  void ShowAll() {
    beginResetModel();
    all_ = true;
    shown_.clear();
    note_.clear();
    endResetModel();
  }
  void ShowNone() {
    beginResetModel();
    all_ = false;
    shown_.clear();
    note_.clear();
    endResetModel();
  }
  void ShowNote(const QString& note) {
    beginResetModel();
    all_ = false;
    shown_.clear();
    note_ = note;
    endResetModel();
  }
  void Add(const std::vector<uint32_t>& found) {
    if (found.empty()) return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(found.size()) - 1);
    shown_.insert(shown_.end(), found.begin(), found.end());
    endInsertRows();
  }
  // The frame's row of a table row, or -1 (the note, or no row).
  long Row(int row) const {
    if (row < 0 || row >= rowCount() || !note_.isEmpty()) return -1;
    return static_cast<long>(all_ ? static_cast<size_t>(row) : shown_[static_cast<size_t>(row)]);
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid()) return 0;
    if (!note_.isEmpty()) return 1;
    return static_cast<int>(all_ ? rows_.Count() : shown_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    if (!note_.isEmpty()) return index.column() == 0 ? note_ : QString();
    if (!rows_.Sound()) {
      stale_();
      return QString();
    }
    const size_t row = static_cast<size_t>(Row(index.row()));
    RowMade();
    if (index.column() == 0) return ShownText(rows_.Name(row));
    return ShownText(rows_.Value(row));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
      return section == 0 ? TfrmItemDetails::tr("Tag") : TfrmItemDetails::tr("Value");
    return QAbstractTableModel::headerData(section, orientation, role);
  }

private:
  const TDetailsRows& rows_;
  std::function<void()> stale_;
  bool all_ = false;
  std::vector<uint32_t> shown_;
  QString note_;
};

// Gathers the pairs of the group's values, a bounded number per piece, without copying a value.
struct TfrmItemDetails::TRowCollect {
  // In order; when merged, a key of an earlier one wins over the same key of a later one.
  std::vector<const TMetaDataDictionary*> Values;
  bool Merged = false;
  size_t Reader = 0;
  bool Walking = false;
  TMetaDataDictionary::TMap::const_iterator At;
  size_t Count = 0;  // the values of the reader walked when its walk began

  // The most rows it gives.
  size_t Bound() const {
    size_t bound = 0;
    for (const TMetaDataDictionary* values : Values) bound += values->Count();
    return bound;
  }
  // False once every pair is gathered. A reader that took values meanwhile (its walk is no
  // longer sound) starts the gathering over.
  bool Step(std::vector<TPair>& pairs) {
    size_t looks = 0;
    TStepClock clock;
    while (Reader < Values.size()) {
      const TMetaDataDictionary& values = *Values[Reader];
      if (!Walking) {
        At = values.Items().begin();
        Count = values.Count();
        Walking = true;
      } else if (values.Count() != Count) {
        pairs.clear();
        Reader = 0;
        Walking = false;
        return true;
      }
      for (; At != values.Items().end(); ++At) {
        if (looks >= kCollectStepLooks || clock.Over()) return true;
        bool taken = false;
        if (Merged)
          for (size_t higher = 0; higher < Reader && !taken; ++higher) taken = Values[higher]->Items().count(At->first) > 0;
        looks += 1 + (Merged ? Reader : 0);
        if (!taken) pairs.push_back({&*At, &values});
      }
      ++Reader;
      Walking = false;
    }
    return false;
  }
};

struct TfrmItemDetails::TRowSort {
  using TLess = bool (*)(const TPair&, const TPair&);
  TRowSort(std::vector<TPair>& rows, TLess less) : Rows(rows), Less(less) {}

  // False once the rows are in order.
  bool Step() {
    std::vector<TPair>& rows = Rows;
    const size_t n = rows.size();
    size_t moved = 0;
    if (Width == 0) {
      while (Next < n && moved < kSortStepRows) {
        const size_t end = std::min(n, Next + kSortRun);
        std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(Next), rows.begin() + static_cast<std::ptrdiff_t>(end), Less);
        moved += end - Next;
        Next = end;
      }
      if (Next < n) return true;
      if (n <= kSortRun) return false;
      Width = kSortRun;
      Next = 0;
      Out.resize(n);
    }
    while (moved < kSortStepRows) {
      if (!Merging) {
        if (Next >= n) {
          rows.swap(Out);
          Width *= 2;
          Next = 0;
          if (Width >= n) {
            std::vector<TPair>().swap(Out);
            return false;
          }
          continue;
        }
        A = Next;
        AEnd = std::min(n, Next + Width);
        B = AEnd;
        BEnd = std::min(n, Next + 2 * Width);
        O = Next;
        Merging = true;
      }
      while (moved < kSortStepRows && (A < AEnd || B < BEnd)) {
        // The left run wins a tie: the order stays stable.
        if (B < BEnd && (A >= AEnd || Less(rows[B], rows[A])))
          Out[O++] = rows[B++];
        else
          Out[O++] = rows[A++];
        ++moved;
      }
      if (A >= AEnd && B >= BEnd) {
        Merging = false;
        Next = BEnd;
      }
    }
    return true;
  }

  std::vector<TPair>& Rows;
  TLess Less;
  std::vector<TPair> Out;
  size_t Width = 0;  // 0 while the runs are sorted
  size_t Next = 0;
  bool Merging = false;
  size_t A = 0, AEnd = 0, B = 0, BEnd = 0, O = 0;
};

// "Copy table" while it makes its text; the clipboard gets it whole at the end.
struct TfrmItemDetails::TTableCopy {
  size_t Next = 0;
  QString Text;
};

// One background read: made on the main thread, run on a worker, stored on the main thread.
struct TfrmItemDetails::TBackgroundRead {
  std::unique_ptr<TExifToolItemRead> Read;
  // Compared only, never followed: another item may stand in its memory by the time it ends.
  const TRenInfo* Item = nullptr;
  uint64_t Serial = 0;
};

// What a worker knows of its frame: the frame while it exists. A worker posts its result only
// under the lock while the frame is set, and Qt drops a call posted to a frame that then goes.
struct TfrmItemDetails::TFrameHandle {
  std::mutex Mutex;
  TfrmItemDetails* Frame = nullptr;
};

// A value written and read back on a worker through the frame's access: made on the main thread,
// run on a worker, taken on the main thread once Done.
struct TfrmItemDetails::TValueWrite {
  std::shared_ptr<TExifToolAccess> Access;  // alive while Write runs, even past the frame
  std::unique_ptr<TExifToolItemWrite> Write;
  TRenInfo* Item = nullptr;  // alive until ForgetItem drops this
  std::string Key, OldValue;
  std::atomic<bool> Done{false};
};

// A file written into, read again on a worker for its item.
struct TfrmItemDetails::TReread {
  TRenInfo* Item = nullptr;  // alive until ForgetItem drops this
  std::unique_ptr<TItemReadJob> Job;
};

namespace {

// Shared by every panel and never destroyed: a read that outlives its panel ends on its own.
QThreadPool& ReadPool() {
  static QThreadPool* pool = NewLastingPool(2);
  return *pool;
}

}  // namespace

TfrmItemDetails::TfrmItemDetails(QWidget* parent) : QWidget(parent) {
  setObjectName("frmItemDetails");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  auto* top = new QHBoxLayout();
  Image2_ = new QLabel(this);
  Image2_->setObjectName("Image2");
  Image2_->setPixmap(QIcon::fromTheme("text-x-generic").pixmap(32, 32));
  auto* labels = new QVBoxLayout();
  FileInfoFilename_ = CreateLinkLabel(QString(), "FileInfoFilename", this);
  FileInfoDirectory_ = CreateLinkLabel(QString(), "FileInfoDirectory", this);
  FileInfoFiletype_ = CreateLinkLabel(QString(), "FileInfoFiletype", this);
  for (QLabel* label : {FileInfoFilename_, FileInfoDirectory_, FileInfoFiletype_}) {
    label->setWordWrap(true);
    labels->addWidget(label);
  }
  // What a click, Enter or Space on each link does is not in its text.
  FileInfoFilename_->setToolTip(tr("Open the file (Enter, Space or a click)"));
  FileInfoDirectory_->setToolTip(tr("Open the folder (Enter, Space or a click)"));
  FileInfoFiletype_->setToolTip(tr("Open the file's folder (Enter, Space or a click)"));
  QFont bold = FileInfoFilename_->font();
  bold.setBold(true);
  FileInfoFilename_->setFont(bold);
  top->addWidget(Image2_, 0, Qt::AlignTop);
  top->addLayout(labels, 1);
  layout->addLayout(top);

  pnlMetadata_ = new QWidget(this);
  pnlMetadata_->setObjectName("pnlMetadata");
  auto* meta = new QVBoxLayout(pnlMetadata_);
  meta->setContentsMargins(0, 0, 0, 0);
  cbGroup_ = new QComboBox(pnlMetadata_);
  cbGroup_->setObjectName("cbGroup");
  edtFilter_ = new QLineEdit(pnlMetadata_);
  edtFilter_->setObjectName("edtFilter");
  edtFilter_->setPlaceholderText(tr("Filter"));
  edtFilter_->setClearButtonEnabled(true);
  meta->addWidget(cbGroup_);
  meta->addWidget(edtFilter_);

  pnlExifTool_ = new QWidget(pnlMetadata_);
  pnlExifTool_->setObjectName("pnlExifTool");
  auto* exif = new QVBoxLayout(pnlExifTool_);
  exif->setContentsMargins(0, 0, 0, 0);
  auto* description = new QLabel(tr("ExifTool is an external program with support for more file formats."), pnlExifTool_);
  description->setObjectName("lblExifToolDescription");
  description->setWordWrap(true);
  lblExifToolWebsite_ = CreateLinkLabel(tr("ExifTool website"), "lblExifToolWebsite", pnlExifTool_);
  exif->addWidget(description);
  exif->addWidget(lblExifToolWebsite_);
  pnlExifTool_->hide();
  meta->addWidget(pnlExifTool_);

  rows_ = std::make_unique<TDetailsRows>();
  model_ = new TDetailsRowsModel(this, *rows_, [this] {
    // Asked while drawing: the item is shown again once the drawing is over.
    if (showAgainQueued_) return;
    showAgainQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      showAgainQueued_ = false;
      try {
        ShowAgainIfStale();
      } catch (const std::exception& e) {
        if (OnError) OnError(e.what());
      }
    });
  });
  lstMetadata_ = new QTableView(pnlMetadata_);
  lstMetadata_->setObjectName("lstMetadata");
  lstMetadata_->setModel(model_);
  lstMetadata_->verticalHeader()->hide();
  // One height for every row: the table never measures the rows it does not draw.
  lstMetadata_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lstMetadata_->verticalHeader()->setDefaultSectionSize(TAppGuiHelper::ScaleToMainMonitor(21));
  lstMetadata_->horizontalHeader()->setStretchLastSection(true);
  lstMetadata_->setColumnWidth(0, TAppGuiHelper::ScaleToMainMonitor(130));
  lstMetadata_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstMetadata_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstMetadata_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstMetadata_->setWordWrap(false);
  lstMetadata_->setContextMenuPolicy(Qt::CustomContextMenu);
  meta->addWidget(lstMetadata_, 1);

  pnlMsg_ = new QWidget(pnlMetadata_);
  pnlMsg_->setObjectName("pnlMsg");
  auto* msg = new QVBoxLayout(pnlMsg_);
  lblMsg_ = new QLabel(pnlMsg_);
  lblMsg_->setObjectName("lblMsg");
  lblMsg_->setWordWrap(true);
  lblMsg_->setAlignment(Qt::AlignCenter);
  msg->addWidget(lblMsg_);
  msg->addStretch(1);
  pnlMsg_->hide();
  meta->addWidget(pnlMsg_, 1);

  pnlTag_ = new QWidget(pnlMetadata_);
  pnlTag_->setObjectName("pnlTag");
  auto* tag = new QHBoxLayout(pnlTag_);
  tag->setContentsMargins(0, 0, 0, 0);
  edtTag_ = new QLineEdit(pnlTag_);
  edtTag_->setObjectName("edtTag");
  edtTag_->setReadOnly(true);
  btnCopyTag_ = new QPushButton(tr("Copy"), pnlTag_);
  btnCopyTag_->setObjectName("btnCopyTag");
  btnCopyTag_->setEnabled(false);
  tag->addWidget(edtTag_, 1);
  tag->addWidget(btnCopyTag_);
  meta->addWidget(pnlTag_);
  layout->addWidget(pnlMetadata_, 1);

  FilterTimer_ = new QTimer(this);
  FilterTimer_->setSingleShot(true);
  FilterTimer_->setInterval(200);
  filterWork_ = new QTimer(this);
  filterWork_->setInterval(0);
  connect(filterWork_, &QTimer::timeout, this, [this] {
    if (!WorkStep()) filterWork_->stop();
  });

  PopupList_ = new QMenu(this);
  PopupList_->setObjectName("PopupList");
  mniCopy_ = PopupList_->addAction(tr("Copy"));
  mniCopy_->setObjectName("mniCopy");
  mniCopyTag_ = PopupList_->addAction(tr("Copy tag"));
  mniCopyTag_->setObjectName("mniCopyTag");
  mniCopyTable_ = PopupList_->addAction(tr("Copy table"));
  mniCopyTable_->setObjectName("mniCopyTable");
  PopupList_->addSeparator();
  mniChangeValue_ = PopupList_->addAction(tr("Change Exiftool value..."));
  mniChangeValue_->setObjectName("mniChangeValue");

  const auto guard = [this](void (TfrmItemDetails::*handler)()) {
    return [this, handler] {
      try {
        (this->*handler)();
      } catch (const std::exception& e) {
        if (OnError) OnError(e.what());
      }
    };
  };
  connect(cbGroup_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, guard] {
    if (!filling_) guard(&TfrmItemDetails::cbGroupSelect)();
  });
  connect(edtFilter_, &QLineEdit::textEdited, FilterTimer_, qOverload<>(&QTimer::start));
  connect(FilterTimer_, &QTimer::timeout, this, guard(&TfrmItemDetails::FilterTimerTimer));
  connect(lstMetadata_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { SelectRow(current.isValid() ? current.row() : -1); });
  connect(lstMetadata_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = lstMetadata_->indexAt(pos);
    if (index.isValid()) lstMetadata_->setCurrentIndex(index);
    PopupListPopup();
    PopupList_->popup(lstMetadata_->viewport()->mapToGlobal(pos));
  });
  connect(btnCopyTag_, &QPushButton::clicked, this, guard(&TfrmItemDetails::btnCopyTagClick));
  connect(mniCopy_, &QAction::triggered, this, guard(&TfrmItemDetails::mniCopyClick));
  connect(mniCopyTag_, &QAction::triggered, this, guard(&TfrmItemDetails::mniCopyTagClick));
  connect(mniCopyTable_, &QAction::triggered, this, guard(&TfrmItemDetails::mniCopyTableClick));
  connect(mniChangeValue_, &QAction::triggered, this, guard(&TfrmItemDetails::mniChangeValueClick));
  connect(FileInfoFilename_, &QLabel::linkActivated, this, guard(&TfrmItemDetails::FileInfoFilenameClick));
  connect(FileInfoDirectory_, &QLabel::linkActivated, this, guard(&TfrmItemDetails::FileInfoDirectoryClick));
  connect(FileInfoFiletype_, &QLabel::linkActivated, this, guard(&TfrmItemDetails::FileInfoFiletypeClick));
  connect(lblExifToolWebsite_, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(QUrl(kExifToolSite)); });

  InputQuery = [this](const std::string& title, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString text = QInputDialog::getText(this, QString::fromStdString(title), QString::fromStdString(prompt),
                                               QLineEdit::Normal, QString::fromStdString(value), &ok);
    if (ok) value = text.toStdString();
    return ok;
  };
  ShowMessage = [this](const std::string& message) { ShowErrorBox(this, message); };
  frameHandle_ = std::make_shared<TFrameHandle>();
  frameHandle_->Frame = this;
  ShowNoItem();
}

void TfrmItemDetails::StopWork() {
  filterWork_->stop();
  collect_.reset();
  sort_.reset();
  copy_.reset();
  filterNext_ = rows_->Count();
  model_->ShowNone();
}

TfrmItemDetails::~TfrmItemDetails() {
  if (item_ && MetadataStore().Pinned() == item_) MetadataStore().Pin(nullptr);
  // Closing never waits for a read still running: its result finds no frame and is dropped.
  std::lock_guard<std::mutex> lock(frameHandle_->Mutex);
  frameHandle_->Frame = nullptr;
}

void TfrmItemDetails::SetRowHookForTesting(std::function<void()> hook) { RowHook() = std::move(hook); }

bool TfrmItemDetails::GroupsStale() const {
  return item_ && (MetadataStore().Pinned() != item_ || MetadataStore().PinnedChanges() != groupsChanges_);
}

void TfrmItemDetails::ShowAgainIfStale() {
  if (item_ && (GroupsStale() || !rows_->Sound())) ShowItem();
}

TExifToolAccess* TfrmItemDetails::Access() {
  if (!accessTried_) {
    accessTried_ = true;
    access_ = CreateExifToolAccess();
  }
  return access_.get();
}

bool TfrmItemDetails::ExifToolAvailable() {
  TExifToolAccess* access = Access();
  if (!access || !item_) return false;
  // Which files ExifTool reads is known once its lists are loaded, off this thread: while they
  // load the group is left out, and comes when they are in.
  std::function<void()> whenLoaded;
  if (!listsAwaited_)
    whenLoaded = [handle = frameHandle_] {
      std::lock_guard<std::mutex> lock(handle->Mutex);
      if (TfrmItemDetails* frame = handle->Frame)
        QMetaObject::invokeMethod(frame, [frame] { frame->ExifToolListsLoaded(); }, Qt::QueuedConnection);
    };
  if (!TExifToolUtil::CapabilitiesReady(std::move(whenLoaded))) {
    listsAwaited_ = true;
    return false;
  }
  return access->IsReadable(*item_);
}

void TfrmItemDetails::ExifToolListsLoaded() {
  listsAwaited_ = false;
  // A read of the item's file under way makes the groups once it ends.
  if (!item_ || itemRead_) return;
  BuildGroups();
  FillMetadata();
}

void TfrmItemDetails::SetItem(TRenInfo* item) {
  if (item && item == item_) return;
  // The item shown before is alive here (ForgetItem comes before it goes): its read ends.
  if (itemRead_ && item_) EndItemReading(*item_);
  item_ = item;
  // The groups hold pointers into the values on show: the list's budget leaves them be.
  MetadataStore().Pin(item_);
  ++readGeneration_;
  readPending_ = false;
  // A read of the item shown before has nothing to show any more; the item may even be gone.
  DropBackgroundRead();
  if (item_)
    ShowItem();
  else
    ShowNoItem();
  pnlMetadata_->setVisible(item_ != nullptr);
  Image2_->setVisible(item_ != nullptr);
}

void TfrmItemDetails::ForgetItem(const TRenInfo& item) {
  // A write into an item that goes still ends; what it read back has nothing to go to.
  if (write_ && write_->Item == &item) write_->Item = nullptr;
  // What is read again of an item that goes has nothing to go to.
  std::erase_if(rereads_, [&](const std::unique_ptr<TReread>& reread) { return reread->Item == &item; });
  if (&item == item_) SetItem(nullptr);
}

void TfrmItemDetails::ClearGroups() {
  StopWork();
  rows_->Clear();
  groups_.clear();
  filling_ = true;
  cbGroup_->clear();
  filling_ = false;
}

void TfrmItemDetails::ShowReading() {
  model_->ShowNote(tr("Reading..."));
  lstMetadata_->show();
  pnlMsg_->hide();
  pnlTag_->hide();
}

void TfrmItemDetails::ShowNoItem() {
  FileInfoFilename_->setText(tr("Select a file to show details"));
  FileInfoFilename_->setCursor(Qt::ArrowCursor);
  SetLink(FileInfoFiletype_, "", false);
  SetLink(FileInfoDirectory_, "", false);
  ClearGroups();
  pnlTag_->hide();
  pnlMetadata_->hide();
  Image2_->hide();
}

void TfrmItemDetails::ShowItem() {
  SetLink(FileInfoFilename_, NameOf(item_->FileName), true);
  SetLink(FileInfoDirectory_, FolderOf(item_->FileName), true);
  SetLink(FileInfoFiletype_, item_->GetFileTypeName(), true);
  // Metadata is read on first use (again when the list's budget let it go); the panel is such a
  // use. A stranger's file may take long to read: a worker reads it, and the panel says so.
  if (StartItemRead()) {
    // The group chosen stays chosen once the values are in.
    if (!CurrentGroup().empty()) groupWhileReading_ = CurrentGroup();
    ClearGroups();
    ShowReading();
    return;
  }
  // Values only this thread may read (ExifTool's) are read here, as before.
  if (const TMetaData* reader = item_->Metadata(); reader && reader->Values.Count() == 0 && reader->Children.Count() == 0)
    item_->LoadFileInfo();
  BuildGroups();
  FillMetadata();
}

bool TfrmItemDetails::StartItemRead() {
  const TMetaData* reader = item_->MetaReader.get();
  if (!reader || !item_->ReadsOwnValues()) return false;
  if (!item_->MetadataLetGo() && (reader->Values.Count() > 0 || reader->Children.Count() > 0)) return false;
  itemRead_ = std::make_unique<TItemReadJob>(std::vector<TItemReadSubject>{TItemReadJob::SubjectOf(*item_)}, 1);
  itemRead_->SetOnReady([handle = frameHandle_] {
    const std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TfrmItemDetails* frame = handle->Frame)
      QMetaObject::invokeMethod(frame, [frame] { frame->ItemReadFinished(); }, Qt::QueuedConnection);
  });
  itemRead_->Start();
  item_->SetBeingRead(true);
  if (OnItemReading) OnItemReading(*item_);
  return true;
}

void TfrmItemDetails::EndItemReading(TRenInfo& item) {
  item.SetBeingRead(false);
  if (OnItemReading) OnItemReading(item);
}

void TfrmItemDetails::ItemReadFinished() {
  if (!itemRead_ || !item_) return;
  std::vector<std::pair<size_t, TItemReadResult>> read = itemRead_->Take(1);
  if (read.empty()) return;
  itemRead_.reset();
  try {
    item_->AttachRead(std::move(read.front().second));
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  }
  EndItemReading(*item_);
  BuildGroups();
  FillMetadata();
}

void TfrmItemDetails::StartReread(TRenInfo& item) {
  // A read again still running for an earlier write gives way to this one.
  std::erase_if(rereads_, [&](const std::unique_ptr<TReread>& reread) { return reread->Item == &item; });
  auto reread = std::make_unique<TReread>();
  reread->Item = &item;
  reread->Job = std::make_unique<TItemReadJob>(std::vector<TItemReadSubject>{TItemReadJob::SubjectOf(item)}, 1);
  reread->Job->SetOnReady([handle = frameHandle_] {
    const std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TfrmItemDetails* frame = handle->Frame)
      QMetaObject::invokeMethod(
          frame,
          [frame] {
            // The values change under whatever uses them: not while a batch or a wait does.
            RunWhenFree(frame, "itemDetailsReread", [frame] { frame->AttachRereads(); });
          },
          Qt::QueuedConnection);
  });
  reread->Job->Start();
  rereads_.push_back(std::move(reread));
  item.SetBeingRead(true);
  if (OnItemReading) OnItemReading(item);
}

void TfrmItemDetails::AttachRereads() {
  for (size_t at = 0; at < rereads_.size();) {
    std::vector<std::pair<size_t, TItemReadResult>> read = rereads_[at]->Job->Take(1);
    if (read.empty()) {
      ++at;
      continue;
    }
    TRenInfo& item = *rereads_[at]->Item;
    rereads_.erase(rereads_.begin() + static_cast<std::ptrdiff_t>(at));
    const bool shown = &item == item_ && !itemRead_;
    const int row = shown && lstMetadata_->currentIndex().isValid() ? lstMetadata_->currentIndex().row() : -1;
    const int topRow = shown ? lstMetadata_->rowAt(0) : -1;
    try {
      // A fresh reader, so that what was read before does not stay beside what is there now.
      item.RecreateMetaReader();
      item.AttachRead(std::move(read.front().second));
    } catch (const std::exception& e) {
      if (OnError) OnError(e.what());
    }
    EndItemReading(item);
    if (!shown) continue;
    BuildGroups();
    FillMetadata();
    // A filter still going has not brought the rows yet: the rows it has are restored.
    if (row >= 0 && row < model_->rowCount()) lstMetadata_->setCurrentIndex(model_->index(row, 0));
    if (topRow >= 0 && topRow < model_->rowCount())
      lstMetadata_->scrollTo(model_->index(topRow, 0), QAbstractItemView::PositionAtTop);
  }
}

void TfrmItemDetails::BuildGroups() {
  const std::string remembered = groupWhileReading_.empty() ? CurrentGroup() : std::exchange(groupWhileReading_, {});
  groups_.clear();
  // The pin keeps the readers the groups point to; a reader made afresh is seen by the count.
  MetadataStore().Pin(item_);
  groupsChanges_ = MetadataStore().PinnedChanges();
  groups_.push_back({kMergedGroup, TGroupKind::Merged, nullptr});
  if (const TMetaData* reader = item_->MetaReader.get()) {
    if (reader->Children.Count() > 0 && reader->Values.Count() > 0)
      groups_.push_back({"Metadata: " + item_->GetFileTypeName(), TGroupKind::Reader, reader});
    AddReaderGroups(*reader, groups_);
  }
  if (item_->CsvValues && !item_->CsvValues->empty()) groups_.push_back({kCsvGroup, TGroupKind::Csv, nullptr});
  groups_.push_back({Lang(TLangId::txtfile), TGroupKind::File, nullptr});
  if (ExifToolAvailable()) groups_.push_back({kExifToolGroup, TGroupKind::ExifTool, nullptr});
  filling_ = true;
  cbGroup_->clear();
  int chosen = 0;
  for (size_t i = 0; i < groups_.size(); ++i) {
    cbGroup_->addItem(QString::fromStdString(groups_[i].Text));
    if (groups_[i].Text == remembered) chosen = static_cast<int>(i);
  }
  cbGroup_->setCurrentIndex(chosen);
  filling_ = false;
}

std::string TfrmItemDetails::CurrentGroup() const { return cbGroup_->currentText().toStdString(); }

void TfrmItemDetails::SelectGroup(const std::string& text) {
  const int index = cbGroup_->findText(QString::fromStdString(text));
  if (index >= 0) cbGroup_->setCurrentIndex(index);
}

void TfrmItemDetails::cbGroupSelect() { FillMetadata(); }

std::vector<std::pair<std::string, std::string>> TfrmItemDetails::FileRows() {
  std::vector<std::pair<std::string, std::string>> rows;
  const auto add = [&](const char* name, const std::string& value) { rows.emplace_back(name, value); };
  const auto datePart = [](TDateTime value, bool date) {
    if (value == 0) return std::string();
    const std::string text = DateTimeToText(value);
    const size_t space = text.find(' ');
    return date ? text.substr(0, space) : (space == std::string::npos ? std::string() : text.substr(space + 1));
  };
  std::string folder = item_->Path;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  add("FileType", item_->GetFileTypeName());
  add("FolderName", NameOf(folder));
  add("MediaType", item_->GetMediaType());
  add("Name", item_->Name);
  add("Ext", item_->Ext);
  add("DateCreated", datePart(item_->CreatedDate, true));
  add("TimeCreated", datePart(item_->CreatedDate, false));
  if (item_->IsFile) {
    add("FileSize", item_->Size < 0 ? std::string() : std::to_string(item_->Size));
    add("FileSize Text", item_->SizeText());
    add("DateModified", datePart(item_->ModifiedDate, true));
    add("TimeModified", datePart(item_->ModifiedDate, false));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return CompareTextIgnoringCase(a.first, b.first) < 0;
  });
  return rows;
}

void TfrmItemDetails::FillMetadata() {
  if (!item_) return;
  // A group points to a reader that may have been made afresh since the groups were made.
  if (GroupsStale()) BuildGroups();
  const int index = cbGroup_->currentIndex();
  const TGroup group = index >= 0 && static_cast<size_t>(index) < groups_.size() ? groups_[static_cast<size_t>(index)]
                                                                                  : TGroup{kMergedGroup};
  pnlExifTool_->setVisible(group.Kind == TGroupKind::ExifTool);
  QPalette palette = lblExifToolWebsite_->palette();
  palette.setColor(QPalette::Link, TAppGuiHelper::IsDarkMode() ? ThemeColorText : QColor(0, 0, 255));
  lblExifToolWebsite_->setPalette(palette);
  StopWork();
  rows_->Clear();
  auto collect = std::make_unique<TRowCollect>();
  switch (group.Kind) {
    case TGroupKind::ExifTool:
      if (!item_->ExifToolLoaded) {
        if (!backgroundRead_ && !readPending_ && !StartBackgroundRead()) {
          // An access that reads only items: the read runs on this thread after the panel has
          // shown that it is reading.
          readPending_ = true;
          const uint64_t generation = ++readGeneration_;
          QTimer::singleShot(0, this, [this, generation] {
            if (generation == readGeneration_ && readPending_) {
              try {
                ReadExifTool();
              } catch (const std::exception& e) {
                if (OnError) OnError(e.what());
              }
            }
          });
        }
        ShowReading();
        return;
      }
      collect->Values.push_back(&item_->ExifToolValues());
      break;
    case TGroupKind::Csv:
      rows_->SetCsv(item_);
      collect.reset();
      break;
    case TGroupKind::File:
      rows_->SetOwn(FileRows());
      collect.reset();
      break;
    case TGroupKind::Reader:
      if (group.Reader) collect->Values.push_back(&group.Reader->Values);
      break;
    case TGroupKind::Merged:
      if (const TMetaData* reader = item_->MetaReader.get()) {
        collect->Values.push_back(&reader->Values);
        AddChildValues(*reader, collect->Values);
        collect->Merged = true;
      }
      break;
  }
  if (!collect) {
    ApplyFilter();
    return;
  }
  // The rows point into the values as they are now.
  rows_->StartPairs(item_);
  const size_t bound = collect->Bound();
  collect_ = std::move(collect);
  // A group of a few rows is there at once; the rows of a large one are gathered and put in
  // order in the turns that follow.
  if (bound <= kSortRun) {
    while (collect_ || sort_) WorkStep();
    if (Working()) filterWork_->start();
    return;
  }
  // The table stays empty, without the note of an empty group, until its rows are in order.
  lstMetadata_->setVisible(true);
  pnlMsg_->setVisible(false);
  pnlTag_->setVisible(false);
  filterWork_->start();
}

void TfrmItemDetails::ReadExifTool() {
  // The access is the write's until it ends; the read comes after it.
  if (write_) return;
  readPending_ = false;
  if (!item_) return;
  TExifToolAccess* access = Access();
  if (access) {
    try {
      access->ReadMetadata({item_});
    } catch (const std::exception& e) {
      ShowNoExifToolRows();
      throw Exception(std::string("ExifTool: ") + e.what());
    }
  }
  item_->ExifToolLoaded = true;
  FillMetadata();
}

bool TfrmItemDetails::StartBackgroundRead() {
  TExifToolAccess* access = Access();
  if (!access || !item_) return false;
  auto read = std::make_shared<TBackgroundRead>();
  read->Read = access->CreateItemRead(*item_);
  if (!read->Read) return false;
  read->Item = item_;
  read->Serial = item_->Serial();
  backgroundRead_ = read;
  // The worker sees only the read (plain data); the item and the frame stay on this thread.
  ReadPool().start([handle = frameHandle_, read] {
    read->Read->Run();
    std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TfrmItemDetails* frame = handle->Frame)
      QMetaObject::invokeMethod(frame, [frame, read] { frame->BackgroundReadFinished(read); }, Qt::QueuedConnection);
  });
  return true;
}

void TfrmItemDetails::ShowNoExifToolRows() {
  StopWork();
  rows_->Clear();
  ApplyFilter();
}

void TfrmItemDetails::DropBackgroundRead() {
  backgroundRead_.reset();
  itemRead_.reset();
}

void TfrmItemDetails::BackgroundReadFinished(std::shared_ptr<TBackgroundRead> read) {
  // A read of an item that left the list or is no longer shown is dropped.
  if (!read || read != backgroundRead_ || !item_ || read->Item != item_ || read->Serial != item_->Serial()) return;
  backgroundRead_.reset();
  const bool shown = !groups_.empty() && CurrentGroup() == kExifToolGroup;
  // Read meanwhile by someone else (a batch, a write): those values are the newer ones.
  if (item_->ExifToolLoaded) {
    if (shown) FillMetadata();
    return;
  }
  try {
    read->Read->Store(*item_);
  } catch (const std::exception& e) {
    // The table shows no rows rather than reading again at once; choosing the group again does.
    if (shown) ShowNoExifToolRows();
    if (OnError) OnError(std::string("ExifTool: ") + e.what());
    return;
  }
  item_->ExifToolLoaded = true;
  if (shown) FillMetadata();
}

void TfrmItemDetails::WaitForBackgroundReads() { ReadPool().waitForDone(); }

void TfrmItemDetails::FinishPendingRead() {
  if (backgroundRead_) {
    ReadPool().waitForDone();
    BackgroundReadFinished(backgroundRead_);
  }
  if (readPending_ && !write_) {
    readPending_ = false;
    ++readGeneration_;
    try {
      ReadExifTool();
    } catch (const std::exception& e) {
      if (OnError) OnError(e.what());
    }
  }
}

void TfrmItemDetails::SetFilterText(const std::string& text) {
  edtFilter_->setText(QString::fromStdString(text));
  ApplyFilter();
}

void TfrmItemDetails::FilterTimerTimer() {
  FilterTimer_->stop();
  ApplyFilter();
}

void TfrmItemDetails::ApplyFilter() {
  filterWork_->stop();
  if (collect_ || sort_) {
    // The rows are not there in order yet: the filter runs once they are.
    filterWork_->start();
    return;
  }
  filter_.clear();
  const size_t count = rows_->Count();
  filterNext_ = count;
  if (count > 0) {
    filter_ = FoldCase(edtFilter_->text().trimmed().toStdString());
    if (filter_.empty()) {
      model_->ShowAll();
    } else {
      // The rows that match come in as the filter finds them, in row order.
      model_->ShowNone();
      filterNext_ = 0;
    }
  } else {
    model_->ShowNone();
    if (item_) {
      const bool off = (item_->IsImage && Config.ImageDontAnalyze) || (item_->IsVideo && Config.VideoDontAnalyze) ||
                       (item_->IsAudio && Config.MusicDontAnalyze) || (item_->IsDocument && Config.DocumentDontAnalyze);
      lblMsg_->setText(QString::fromStdString(Lang(off ? TLangId::txtmetadataoff : TLangId::txtnodata)));
    }
  }
  lstMetadata_->scrollToTop();
  lstMetadata_->setVisible(count > 0);
  pnlTag_->setVisible(count > 0);
  pnlMsg_->setVisible(count == 0);
  SelectRow(lstMetadata_->currentIndex().isValid() ? lstMetadata_->currentIndex().row() : -1);
  if (WorkStep()) filterWork_->start();
}

bool TfrmItemDetails::FilterStep() {
  std::vector<uint32_t> found;
  size_t bytes = 0;
  TStepClock clock;
  const size_t count = rows_->Count();
  std::string line;
  while (filterNext_ < count && bytes < kFilterStepBytes && !clock.Over()) {
    line.clear();
    rows_->AppendLine(filterNext_, line, "=");
    bytes += line.size() + kFilterRowCost;
    if (FoldCase(line).find(filter_) != std::string::npos) found.push_back(static_cast<uint32_t>(filterNext_));
    ++filterNext_;
  }
  model_->Add(found);
  return filterNext_ < count;
}

bool TfrmItemDetails::CopyStep() {
  size_t bytes = 0;
  TStepClock clock;
  const size_t count = rows_->Count();
  std::string piece;
  while (copy_->Next < count && bytes < kFilterStepBytes && !clock.Over()) {
    const size_t before = piece.size();
    rows_->AppendLine(copy_->Next++, piece, "\t");
    piece += "\r\n";
    bytes += piece.size() - before + kFilterRowCost;
  }
  copy_->Text += QString::fromStdString(piece);
  if (copy_->Next < count) return true;
  QGuiApplication::clipboard()->setText(copy_->Text);
  copy_.reset();
  return false;
}

bool TfrmItemDetails::WorkStep() {
  // What the rows point to was made afresh: the item is shown again, its work started anew.
  if (!rows_->Sound()) {
    ShowItem();
    return Working();
  }
  if (collect_) {
    if (collect_->Step(rows_->Pairs())) return true;
    sort_ = std::make_unique<TRowSort>(rows_->Pairs(), collect_->Merged ? kMergedOrder : kReaderOrder);
    collect_.reset();
    return true;
  }
  if (sort_) {
    if (sort_->Step()) return true;
    sort_.reset();
    // The filter, and a copy asked for meanwhile, go on from here.
    ApplyFilter();
    return Working();
  }
  if (copy_) {
    CopyStep();
    return Working();
  }
  return FilterStep();
}

bool TfrmItemDetails::Working() const { return collect_ || sort_ || copy_ || filterNext_ < rows_->Count(); }

std::vector<std::string> TfrmItemDetails::Rows() const {
  std::vector<std::string> rows;
  if (collect_ || sort_) return rows;
  rows.reserve(rows_->Count());
  for (size_t i = 0; i < rows_->Count(); ++i) {
    rows.emplace_back();
    rows_->AppendLine(i, rows.back(), "=");
  }
  return rows;
}

std::string TfrmItemDetails::RowName(int row) const {
  const long line = model_->Row(row);
  return line >= 0 ? rows_->Name(static_cast<size_t>(line)) : std::string();
}

std::string TfrmItemDetails::RowValue(int row) const {
  const long line = model_->Row(row);
  return line >= 0 ? std::string(rows_->Value(static_cast<size_t>(line))) : std::string();
}

std::string TfrmItemDetails::TagTextFor(const std::string& key, const std::string& value) const {
  if (key.empty()) return {};
  if (CurrentGroup() == kExifToolGroup) return "<ExifTool:" + key + ">";
  const std::string lower = LowerCaseAscii(key);
  const bool dated = (lower.find("date") != std::string::npos || lower.find("time") != std::string::npos) &&
                     ParseDateTimeText(value) > 0;
  return dated ? "<" + key + ":yyyy-mm-dd_hh-nn-ss>" : "<" + key + ">";
}

void TfrmItemDetails::SelectRow(int row) {
  const std::string text = TagTextFor(RowName(row), RowValue(row));
  edtTag_->setText(QString::fromStdString(text));
  btnCopyTag_->setEnabled(!text.empty());
}

std::string TfrmItemDetails::TagText() const { return edtTag_->text().toStdString(); }

std::string TfrmItemDetails::TableText() const {
  std::string text;
  if (collect_ || sort_) return text;
  for (size_t i = 0; i < rows_->Count(); ++i) {
    rows_->AppendLine(i, text, "\t");
    text += "\r\n";
  }
  return text;
}

void TfrmItemDetails::btnCopyTagClick() {
  edtTag_->selectAll();
  QGuiApplication::clipboard()->setText(edtTag_->text());
}

void TfrmItemDetails::mniCopyTagClick() {
  btnCopyTagClick();
  lstMetadata_->setFocus();
}

void TfrmItemDetails::mniCopyClick() {
  const QModelIndex cell = lstMetadata_->currentIndex();
  if (!cell.isValid() || model_->Row(cell.row()) < 0) return;
  const std::string text = cell.column() == 0 ? RowName(cell.row()) : RowValue(cell.row());
  QGuiApplication::clipboard()->setText(QString::fromStdString(text).trimmed());
}

void TfrmItemDetails::mniCopyTableClick() {
  // Made in pieces, once the rows are there in order; a group or an item chosen meanwhile drops it.
  if (!rows_->Sound()) ShowItem();
  copy_ = std::make_unique<TTableCopy>();
  if (collect_ || sort_ || CopyStep() || Working()) filterWork_->start();
}

void TfrmItemDetails::PopupListPopup() {
  bool writable = false;
  const int row = lstMetadata_->currentIndex().isValid() ? lstMetadata_->currentIndex().row() : -1;
  // One write at a time: a later one never overtakes it.
  if (item_ && !write_ && CurrentGroup() == kExifToolGroup && model_->Row(row) >= 0 &&
      TExifToolUtil::CapabilitiesReady()) {
    if (TExifToolAccess* access = Access()) {
      const std::string key = RowName(row);
      for (const std::string& tag : access->GetWritableTags())
        if (CompareTextIgnoringCase(tag, key) == 0) {
          writable = true;
          break;
        }
    }
  }
  mniChangeValue_->setEnabled(writable);
}

void TfrmItemDetails::mniChangeValueClick() {
  const int row = lstMetadata_->currentIndex().isValid() ? lstMetadata_->currentIndex().row() : -1;
  if (!item_ || write_ || model_->Row(row) < 0) return;
  const std::string key = RowName(row);
  const std::string oldValue = RowValue(row);
  if (key.empty() || oldValue.empty()) return;
  TExifToolAccess* access = Access();
  if (!access) return;
  if (!IsPlainTagName(key)) {
    ShowMessage(Lang(TLangId::err_fieldwritefailed));
    return;
  }
  std::string title = mniChangeValue_->text().toStdString();
  title.erase(std::remove(title.begin(), title.end(), '.'), title.end());
  std::string value = oldValue;
  if (!InputQuery(title, key + ":", value) || value == oldValue) return;
  // The item may have left while the box was up.
  if (!item_ || write_) return;

  // ExifTool writes and reads back on a worker; the window goes on meanwhile with its gate open.
  auto write = std::make_shared<TValueWrite>();
  write->Access = access_;
  write->Write = access->CreateItemWrite(*item_, key, value);
  write->Item = item_;
  write->Key = key;
  write->OldValue = oldValue;
  write_ = write;
  ReadPool().start([handle = frameHandle_, write] {
    write->Write->Run();
    write->Done = true;
    std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TfrmItemDetails* frame = handle->Frame)
      QMetaObject::invokeMethod(
          frame,
          [frame] {
            // The values change under whatever uses them: not while a batch or a wait does.
            RunWhenFree(frame, "itemDetailsWrite", [frame] { frame->WriteFinished(); });
          },
          Qt::QueuedConnection);
  });
}

void TfrmItemDetails::WriteFinished() {
  if (!write_ || !write_->Done) return;
  const std::shared_ptr<TValueWrite> write = std::move(write_);
  write_.reset();
  const TExifToolWriteResult& result = write->Write->Result();
  TRenInfo* item = write->Item;
  std::string readBack;
  if (item) {
    // The file may have changed even when the write is not confirmed.
    if (OnItemFileChanged) OnItemFileChanged(*item);
    try {
      // Read back by the ExifTool that wrote.
      write->Write->Store(*item);
    } catch (const std::exception&) {
      // Nothing read back: the write counts as not confirmed below.
    }
    item->ExifToolLoaded = true;
    readBack = item->ExifToolValue(write->Key);
  }
  // Only a run that ended well and a value that reads back changed count as written.
  const bool written = result.Written() && !readBack.empty() && readBack != write->OldValue;
  // The file's size, dates and own values are read again off the window's thread, and shown in
  // place once they come; meanwhile the table shows them as they were.
  if (item && written) StartReread(*item);
  if (item && item == item_) {
    const int row = lstMetadata_->currentIndex().isValid() ? lstMetadata_->currentIndex().row() : -1;
    const int topRow = lstMetadata_->rowAt(0);
    // The rows pointed into the values read before: they show what was read back, in place.
    BuildGroups();
    FillMetadata();
    // A filter still going has not brought the rows yet: the rows it has are restored.
    if (row >= 0 && row < model_->rowCount()) lstMetadata_->setCurrentIndex(model_->index(row, 0));
    if (topRow >= 0 && topRow < model_->rowCount())
      lstMetadata_->scrollTo(model_->index(topRow, 0), QAbstractItemView::PositionAtTop);
  } else if (readPending_ && item_) {
    // The item shown now waited for the access to read its ExifTool values.
    readPending_ = false;
    FillMetadata();
  }
  // An item that left its list meanwhile: only a write known to have failed is told.
  if (!item && result.Written()) return;
  if (written) {
    // Written, but not as typed (ExifTool shortened or reshaped it): the table shows what is there.
    if (result.ValueDiffers) ShowMessage(Lang(TLangId::err_fieldwriteerror) + ": " + result.Message);
    return;
  }
  std::string text = Lang(result.Written() ? TLangId::err_fieldwriteerror : TLangId::err_fieldwritefailed);
  if (result.ValueDiffers || result.CountMismatch || (!result.Ran && !result.Message.empty()))
    text += ": " + result.Message;
  ShowMessage(text);
}

void TfrmItemDetails::FileInfoFilenameClick() {
  if (item_) TItemsViewHelper::OpenPath(item_->FileName);
}

void TfrmItemDetails::FileInfoDirectoryClick() {
  if (!item_) return;
  const std::string folder = FolderOf(item_->FileName);
  // Every folder but the root.
  if (folder.size() > 1) TItemsViewHelper::OpenPath(folder);
}

void TfrmItemDetails::FileInfoFiletypeClick() {
  if (item_) TItemsViewHelper::OpenPath(FolderOf(item_->FileName));
}

}  // namespace zelv
