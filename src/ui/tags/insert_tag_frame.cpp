/*
 * Shows a catalogue of tags on tabs and writes the one that is clicked into the line edit
 * TargetEdit, at its cursor or over its selection. The constructor makes a page for each row of
 * TagPageTable and one shared pop-up menu; RebuildPage then fills the pages from that table, the
 * favourites in Config and the current project. Clicks on labels and on rows of a "More" list meet
 * in InsertTagText, and ToggleMore fetches the keys of such a list when its link is expanded. For
 * the pop-up, PreparePopupOn must run before the menu opens: it records the tag as text and sets
 * which items show, and the actions later work from that record. Page numbers serve as tab numbers
 * too, so the order of the table and of the tabs must stay in step.
 */
#include "ui/tags/insert_tag_frame.h"

#include <QAbstractListModel>
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_key_registry.h"
#include "platform/test_hook.h"
#include "tags/tag_parser.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/tags/tag_catalogue_table.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
// Takes the length from the view, so the text need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// 96-dpi design sizes.
constexpr int kRowHeight = 20;
constexpr int kRowGap = 1;
// The whole distance between two groups. The layout adds its row gap by itself, so RebuildPage
// inserts only the difference: at 96 dpi 6 - 1 = 5 pixels of spacer plus 1 of spacing.
constexpr int kGroupGap = 6;
constexpr int kSideMargin = 2;  // each side: the labels take the width less 4 pixels
// Divides the wheel's angle: a usual notch of 120 scrolls 120 / 10 = 12 design pixels.
constexpr int kWheelDivisor = 10;
constexpr int kRestoreDelayMs = 5;

int Scale(int value) { return TAppGuiHelper::ScaleToMainMonitor(value); }

QString MoreText(bool expanded) {
  return "- " + QString::fromStdString(Lang(expanded ? TLangId::txtless : TLangId::txtmore)) + " -";
}

// Gives nullptr when there is no project or it is of another class; RebuildPage then adds no
// project tags.
TBatchProject* CurrentBatchProject() { return dynamic_cast<TBatchProject*>(TagParser().Project); }

// The values index the moves table in the constructor, which loops from mkTop to mkBottom, so both
// must keep the same order.
enum TMoveKind { mkTop, mkUp, mkDown, mkBottom };

// Moves list[index] as the menu item asks; a move past either end changes nothing.
void MoveEntry(std::vector<std::string>& list, size_t index, TMoveKind kind) {
  if (index >= list.size()) return;
  const bool first = index == 0;
  const bool last = index + 1 == list.size();
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(index);
  switch (kind) {
    case mkTop:
      // Rotating keeps the order of the other entries, which a swap with the first would not:
      // index 2 of A B C D gives C A B D.
      if (!first) std::rotate(list.begin(), at, at + 1);
      break;
    case mkUp:
      if (!first) std::iter_swap(at, at - 1);
      break;
    case mkDown:
      if (!last) std::iter_swap(at, at + 1);
      break;
    case mkBottom:
      // The mirror case: index 1 of A B C D gives A C D B.
      if (!last) std::rotate(at, at + 1, list.end());
      break;
  }
}

platform::TTestHook<>& MoreRowHook() {
  static platform::TTestHook<> hook;
  return hook;
}

// The keys under a "More" link: a snapshot of the registry's list and the places of the keys
// shown, each row made into its tag only when it is drawn.
class TMoreTagsModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  // False when the list already shows exactly these keys.
  bool Set(const TMetaKeyNames& names, std::vector<uint32_t> shown) {
    // An unchanged list is left alone, since a model reset would make the view drop its current
    // row and selection.
    if (names.SameSnapshot(names_) && shown == shown_) return false;
    beginResetModel();
    // Both members change between the begin and end calls, because shown_ holds positions in
    // names_ and a view must not read one without the other.
    names_ = names;
    shown_ = std::move(shown);
    endResetModel();
    return true;
  }
  // Tells no view about the change, so it has to be called before the model is attached, as
  // MakeMoreView does.
  void SetRowHeight(int height) { rowHeight_ = height; }
  // Gives an empty string for a row outside the list, including the -1 of an invalid index; the
  // pop-up code takes that as "not on a tag".
  std::string Tag(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    // Two steps: the row picks a position, the position picks the key. With shown_ = {0, 2}, row 1
    // is the third key of the snapshot.
    return "<" + names_[shown_[static_cast<size_t>(row)]] + ">";
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Runs for every role asked for and before the row is checked, so it counts requests for data
    // and not rows.
    MoreRowHook()();
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(Tag(index.row()));
    // A width of 1 is enough, as a vertical list stretches its rows to the viewport; a long tag is
    // elided there and never widens the list.
    if (role == Qt::SizeHintRole) return QSize(1, rowHeight_);
    return {};
  }
  // Typing in the list finds the next key that starts with the typed text, with or without its
  // "<", going round to the first.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                        Qt::MatchFlags flags) const override {
    // Handles just the search that a view starts when keys are typed: one hit, by prefix, ignoring
    // case. Every other search goes to the base class.
    if (role != Qt::DisplayRole || !(flags & Qt::MatchStartsWith) || (flags & Qt::MatchCaseSensitive) || hits != 1)
      return QAbstractListModel::match(start, role, value, hits, flags);
    std::string typed = value.toString().toStdString();
    // The rows show "<" but the keys are stored without it, so "<im" has to search for "im". A
    // lone "<" leaves an empty prefix, which matches the first row tried.
    if (!typed.empty() && typed.front() == '<') typed.erase(0, 1);
    const int rows = rowCount();
    const int first = start.isValid() ? start.row() : 0;
    for (int i = 0; i < rows; ++i) {
      // With 5 rows and a start at 3 the order is 3, 4, 0, 1, 2. An empty list never gets here, so
      // there is no division by zero.
      const int row = (first + i) % rows;
      // A row before the start means the search has gone round, which is allowed only with
      // MatchWrap.
      if (!(flags & Qt::MatchWrap) && row < first) break;
      const std::string& name = names_[shown_[static_cast<size_t>(row)]];
      if (name.size() >= typed.size() && CompareTextIgnoringCase(std::string_view(name).substr(0, typed.size()), typed) == 0)
        return {index(row)};
    }
    return {};
  }

