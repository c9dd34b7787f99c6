#include "ui/tags/insert_tag_frame.h"

#include <QAction>
#include <QLineEdit>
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
#include "tags/tag_parser.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/tags/tag_catalogue_table.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// 96-dpi design sizes.
constexpr int kRowHeight = 20;
constexpr int kRowGap = 1;
constexpr int kGroupGap = 6;
constexpr int kSideMargin = 2;  // each side: the labels take the width less 4 pixels
constexpr int kWheelDivisor = 10;
constexpr int kRestoreDelayMs = 5;

int Scale(int value) { return TAppGuiHelper::ScaleToMainMonitor(value); }

QString MoreText(bool expanded) {
  return "- " + QString::fromStdString(Lang(expanded ? TLangId::txtless : TLangId::txtmore)) + " -";
}

TBatchProject* CurrentBatchProject() { return dynamic_cast<TBatchProject*>(TagParser().Project); }

enum TMoveKind { mkTop, mkUp, mkDown, mkBottom };

// Moves list[index] as the menu item asks; a move past either end changes nothing.
void MoveEntry(std::vector<std::string>& list, size_t index, TMoveKind kind) {
  if (index >= list.size()) return;
  const bool first = index == 0;
  const bool last = index + 1 == list.size();
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(index);
  switch (kind) {
    case mkTop:
      if (!first) std::rotate(list.begin(), at, at + 1);
      break;
    case mkUp:
      if (!first) std::iter_swap(at, at - 1);
      break;
    case mkDown:
      if (!last) std::iter_swap(at, at + 1);
      break;
    case mkBottom:
      if (!last) std::rotate(at, at + 1, list.end());
      break;
  }
}

}  // namespace

// ---- TBLabel ----

TBLabel::TBLabel(const QString& caption, std::string tagText, QWidget* parent)
    : QLabel(parent), tagText_(std::move(tagText)) {
  // Captions are tag texts such as <Img Year>, which a label left to guess would take for an
  // HTML image and draw as a broken picture.
  setTextFormat(Qt::PlainText);
  setText(caption);
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
}

void TBLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked(this);
}

// ---- TInsertTag ----

struct TInsertTag::TPrivate {
  struct TPage {
    QScrollArea* Scroll = nullptr;
    QWidget* Content = nullptr;
    QVBoxLayout* Layout = nullptr;
    std::vector<TBLabel*> Labels;        // fixed and per-project tag labels in order
    std::vector<std::string> ShownTags;  // the short forms of Labels
    TBLabel* MoreLink = nullptr;
    QWidget* MoreBox = nullptr;          // under the link: the key labels or the "No more tags" note
    QLabel* NoMoreLabel = nullptr;
    std::vector<TBLabel*> MoreLabels;
    std::vector<std::string> MoreTags;
    bool MoreExpanded = false;
  };

  std::vector<TPage> Pages;
  QTabWidget* Tabs = nullptr;
  QMenu* Popup = nullptr;
  QAction* AddToFav = nullptr;
  QAction* RemoveFromFav = nullptr;
  QMenu* MoveMenu = nullptr;
  QMenu* TagsMenu = nullptr;
  QAction* Help = nullptr;
  std::vector<QAction*> TabActions;
  TBLabel* DocLink = nullptr;
  QColor LinkColor;
  QColor BackColor;  // invalid: the toolkit's own
  bool Building = true;
  bool Quiet = false;  // a tab change that is not the user's last tab
  // What the pop-up was opened on; kept as text, since a rebuild may delete the label meanwhile.
  bool PopupOnTag = false;
  std::string PopupTag;
  int PopupPage = -1;
  int PopupFavIndex = -1;

