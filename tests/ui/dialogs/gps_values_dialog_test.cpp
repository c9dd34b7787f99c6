/*
 * Tests the dialog that lists the distinct city, state and country names of photos for correction.
 * Building the rows first hands items with a position but no lookup to the cacher, then fills a
 * table with the original name in column 0 and the editable value in column 1; OK writes the
 * changes to the items. Collecting names and looking up places are also tested without the window.
 * The items are made in memory and owned by the fixture, while the dialog gets plain pointers to
 * them.
 */
#include "ui/dialogs/gps_values_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "items/ren_info.h"
#include "turn_counter.h"

namespace zelv {
namespace {

struct TPlace {
  std::string City, State, Country;
};

class GPSValuesTest : public testing::Test {
protected:
  // The hooks outlive a test unless they are reset, and some refer to its local variables. Doing
  // it here also covers a test that ends early at a failed ASSERT.
  void TearDown() override {
    TGPSValuesForm::SetCellReadHookForTesting(nullptr);
    SetGPSCacher(nullptr);
  }

  // The defaults make an item that needs no lookup; hasPosition true with lookedUp false makes a
  // pending one. The reference stays valid while owned grows, as the vector moves only the
  // pointers.
  TRenInfo& Add(const TPlace& place, bool hasPosition = true, bool lookedUp = true) {
    auto item = std::make_unique<TRenInfo>("/photos/" + std::to_string(owned.size()) + ".jpg", true);
    item->GPSCity = place.City;
    item->GPSState = place.State;
    item->GPSCountry = place.Country;
    item->GPSExists = hasPosition;
    item->GPSLookedUp = lookedUp;
    item->ErrorCode = stOK;
    owned.push_back(std::move(item));
    return *owned.back();
  }
  std::vector<TRenInfo*> Items() const {
    std::vector<TRenInfo*> items;
    for (const auto& item : owned) items.push_back(item.get());
    return items;
  }
  // The dialog built, its values set by the original text, then OK.
  void Correct(const std::vector<std::pair<std::string, std::string>>& changes) {
    TGPSValuesForm form(nullptr, Items());
    form.BuildRows();
    for (const auto& [from, to] : changes) {
      bool found = false;
      QAbstractItemModel& table = *form.ValueListEditor1->model();
      for (int row = 0; row < table.rowCount(); ++row) {
        // Column 0 keeps the original name, so a value already typed into column 1 cannot match a
        // later change.
        if (table.index(row, 0).data().toString().toStdString() != from) continue;
        EXPECT_TRUE(table.setData(table.index(row, 1), QString::fromStdString(to), Qt::EditRole));
        found = true;
      }
      EXPECT_TRUE(found) << from;
    }
    form.btnOKClick();
  }