private:
  TMetaKeyNames names_;
  // Positions in names_, valid for that snapshot only; Set replaces the two together.
  std::vector<uint32_t> shown_;
  int rowHeight_ = 20;
};

}  // namespace

// The hook is one static object, so it sees the rows of the lists in all frames.
void TInsertTag::SetMoreRowHookForTesting(std::function<void()> hook) { MoreRowHook().Set(std::move(hook)); }

// ---- TBLabel ----

TBLabel::TBLabel(const QString& caption, std::string tagText, QWidget* parent)
    : QLabel(parent), tagText_(std::move(tagText)) {
  // Captions are tag texts such as <Img Year>, which a label left to guess would take for an
  // HTML image and draw as a broken picture.
  setTextFormat(Qt::PlainText);
  setText(caption);
  setCursor(Qt::PointingHandCursor);
  // The keyboard reaches what the mouse does: Tab stops here (a click leaves the focus in the
  // field the tag goes into).
  setFocusPolicy(Qt::TabFocus);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
}

bool TBLabel::event(QEvent* event) {
  // Taken before any shortcut of the window (a dialog's default button, a command on Enter).
  if (event->type() == QEvent::ShortcutOverride && IsActKey(static_cast<QKeyEvent*>(event))) {
    // Accepting the override makes Qt deliver the key as an ordinary key press, which
    // keyPressEvent then turns into Clicked.
    event->accept();
    return true;
  }
  return QLabel::event(event);
}

void TBLabel::keyPressEvent(QKeyEvent* event) {
  if (!IsActKey(event)) {
    QLabel::keyPressEvent(event);
    return;
  }
  // Accepted before the repeat test, so that the repeats of a held key are swallowed here too and
  // do not travel on to the parent.
  event->accept();
  // A key held down acts once, as a click does.
  if (!event->isAutoRepeat()) emit Clicked(this);
}

void TBLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the label and released outside it does nothing, as with a button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked(this);
}

// ---- TInsertTag ----

struct TInsertTag::TPrivate {
  // One tab's widgets and what is known of them. Qt's parent ownership frees the widgets;
  // RebuildPage has to clear the pointers from Labels to MoreModel whenever it gives the old
  // widgets up.
  struct TPage {
    QScrollArea* Scroll = nullptr;
    QWidget* Content = nullptr;
    QVBoxLayout* Layout = nullptr;
    // Runs parallel to ShownTags. On the favourites tab the labels start with Config.FavTags in
    // its order, which lets PreparePopup turn a label's position into a list index.
    std::vector<TBLabel*> Labels;        // fixed and per-project tag labels in order
    // Brackets included; ToggleMore strips them to find the keys that already have a label.
    std::vector<std::string> ShownTags;  // the short forms of Labels
    TBLabel* MoreLink = nullptr;
    QWidget* MoreBox = nullptr;          // under the link: the key labels or the "No more tags" note
    QLabel* NoMoreLabel = nullptr;
    QListView* MoreView = nullptr;  // the keys, made when first expanded
    TMoreTagsModel* MoreModel = nullptr;
    bool MoreExpanded = false;
  };