  void SetLinkColor(QLabel* label) const {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, LinkColor);
    label->setPalette(pal);
  }

  static void ClearMoreLabels(TPage& page) {
    for (TBLabel* label : page.MoreLabels) {
      label->hide();
      label->deleteLater();
    }
    page.MoreLabels.clear();
    page.MoreTags.clear();
  }
};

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
    page.Scroll->viewport()->installEventFilter(this);
    page.Content = new QWidget;
    page.Content->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(page.Content, &QWidget::customContextMenuRequested, this, [this, content = page.Content](const QPoint& pos) {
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
  RebuildFavourites();
  d.Tabs->setCurrentIndex(tpFilename);
  d.Building = false;
  connect(d.Tabs, &QTabWidget::currentChanged, this, [this](int index) { PageControl1Change(index); });
  QTimer::singleShot(kRestoreDelayMs, this, [this] { Timer1Timer(); });
}

TInsertTag::~TInsertTag() { delete d_; }

void TInsertTag::UpdateProjectTagLists(QWidget* control) {
  if (!control) return;
  std::vector<TInsertTag*> frames;
  if (auto* self = qobject_cast<TInsertTag*>(control)) frames.push_back(self);
  for (TInsertTag* frame : control->findChildren<TInsertTag*>()) frames.push_back(frame);
  for (TInsertTag* frame : frames) {
    frame->RebuildPage(tpNumber);
    frame->RebuildPage(tpData);
  }
}

int TInsertTag::ActivePageIndex() const { return d_->Tabs->currentIndex(); }

void TInsertTag::SetActivePageIndex(int index, bool remember) {
  if (index < 0 || index >= d_->Tabs->count() || !d_->Tabs->isTabVisible(index)) index = tpFilename;
  const bool quiet = d_->Quiet;
  d_->Quiet = !remember;
  d_->Tabs->setCurrentIndex(index);
  d_->Quiet = quiet;
}

std::string TInsertTag::ActiveHelpKeyword() const {
  const int index = ActivePageIndex();
  if (index < 0 || index >= tpCount) return {};
  return TagPageTable()[static_cast<size_t>(index)].HelpKeyword;
}

int TInsertTag::PageCount() const { return d_->Tabs->count(); }

std::vector<TBLabel*> TInsertTag::TagLabels(int pageIndex) const {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(d_->Pages.size())) return {};
  const TPrivate::TPage& page = d_->Pages[static_cast<size_t>(pageIndex)];
  std::vector<TBLabel*> labels = page.Labels;
  if (page.MoreExpanded) labels.insert(labels.end(), page.MoreLabels.begin(), page.MoreLabels.end());
  return labels;
}

QTabWidget* TInsertTag::PageControl() const { return d_->Tabs; }

QMenu* TInsertTag::TagPopup() const { return d_->Popup; }