  std::vector<std::unique_ptr<TRenInfo>> owned;
};

// The three fields go into one list: France occurs twice and gives one row, empty names give none.
// Paris comes before paris although the items have them the other way round, so ties do not follow
// item order.
TEST_F(GPSValuesTest, OneRowPerExactSpellingSortedWithoutRegardToCase) {
  Add({"paris", "Ile-de-France", "France"});
  Add({"Paris", "", "France"});
  Add({"Lyon", "Auvergne", ""});
  Add({"", "", ""}, false);
  const std::vector<std::string> expected = {"Auvergne", "France", "Ile-de-France", "Lyon", "Paris", "paris"};
  EXPECT_EQ(CollectPlaceNames(Items()), expected);
}

// Applied one after the other, the swap would fail: Lyon to Paris makes both Paris, then Paris to
// Lyon makes both Lyon. One row covers its name in whichever field it stands, as the Jersey case
// shows.
TEST_F(GPSValuesTest, CorrectionsApplyByTheOriginalsOnly) {
  struct TCase {
    const char* Name;
    std::vector<TPlace> Places;
    std::vector<std::pair<std::string, std::string>> Changes;
    std::vector<TPlace> Expected;
  } cases[] = {
      {"a swap stays a swap", {{"Lyon", "", ""}, {"Paris", "", ""}}, {{"Lyon", "Paris"}, {"Paris", "Lyon"}},
       {{"Paris", "", ""}, {"Lyon", "", ""}}},
      {"a city of one item is the state of another", {{"Jersey", "", ""}, {"X", "Jersey", ""}}, {{"Jersey", "J"}},
       {{"J", "", ""}, {"X", "J", ""}}},
      {"only the exact spelling changes", {{"paris", "", ""}, {"Paris", "", ""}}, {{"paris", "Paris"}},
       {{"Paris", "", ""}, {"Paris", "", ""}}},
      {"a cleared value empties the names", {{"Roma", "Lazio", "Italia"}}, {{"Italia", ""}},
       {{"Roma", "Lazio", ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    owned.clear();
    for (const TPlace& place : c.Places) Add(place);
    Correct(c.Changes);
    for (size_t i = 0; i < owned.size(); ++i) {
      EXPECT_EQ(std::string(owned[i]->GPSCity), c.Expected[i].City);
      EXPECT_EQ(std::string(owned[i]->GPSState), c.Expected[i].State);
      EXPECT_EQ(std::string(owned[i]->GPSCountry), c.Expected[i].Country);
    }
  }
}

TEST_F(GPSValuesTest, PendingPlacesAreLookedUpInOneCacherRun) {
  std::vector<size_t> calls;
  SetGPSCacher([&](const std::vector<TRenInfo*>& items) {
    calls.push_back(items.size());
    for (TRenInfo* item : items) {
      item->GPSCity = "Nice";
      item->GPSLookedUp = true;
    }
  });
  // These 75 are pending. The next item was looked up already and the last has no position, so
  // neither goes to the cacher. The 75 all become Nice and share one row.
  for (int i = 0; i < 75; ++i) Add({}, true, false);
  Add({"Known", "", ""});
  Add({}, false, false);
  TGPSValuesForm form(nullptr, Items());
  form.BuildRows();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], 75u);
  const QAbstractItemModel& table = *form.ValueListEditor1->model();
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.index(0, 0).data().toString(), "Known");
  EXPECT_EQ(table.index(1, 0).data().toString(), "Nice");
}

// The cacher marks the item as failed and as looked up, once quietly and once followed by an
// exception. Both times the dialog must put back the earlier status and clear GPSLookedUp, or the
// item would not be asked for again.
TEST_F(GPSValuesTest, AFailingLookupLeavesStatusesAndAsksAgainLater) {
  for (bool raises : {false, true}) {
    SCOPED_TRACE(raises);
    owned.clear();
    SetGPSCacher([raises](const std::vector<TRenInfo*>& items) {
      for (TRenInfo* item : items) {
        item->SetError(stNoGeoResult);
        item->GPSLookedUp = true;
      }
      if (raises) throw std::runtime_error("no service");
    });
    TRenInfo& item = Add({}, true, false);
    item.ErrorCode = stFileExists;
    Correct({});
    EXPECT_EQ(item.ErrorCode, stFileExists);
    EXPECT_FALSE(item.GPSLookedUp);
  }
}

TEST_F(GPSValuesTest, WithoutACacherOnlyPresentNamesAreListed) {
  Add({}, true, false);
  Add({"Bern", "", ""});
  EXPECT_EQ(CollectPlaceNames(Items()), std::vector<std::string>{"Bern"});
  LookUpPendingPlaces(Items());
  EXPECT_FALSE(owned[0]->GPSLookedUp);
}

// 60,000 names: the table opens, a value far down is typed in and committed by OK, each reading
// only the cells in sight.
TEST_F(GPSValuesTest, ManyNamesOpenAndAreCorrectedWithinATurn) {
  constexpr int kItems = 20000;
  {
    // The window opened once before, on one item: what any first window costs (fonts, styles)
    // is not what is measured.
    Add({"Before", "", ""});
    TGPSValuesForm few(nullptr, Items());
    few.show();
    QApplication::processEvents();
    few.grab();
    owned.clear();
  }
  for (int i = 0; i < kItems; ++i) {
    // Starting at 100000 keeps the numbers at six digits, so text order is number order. City
    // sorts before Country and State, which puts State119999 in the last row.
    const std::string n = std::to_string(100000 + i);
    Add({"City" + n, "State" + n, "Country" + n});
  }
  TGPSValuesForm form(nullptr, Items());
  QTableView* table = form.ValueListEditor1;
  // The cells the table reads between two of the window's turns: those in sight, a few roles
  // each; columns or rows sized to their contents read all 120,000.
  int read = 0;
  TGPSValuesForm::SetCellReadHookForTesting([&] { ++read; });
  const auto mostRead = [&](const std::function<void()>& action) {
    // grab() paints the window at once, so the cell reads of painting fall inside the measured
    // action.
    return test::TTurnCounter::MostStepsBetweenTurnsDuring([&] { return read; }, [&] {
      action();
      QApplication::processEvents();
      if (form.isVisible()) form.grab();
    });
  };
  // The table has 60,000 rows of two cells, so reading them all in one turn would far exceed
  // 2,000.
  EXPECT_LE(mostRead([&] { form.show(); }), 2000) << "opening: cells read between two of the window's turns";
  ASSERT_EQ(table->model()->rowCount(), 3 * kItems);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "City100000");
  const QModelIndex last = table->model()->index(3 * kItems - 1, 1);
  EXPECT_EQ(last.data().toString(), "State119999");
  // The cell being typed in is taken by OK.
  table->scrollTo(last);
  table->setCurrentIndex(last);
  // edit() opens a line edit inside the viewport. Its text is not confirmed by a key, so
  // btnOKClick has to commit it before using the values.
  table->edit(last);
  auto* editor = table->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Somewhere");
  EXPECT_LE(mostRead([&] { form.btnOKClick(); }), 2000) << "OK: cells read between two of the window's turns";
  TGPSValuesForm::SetCellReadHookForTesting(nullptr);
  EXPECT_EQ(std::string(owned.back()->GPSState), "Somewhere");
  EXPECT_EQ(std::string(owned.back()->GPSCity), "City119999");
  EXPECT_EQ(std::string(owned.front()->GPSState), "State100000");
}

}  // namespace
}  // namespace zelv