  // Sized once in the constructor and not resized later, so references to a page stay valid.
  std::vector<TPage> Pages;
  QTabWidget* Tabs = nullptr;
  QMenu* Popup = nullptr;
  QAction* AddToFav = nullptr;
  QAction* RemoveFromFav = nullptr;
  QMenu* MoveMenu = nullptr;
  QMenu* TagsMenu = nullptr;
  QAction* Help = nullptr;
  // Indexed by page number, like Pages.
  std::vector<QAction*> TabActions;
  TBLabel* DocLink = nullptr;
  QColor LinkColor;
  QColor BackColor;  // invalid: the toolkit's own
  bool Building = true;
  bool Quiet = false;  // a tab change that is not the user's last tab
  // What the pop-up was opened on; kept as text, since a rebuild may delete the label meanwhile.
  bool PopupOnTag = false;
  std::string PopupTag;
  // The tab that was current when the menu was prepared. PopupFavIndex() refuses to act unless it
  // was the favourites tab.
  int PopupPage = -1;
  // The row the label had then, or -1 when it was no favourite. The list may change while the menu
  // is open, so PopupFavIndex() checks it again before use.
  int PopupFavIndex = -1;

  void SetLinkColor(QLabel* label) const {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, LinkColor);
    label->setPalette(pal);
  }
};

// The order matters: the pages and the menu are made first, then filled, then the first tab is
// chosen, and only at the end is the tab signal connected. RebuildFavourites needs the finished
// tabs, and the start tab must not be stored as the remembered one.
TInsertTag::TInsertTag(QWidget* owner) : QWidget(owner), d_(new TPrivate) {
  setObjectName("InsertTag");
  TPrivate& d = *d_;

  if (TAppGuiHelper::IsDarkMode()) {
    d.LinkColor = palette().color(QPalette::Text);
  } else {
    d.LinkColor = QColor(0x00, 0x66, 0xCC);
    d.BackColor = Qt::white;
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(Scale(2));
  d.Tabs = new QTabWidget(this);
  d.Tabs->setObjectName("PageControl1");
  // Many tabs in a narrow window: arrows reach the rest, and captions stay whole.
  d.Tabs->setUsesScrollButtons(true);
  d.Tabs->setElideMode(Qt::ElideNone);
  layout->addWidget(d.Tabs, 1);

  const auto table = TagPageTable();
  d.Pages.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    TPrivate::TPage& page = d.Pages[i];
    page.Scroll = new QScrollArea(d.Tabs);
    page.Scroll->setObjectName(QString("tab_%1").arg(i));
    page.Scroll->setProperty("helpKeyword", QString(table[i].HelpKeyword));
    page.Scroll->setWidgetResizable(true);
    page.Scroll->setFrameShape(QFrame::NoFrame);
    page.Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport, not the scroll area, receives the wheel events that the labels and the content
    // leave unhandled.
    page.Scroll->viewport()->installEventFilter(this);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    page.Content = new QWidget;
    page.Content->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(page.Content, &QWidget::customContextMenuRequested, this, [this, content = page.Content](const QPoint& pos) {
      // No label means empty space: the tag items are hidden, and the list of tabs stays on offer.
      TagPopupPopup(nullptr);
      d_->Popup->popup(content->mapToGlobal(pos));
    });
    if (d.BackColor.isValid()) {
      QPalette pal = page.Content->palette();
      pal.setColor(QPalette::Window, d.BackColor);
      page.Content->setPalette(pal);
      page.Content->setAutoFillBackground(true);
    }
    page.Layout = new QVBoxLayout(page.Content);
    page.Layout->setContentsMargins(Scale(kSideMargin), Scale(kRowGap), Scale(kSideMargin), Scale(kRowGap));
    page.Layout->setSpacing(Scale(kRowGap));
    page.Scroll->setWidget(page.Content);
    // The program tab is never shown; a hidden last tab would also stop the tab bar's scroll
    // arrows (they measure up to the last tab), so it is built but never becomes a tab.
    if (i == tpExe) {
      // Given to this frame so that it still has an owner. RebuildPage fills it like the others,
      // and TagLabels can return its labels.
      page.Scroll->setParent(this);
      page.Scroll->hide();
      continue;
    }
    d.Tabs->addTab(page.Scroll, Tr(table[i].Caption));
  }

  // The pop-up menu of the labels and of the tabs' empty space.
  d.Popup = new QMenu(this);
  d.Popup->setObjectName("TagPopup");
  d.AddToFav = d.Popup->addAction(Tr("Add to favorites"), this, [this] {
    try {
      if (!d_->PopupOnTag || d_->PopupTag.empty()) return;
      auto& favs = Config.FavTags;
      if (std::find(favs.begin(), favs.end(), d_->PopupTag) == favs.end()) favs.push_back(d_->PopupTag);
      // Rebuilt even when the tag was there already: another catalogue may have changed the list.
      RebuildFavourites();
    } catch (const std::exception& e) {
      ShowExceptionBox(this, e.what());
    }
  });
  d.AddToFav->setObjectName("mniAddToFav");
  d.RemoveFromFav = d.Popup->addAction(Tr("Remove from favorites"), this, [this] {
    try {
      auto& favs = Config.FavTags;
      // Looked up at the moment of the click, against the list as it is now. At -1 nothing is
      // erased, but the rebuild still brings the tab up to date.
      const int index = PopupFavIndex();
      if (index >= 0) favs.erase(favs.begin() + index);
      RebuildFavourites();
    } catch (const std::exception& e) {
      ShowExceptionBox(this, e.what());
    }
  });
  d.RemoveFromFav->setObjectName("mniRemoveFromFav");
  d.MoveMenu = d.Popup->addMenu(Tr("Move"));
  d.MoveMenu->setObjectName("mniMove");
  // In the order of TMoveKind, since the loop uses the kind as the index.
  const std::pair<const char*, const char*> moves[] = {
      {"Top", "mniTop"}, {"Up", "mniUp"}, {"Down", "mniDown"}, {"Bottom", "mniBottom"}};
  for (int kind = mkTop; kind <= mkBottom; ++kind) {
    QAction* action = d.MoveMenu->addAction(Tr(moves[kind].first), this, [this, kind] {
      try {
        const int index = PopupFavIndex();
        if (index >= 0) MoveEntry(Config.FavTags, static_cast<size_t>(index), static_cast<TMoveKind>(kind));
        RebuildFavourites();
      } catch (const std::exception& e) {
        ShowExceptionBox(this, e.what());
      }
    });
    action->setObjectName(moves[kind].second);
  }
  d.Popup->addSeparator();
  d.TagsMenu = d.Popup->addMenu(Tr("Tags"));
  d.TagsMenu->setObjectName("mniTags");
  for (size_t i = 0; i < table.size(); ++i) {
    QAction* action = d.TagsMenu->addAction(Tr(table[i].Caption), this, [this, i] {
      try {
        SetActivePageIndex(static_cast<int>(i));
      } catch (const std::exception& e) {
        ShowExceptionBox(this, e.what());
      }
    });
    // A click flips the check mark by itself. PreparePopupOn sets all the marks again before the
    // menu is next shown, so they follow the current tab.
    action->setCheckable(true);
    action->setObjectName(QString("mniTab_%1").arg(i));
    d.TabActions.push_back(action);
  }
  d.Popup->addSeparator();
  d.Help = d.Popup->addAction(Tr("Help"), this, [this] { Help1Click(); });
  d.Help->setObjectName("mniHelp");

  d.DocLink = new TBLabel(Tr("Tag documentation"), std::string(), this);
  d.DocLink->setObjectName("lblTagDocumentation");
  d.SetLinkColor(d.DocLink);
  connect(d.DocLink, &TBLabel::Clicked, this, [this] { Help1Click(); });
  layout->addWidget(d.DocLink, 0, Qt::AlignLeft);

  for (int i = tpFilename; i < tpCount; ++i) RebuildPage(i);
  // Builds tpFav through its own function, as this also decides whether the tab is visible.
  RebuildFavourites();
  // Chosen before the signal is connected, so that Config.InsertTagPageIndex keeps the value
  // Timer1Timer is about to restore.
  d.Tabs->setCurrentIndex(tpFilename);
  d.Building = false;
  connect(d.Tabs, &QTabWidget::currentChanged, this, [this](int index) { PageControl1Change(index); });
  // Having this frame as its context, the call is dropped if the frame is destroyed first.
  QTimer::singleShot(kRestoreDelayMs, this, [this] { Timer1Timer(); });
}