void TInsertTag::InsertTagClick(TBLabel* label) {
  try {
    QLineEdit* edit = TargetEdit;
    if (!label || !edit || !edit->isVisible()) return;
    const QString tag = QString::fromStdString(label->TagText());
    QString text = edit->text();
    // QLineEdit counts positions in the same UTF-16 units as QString, so they index text directly.
    const int p = std::clamp(edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition(), 0,
                             static_cast<int>(text.size()));
    // A selected part of the pattern is replaced, as typing would replace it.
    if (edit->hasSelectedText()) text.remove(p, std::clamp(edit->selectionLength(), 0, static_cast<int>(text.size()) - p));
    text.insert(p, tag);
    edit->setFocus();
    edit->setText(text);
    edit->setCursorPosition(p + static_cast<int>(tag.size()));
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TInsertTag::TagPopupPopup(TBLabel* label) {
  try {
    PreparePopup(label);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TInsertTag::PreparePopup(TBLabel* label) {
  TPrivate& d = *d_;
  const int active = ActivePageIndex();
  d.PopupOnTag = label && !label->TagText().empty();
  d.PopupTag = d.PopupOnTag ? label->TagText() : std::string();
  d.PopupPage = active;
  d.PopupFavIndex = -1;
  if (d.PopupOnTag && active == tpFav) {
    const auto& favLabels = d.Pages[tpFav].Labels;
    const auto it = std::find(favLabels.begin(), favLabels.end(), label);
    if (it != favLabels.end()) d.PopupFavIndex = static_cast<int>(it - favLabels.begin());
  }
  const auto& favs = Config.FavTags;
  const bool onFavTag = d.PopupOnTag && active == tpFav;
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
      TPrivate::ClearMoreLabels(page);
      if (!page.NoMoreLabel) {
        page.NoMoreLabel = new QLabel(Tr("No more tags") + "\n" + Tr("Add files with additional metadata"), page.MoreBox);
        page.NoMoreLabel->setObjectName("lblNoMoreTags");
        page.NoMoreLabel->setWordWrap(true);
        boxLayout->addWidget(page.NoMoreLabel);
      }
      page.NoMoreLabel->show();
    } else {
      if (page.NoMoreLabel) page.NoMoreLabel->hide();
      std::vector<std::string> tags;
      for (const std::string& key : keys) {
        const bool present = std::any_of(page.ShownTags.begin(), page.ShownTags.end(), [&](const std::string& shown) {
          return shown.size() >= 2 && CompareTextIgnoringCase(shown.substr(1, shown.size() - 2), key) == 0;
        });
        if (!present) tags.push_back("<" + key + ">");
      }
      if (tags != page.MoreTags) {
        TPrivate::ClearMoreLabels(page);
        for (const std::string& tag : tags) {
          TBLabel* label = MakeTagLabel(QString::fromStdString(tag), tag, QString(), page.MoreBox);
          boxLayout->addWidget(label);
          page.MoreLabels.push_back(label);
        }
        page.MoreTags = std::move(tags);
      }
    }
    page.MoreBox->show();
    if (pageIndex != tpDoc) {
      // The scroll range follows the grown area only once the layout has run.
      QTimer::singleShot(0, page.Scroll, [scroll = page.Scroll] {
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + scroll->viewport()->height() / 2);
      });
    }
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TInsertTag::Timer1Timer() {
  try {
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
      const int step = Scale(wheel->angleDelta().y() / kWheelDivisor);
      bar->setValue(std::clamp(bar->value() - step, bar->minimum(), bar->maximum()));
      event->accept();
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
    TagPopupPopup(label);
    d_->Popup->popup(label->mapToGlobal(pos));
  });
  connect(label, &TBLabel::Clicked, this, [this](TBLabel* clicked) { InsertTagClick(clicked); });
  return label;
}

void TInsertTag::RebuildPage(int pageIndex) {
  try {
    TPrivate::TPage& page = d_->Pages[static_cast<size_t>(pageIndex)];
    // Removed widgets may be the sender of the signal being handled, hence deleteLater.
    while (QLayoutItem* item = page.Layout->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      }
      delete item;
    }
    page.Labels.clear();
    page.ShownTags.clear();
    page.MoreLink = nullptr;
    page.MoreBox = nullptr;
    page.NoMoreLabel = nullptr;
    page.MoreLabels.clear();
    page.MoreTags.clear();
    page.MoreExpanded = false;

    const int groupSpace = Scale(kGroupGap) - Scale(kRowGap);
    const auto add = [&](const QString& caption, const std::string& shown, const std::string& tagText,
                         const QString& hint) {
      TBLabel* label = MakeTagLabel(caption, tagText, hint, page.Content);
      page.Layout->addWidget(label);
      page.Labels.push_back(label);
      page.ShownTags.push_back(shown);
    };

    const TTagPageInfo& info = TagPageTable()[static_cast<size_t>(pageIndex)];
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
      connect(page.MoreLink, &TBLabel::Clicked, this, [this, pageIndex] { ToggleMore(pageIndex); });
      page.Layout->addWidget(page.MoreLink);
      page.MoreBox = new QWidget(page.Content);
      page.MoreBox->setObjectName("MoreBox");
      auto* boxLayout = new QVBoxLayout(page.MoreBox);
      boxLayout->setContentsMargins(0, 0, 0, 0);
      boxLayout->setSpacing(Scale(kRowGap));
      page.MoreBox->hide();
      page.Layout->addWidget(page.MoreBox);
    }
    page.Layout->addStretch(1);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TInsertTag::RebuildFavourites() {
  RebuildPage(tpFav);
  const bool any = !Config.FavTags.empty();
  // Leave a tab that is about to disappear first, so the toolkit does not pick some neighbour.
  if (!any && d_->Tabs->currentIndex() == tpFav) d_->Tabs->setCurrentIndex(tpFilename);
  d_->Tabs->setTabVisible(tpFav, any);
}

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
    if (!d_->Quiet) Config.InsertTagPageIndex = index;
    if (index == tpData) RebuildPage(tpData);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

}  // namespace zelv