// Frees only the bookkeeping. The widgets it points to are children of the frame and go with it.
TInsertTag::~TInsertTag() { delete d_; }

void TInsertTag::UpdateProjectTagLists(QWidget* control) {
  if (!control) return;
  std::vector<TInsertTag*> frames;
  // findChildren looks below the control only, so the control itself is tested separately.
  if (auto* self = qobject_cast<TInsertTag*>(control)) frames.push_back(self);
  for (TInsertTag* frame : control->findChildren<TInsertTag*>()) frames.push_back(frame);
  for (TInsertTag* frame : frames) {
    // Only these two tabs list names from the project: the counters and the custom tags. A rebuild
    // also closes an open "More" list on them.
    frame->RebuildPage(tpNumber);
    frame->RebuildPage(tpData);
  }
}

int TInsertTag::ActivePageIndex() const { return d_->Tabs->currentIndex(); }

void TInsertTag::SetActivePageIndex(int index, bool remember) {
  // A tab number that is out of range or hidden falls back to tpFilename, for example the
  // favourites tab after its last entry was removed.
  if (index < 0 || index >= d_->Tabs->count() || !d_->Tabs->isTabVisible(index)) index = tpFilename;
  const bool quiet = d_->Quiet;
  // PageControl1Change runs inside setCurrentIndex, so the flag is needed just for that call. The
  // former value is put back in case this call is nested in a quiet one. When the tab is already
  // current no signal comes and nothing is stored.
  d_->Quiet = !remember;
  d_->Tabs->setCurrentIndex(index);
  d_->Quiet = quiet;
}

std::string TInsertTag::ActiveHelpKeyword() const {
  const int index = ActivePageIndex();
  if (index < 0 || index >= tpCount) return {};
  return TagPageTable()[static_cast<size_t>(index)].HelpKeyword;
}

// Counts tabs, not pages: a hidden favourites tab is included, the program page is not.
int TInsertTag::PageCount() const { return d_->Tabs->count(); }

// Looks in Pages, so it works for the page without a tab as well. The pointers are good until that
// page is next rebuilt.
std::vector<TBLabel*> TInsertTag::TagLabels(int pageIndex) const {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(d_->Pages.size())) return {};
  return d_->Pages[static_cast<size_t>(pageIndex)].Labels;
}

std::vector<std::string> TInsertTag::MoreTags(int pageIndex) const {
  QListView* view = MoreView(pageIndex);
  // A collapsed list keeps its model filled, hence the test of MoreExpanded. A view implies a
  // model, since MakeMoreView makes both.
  if (!view || !d_->Pages[static_cast<size_t>(pageIndex)].MoreExpanded) return {};
  const TMoreTagsModel& model = *d_->Pages[static_cast<size_t>(pageIndex)].MoreModel;
  std::vector<std::string> tags;
  for (int row = 0; row < model.rowCount(); ++row) tags.push_back(model.Tag(row));
  return tags;
}

// Returns nullptr until the link is first expanded with keys to show, and again after each rebuild
// of the page.
QListView* TInsertTag::MoreView(int pageIndex) const {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(d_->Pages.size())) return nullptr;
  return d_->Pages[static_cast<size_t>(pageIndex)].MoreView;
}

QTabWidget* TInsertTag::PageControl() const { return d_->Tabs; }

QMenu* TInsertTag::TagPopup() const { return d_->Popup; }

void TInsertTag::InsertTagClick(TBLabel* label) {
  if (label) InsertTagText(label->TagText());
}

void TInsertTag::InsertTagText(const std::string& tagText) {
  try {
    QLineEdit* edit = TargetEdit;
    // Without a visible field to write to, the click does nothing.
    if (!edit || !edit->isVisible()) return;
    const QString tag = QString::fromStdString(tagText);
    QString text = edit->text();
    // QLineEdit counts positions in the same UTF-16 units as QString, so they index text directly.
    const int p = std::clamp(edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition(), 0,
                             static_cast<int>(text.size()));
    // A selected part of the pattern is replaced, as typing would replace it.
    if (edit->hasSelectedText()) text.remove(p, std::clamp(edit->selectionLength(), 0, static_cast<int>(text.size()) - p));
    // With "abcd", "bc" selected and the tag "<X>": p is 1, the removal leaves "ad", the insertion
    // gives "a<X>d", and the cursor goes to 1 + 3 = 4.
    text.insert(p, tag);
    edit->setFocus();
    edit->setText(text);
    // Comes after setText, which drops the selection and moves the cursor to the end.
    edit->setCursorPosition(p + static_cast<int>(tag.size()));
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

// Reports an exception here and returns normally, so the callers open the menu afterwards in
// either case.
void TInsertTag::TagPopupPopup(TBLabel* label) {
  try {
    PreparePopup(label);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

// Finds the favourite by the label's position, not by its text, and leaves the rest to
// PreparePopupOn, which the "More" lists call directly because their rows are not labels.
void TInsertTag::PreparePopup(TBLabel* label) {
  int favIndex = -1;
  if (label && ActivePageIndex() == tpFav) {
    const auto& favLabels = d_->Pages[tpFav].Labels;
    const auto it = std::find(favLabels.begin(), favLabels.end(), label);
    if (it != favLabels.end()) favIndex = static_cast<int>(it - favLabels.begin());
  }
  PreparePopupOn(label ? label->TagText() : std::string(), favIndex);
}

void TInsertTag::PreparePopupOn(const std::string& tag, int favIndex) {
  TPrivate& d = *d_;
  const int active = ActivePageIndex();
  d.PopupOnTag = !tag.empty();
  d.PopupTag = tag;
  d.PopupPage = active;
  // Kept only for a tag on the favourites tab; elsewhere a row number would mean nothing to the
  // actions.
  d.PopupFavIndex = d.PopupOnTag && active == tpFav ? favIndex : -1;
  const auto& favs = Config.FavTags;
  const bool onFavTag = d.PopupOnTag && active == tpFav;
  // Offered away from the favourites tab and only for a tag that is not yet in the list.
  d.AddToFav->setVisible(d.PopupOnTag && active != tpFav &&
                         std::find(favs.begin(), favs.end(), d.PopupTag) == favs.end());
  d.RemoveFromFav->setVisible(onFavTag);
  d.MoveMenu->menuAction()->setVisible(onFavTag);
  d.Help->setVisible(active != tpFav);
  for (size_t i = 0; i < d.TabActions.size(); ++i) {
    d.TabActions[i]->setChecked(static_cast<int>(i) == active);
    // Offering a hidden tab would open a tab the user cannot see.
    d.TabActions[i]->setVisible(d.Tabs->isTabVisible(static_cast<int>(i)));
  }
}

void TInsertTag::Help1Click() {
  try {
    const std::string keyword = ActiveHelpKeyword();
    if (!keyword.empty()) TAppGuiHelper::OpenUserGuide(keyword, "");
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

// Opens or closes the keys under a tab's "More" link. Closing only hides the box; opening asks the
// registry again, so keys found since then appear, and reuses the view or the note made before.
void TInsertTag::ToggleMore(int pageIndex) {
  try {
    if (pageIndex < 0 || pageIndex >= static_cast<int>(d_->Pages.size())) return;
    TPrivate::TPage& page = d_->Pages[static_cast<size_t>(pageIndex)];
    if (!page.MoreLink) return;
    if (page.MoreExpanded) {
      page.MoreExpanded = false;
      page.MoreBox->hide();
      page.MoreLink->setText(MoreText(false));
      return;
    }
    page.MoreExpanded = true;
    page.MoreLink->setText(MoreText(true));
    const TMetaFileType kind = TagPageTable()[static_cast<size_t>(pageIndex)].MoreKind;
    const TMetaKeyNames keys = TMetaDataDictionary::GetKeyNamesOfType(kind);
    auto* boxLayout = static_cast<QVBoxLayout*>(page.MoreBox->layout());
    if (keys.empty()) {
      if (page.MoreView) {
        // Emptied as well as hidden, so that MoreTags does not return the keys of an earlier
        // opening.
        page.MoreModel->Set(TMetaKeyNames(), {});
        page.MoreView->hide();
      }
      if (!page.NoMoreLabel) {
        page.NoMoreLabel = new QLabel(Tr("No more tags") + "\n" + Tr("Add files with additional metadata"), page.MoreBox);
        page.NoMoreLabel->setObjectName("lblNoMoreTags");
        page.NoMoreLabel->setWordWrap(true);
        boxLayout->addWidget(page.NoMoreLabel);
      }
      page.NoMoreLabel->show();
    } else {
      if (page.NoMoreLabel) page.NoMoreLabel->hide();
      // A key whose tag stands on the tab already (its caption less the brackets) is not listed
      // again.
      std::vector<std::string_view> present;
      // "<Img Year>" becomes "Img Year". The size test keeps the subtraction from wrapping below
      // zero, and the views stay valid because ShownTags does not change in this function.
      for (const std::string& shown : page.ShownTags)
        if (shown.size() >= 2) present.push_back(std::string_view(shown).substr(1, shown.size() - 2));
      std::vector<uint32_t> listed;
      listed.reserve(keys.size());
      for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        if (std::none_of(present.begin(), present.end(),
                         [&](std::string_view shown) { return CompareTextIgnoringCase(shown, key) == 0; }))
          listed.push_back(static_cast<uint32_t>(i));
      }
      if (!page.MoreView) MakeMoreView(pageIndex);
      // Must come before rowCount is read, as the height of the view follows from the new rows.
      page.MoreModel->Set(keys, std::move(listed));
      // The list is as tall as its rows; the tab scrolls it, and it draws only what is in sight.
      const int rows = page.MoreModel->rowCount();
      // Uses the same scaled row height as the model, or rows would be cut off or leave a gap:
      // 1000 rows at 96 dpi take 1000 * 21 = 21000 pixels. The product is formed in 64 bits and
      // capped at the largest height Qt allows a widget.
      page.MoreView->setFixedHeight(static_cast<int>(
          std::min<int64_t>(int64_t{rows} * Scale(kRowHeight + kRowGap), QWIDGETSIZE_MAX)));
      page.MoreView->show();
    }
    page.MoreBox->show();
    if (pageIndex != tpDoc) {
      // The scroll range follows the grown area only once the layout has run.
      QTimer::singleShot(0, page.Scroll, [scroll = page.Scroll] {
        QScrollBar* bar = scroll->verticalScrollBar();
        // Moves half a viewport down to bring the opened keys into sight; a viewport of 400 pixels
        // gives 200. The scroll bar itself stops at its maximum.
        bar->setValue(bar->value() + scroll->viewport()->height() / 2);
      });
    }
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TInsertTag::Timer1Timer() {
  try {
    // The stored number may name a tab that is hidden now; SetActivePageIndex handles that.
    SetActivePageIndex(Config.InsertTagPageIndex);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

bool TInsertTag::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    for (const TPrivate::TPage& page : d_->Pages) {
      if (page.Scroll->viewport() != watched) continue;
      // Steadier steps than the toolkit's line-based scrolling, the same on every mouse.
      auto* wheel = static_cast<QWheelEvent*>(event);
      QScrollBar* bar = page.Scroll->verticalScrollBar();
      // Turning the wheel away from the user gives a positive angle and must scroll up, so the
      // step is subtracted below.
      const int step = Scale(wheel->angleDelta().y() / kWheelDivisor);
      bar->setValue(std::clamp(bar->value() - step, bar->minimum(), bar->maximum()));
      event->accept();
      // Stops the event here; otherwise the scroll area would scroll a second time in its own way.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- building the tabs ----

TBLabel* TInsertTag::MakeTagLabel(const QString& caption, const std::string& tagText, const QString& hint,
                                  QWidget* parent) {
  auto* label = new TBLabel(caption, tagText, parent);
  label->setFixedHeight(Scale(kRowHeight));
  label->setToolTip(hint);
  d_->SetLinkColor(label);
  label->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(label, &QWidget::customContextMenuRequested, this, [this, label](const QPoint& pos) {
    // Has to come before the menu opens, as it records the tag and chooses the visible items.
    TagPopupPopup(label);
    d_->Popup->popup(label->mapToGlobal(pos));
  });
  connect(label, &TBLabel::Clicked, this, [this](TBLabel* clicked) { InsertTagClick(clicked); });
  return label;
}

// Needs the page's MoreBox and is called once per build of the page. The view and the model are
// children of that box, so they go when RebuildPage gives it up.
void TInsertTag::MakeMoreView(int pageIndex) {
  TPrivate::TPage& page = d_->Pages[static_cast<size_t>(pageIndex)];
  page.MoreModel = new TMoreTagsModel(page.MoreBox);
  // Set before the view gets the model, because no change of the row height is announced.
  page.MoreModel->SetRowHeight(Scale(kRowHeight + kRowGap));
  auto* view = new QListView(page.MoreBox);
  page.MoreView = view;
  view->setObjectName("lstMoreTags");
  view->setModel(page.MoreModel);
  // Lets the view measure one row for all, instead of asking for the size of every key.
  view->setUniformItemSizes(true);
  view->setFrameShape(QFrame::NoFrame);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setTextElideMode(Qt::ElideRight);
  view->viewport()->setCursor(Qt::PointingHandCursor);
  // Drawn as the labels above it: link colour, underlined, on the tab's own background.
  QFont font = view->font();
  font.setUnderline(true);
  view->setFont(font);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Text, d_->LinkColor);
  if (d_->BackColor.isValid()) pal.setColor(QPalette::Base, d_->BackColor);
  view->setPalette(pal);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  static_cast<QVBoxLayout*>(page.MoreBox->layout())->addWidget(view);
  // Captures the model and not the page, whose pointer RebuildPage clears while the old view may
  // still be waiting for its deletion.
  connect(view, &QAbstractItemView::clicked, this, [this, model = page.MoreModel](const QModelIndex& index) {
    InsertTagText(model->Tag(index.row()));
  });
  connect(view, &QWidget::customContextMenuRequested, this, [this, view, model = page.MoreModel](const QPoint& pos) {
    try {
      // Below the last row indexAt is invalid, its row is -1 and the tag is empty, so the menu
      // opens as on empty space.
      PreparePopupOn(model->Tag(view->indexAt(pos).row()), -1);
    } catch (const std::exception& e) {
      ShowExceptionBox(this, e.what());
    }
    d_->Popup->popup(view->viewport()->mapToGlobal(pos));
  });
  // A key found by typing is brought into sight in the tab, which does the scrolling.
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [view, scroll = page.Scroll](const QModelIndex& current) {
    if (!current.isValid()) return;
    const QRect rect = view->visualRect(current);
    // The scroll area counts in coordinates of its content widget, so the row's centre is
    // translated up to that widget.
    const QPoint centre = view->viewport()->mapTo(scroll->widget(), rect.center());
    // A margin of one row height around the centre brings the whole row into sight, not just its
    // middle.
    scroll->ensureVisible(centre.x(), centre.y(), 0, rect.height());
  });
}

// Empties a page and fills it anew: favourites or table tags first, then project tags, then the
// "More" link with its closed box. The index must be a valid page number, as it is not checked
// here.
void TInsertTag::RebuildPage(int pageIndex) {
  try {
    TPrivate::TPage& page = d_->Pages[static_cast<size_t>(pageIndex)];
    // Removed widgets may be the sender of the signal being handled, hence deleteLater.
    while (QLayoutItem* item = page.Layout->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        // Hidden at once, because the widget stays alive and would still be drawn until the event
        // loop deletes it.
        widget->hide();
        widget->deleteLater();
      }
      // takeAt hands the item over to the caller. Deleting it does not delete the widget it held.
      delete item;
    }
    // The old widgets still exist at this point, but nothing may reach them through the page any
    // more.
    page.Labels.clear();
    page.ShownTags.clear();
    page.MoreLink = nullptr;
    page.MoreBox = nullptr;
    page.NoMoreLabel = nullptr;
    page.MoreView = nullptr;
    page.MoreModel = nullptr;
    page.MoreExpanded = false;

    const int groupSpace = Scale(kGroupGap) - Scale(kRowGap);
    const auto add = [&](const QString& caption, const std::string& shown, const std::string& tagText,
                         const QString& hint) {
      // Keeps three texts apart: the caption that is drawn, the short form for comparing with
      // keys, and the text that a click inserts.
      TBLabel* label = MakeTagLabel(caption, tagText, hint, page.Content);
      page.Layout->addWidget(label);
      page.Labels.push_back(label);
      page.ShownTags.push_back(shown);
    };

    const TTagPageInfo& info = TagPageTable()[static_cast<size_t>(pageIndex)];
    // Comes before the table's tags, so that row i of this tab is entry i of Config.FavTags.
    if (pageIndex == tpFav) {
      for (const std::string& fav : Config.FavTags) add(QString::fromStdString(fav), fav, fav, QString());
    }
    for (const std::string_view tag : info.Tags) {
      if (tag == kTagGroupGap) {
        page.Layout->addSpacing(groupSpace);
        continue;
      }
      const TTagLabelInfo label = FindTagLabelInfo(tag);
      QString caption = Q(label.Tag);
      // Copied into a string because Tr needs text that ends in a null character, which a view
      // does not promise.
      if (!label.Description.empty()) caption += " - " + Tr(std::string(label.Description).c_str());
      add(caption, std::string(label.Tag), std::string(label.Inserts), Q(label.Hint));
    }

    std::vector<std::string> projectTags;
    if (TBatchProject* project = CurrentBatchProject()) {
      if (pageIndex == tpNumber)
        for (const auto& counter : project->NamedCounters) projectTags.push_back("<Inc Nr:" + counter->Name + ">");
      if (pageIndex == tpData)
        for (const auto& custom : project->CustomTags) projectTags.push_back("<Project " + custom->Name + ">");
    }
    // The gap is added only when tags follow it. A counter named A gives the row "<Inc Nr:A>".
    if (!projectTags.empty()) {
      page.Layout->addSpacing(groupSpace);
      for (const std::string& tag : projectTags) add(QString::fromStdString(tag), tag, tag, QString());
    }

    if (info.MoreKind != mftUnknown) {
      page.Layout->addSpacing(groupSpace);
      page.MoreLink = new TBLabel(MoreText(false), std::string(), page.Content);
      page.MoreLink->setObjectName("lblMore");
      page.MoreLink->setFixedHeight(Scale(kRowHeight));
      d_->SetLinkColor(page.MoreLink);
      // Captures the page number, so that ToggleMore finds the page's current widgets itself.
      connect(page.MoreLink, &TBLabel::Clicked, this, [this, pageIndex] { ToggleMore(pageIndex); });
      page.Layout->addWidget(page.MoreLink);
      page.MoreBox = new QWidget(page.Content);
      page.MoreBox->setObjectName("MoreBox");
      // ToggleMore and MakeMoreView cast the box's layout back to QVBoxLayout without a check, so
      // its type must not change.
      auto* boxLayout = new QVBoxLayout(page.MoreBox);
      boxLayout->setContentsMargins(0, 0, 0, 0);
      boxLayout->setSpacing(Scale(kRowGap));
      page.MoreBox->hide();
      page.Layout->addWidget(page.MoreBox);
    }
    // Takes up the height left over, so that the rows stay together at the top of a tall tab.
    page.Layout->addStretch(1);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

// Has to run after every change to Config.FavTags: the label positions must match the list again,
// and the tab is shown only while there are favourites.
void TInsertTag::RebuildFavourites() {
  RebuildPage(tpFav);
  const bool any = !Config.FavTags.empty();
  // Leave a tab that is about to disappear first, so the toolkit does not pick some neighbour.
  if (!any && d_->Tabs->currentIndex() == tpFav) d_->Tabs->setCurrentIndex(tpFilename);
  d_->Tabs->setTabVisible(tpFav, any);
}

// Finds the entry the menu was opened on in the list as it is now, or gives -1. If it was row 1 of
// A B and A has gone since, index 1 is out of range, and the search by text finds B at 0.
int TInsertTag::PopupFavIndex() const {
  const auto& favs = Config.FavTags;
  const TPrivate& d = *d_;
  if (!d.PopupOnTag || d.PopupPage != tpFav) return -1;
  // The label's own row, unless another catalogue changed the list since this tab was built.
  if (d.PopupFavIndex >= 0 && d.PopupFavIndex < static_cast<int>(favs.size()) &&
      favs[static_cast<size_t>(d.PopupFavIndex)] == d.PopupTag)
    return d.PopupFavIndex;
  const auto it = std::find(favs.begin(), favs.end(), d.PopupTag);
  return it == favs.end() ? -1 : static_cast<int>(it - favs.begin());
}

void TInsertTag::PageControl1Change(int index) {
  try {
    if (d_->Building || index < 0) return;
    // The one place where this code stores the remembered tab.
    if (!d_->Quiet) Config.InsertTagPageIndex = index;
    // Built again on every visit, so that custom tags added or renamed since then are listed.
    if (index == tpData) RebuildPage(tpData);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

}  // namespace zelv
