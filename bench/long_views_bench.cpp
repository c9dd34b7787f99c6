// Windows that show what one log, one item or the field-name registry holds, each beside the
// same window over a small input in the same run: the script console showing 8 lines of 1 MiB
// against 8 lines of 1 KB; the insert-tag catalogue opening its "More" names with the name
// registry at its cap (50,000 names) against 50 names; the item details panel showing an item of
// 160,000 values against one of 100 (shown, a reader's group chosen and its table copied, all
// values merged again, filtered); the column chooser with the name registry at its cap against
// 50 names (opened, every name added and all removed again); the GPS values table with 100,000
// place names against 50; the tag configuration grid of a tag of 16,000 parameters (what the
// pattern box holds at most) against 10, shown and one value typed; the favourite folders,
// 100,000 (no cap) against 10, listed and one removed. Each figure is the whole command, every piece of it and the
// repaints included; beside it, "longest" is the longest stretch the window went without a turn
// (the goal is at most 200 ms whatever the size).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/columns.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "qt_bench.h"
#include "script/script_engine.h"
#include "ui/dialogs/gps_values_dialog.h"
#include "ui/dialogs/js_console_window.h"
#include "ui/main/main_window.h"
#include "ui/tags/tag_config_frame.h"
#include "ui/views/customize_cols_dialog.h"
#include "ui/tags/insert_tag_frame.h"
#include "ui/tags/tag_catalogue_table.h"
#include "ui/views/item_details_frame.h"

namespace {

namespace fs = std::filesystem;
using namespace zelv;

std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-long-views-" + std::to_string(getpid()) + "/"; }

// The longest stretch without a turn, per benchmark.
std::map<std::string, double> gLongest;

// Runs action, then turns of the event loop until idle stays true for a few turns; gives the
// longest of the stretches in ms.
template <typename Action, typename Idle>
double Stretches(Action action, Idle idle) {
  QElapsedTimer clock;
  clock.start();
  action();
  double longest = clock.nsecsElapsed() / 1e6;
  for (int quiet = 0; quiet < 3;) {
    clock.restart();
    QApplication::processEvents();
    longest = std::max(longest, clock.nsecsElapsed() / 1e6);
    quiet = idle() ? quiet + 1 : 0;
  }
  return longest;
}

void Report(benchmark::State& state, const std::string& name, double longest) {
  double& kept = gLongest[name + "/" + std::to_string(state.range(0))];
  kept = std::max(kept, longest);
  state.counters["longest_ms"] = kept;
}

// ---- The console ----

void BM_ConsoleLongLines(benchmark::State& state) {
  const size_t lineBytes = static_cast<size_t>(state.range(0));
  std::string line;
  while (line.size() < lineBytes) line += "Grüße, ";
  ScriptRunState() = TScriptRunState();
  ScriptRunState().HasRun = true;
  for (int i = 0; i < 8; ++i) ScriptRunState().ScriptConsoleLog.push_back(std::to_string(i) + line);
  TBatchList items;
  double longest = 0;
  for (auto _ : state) {
    TfrmJSConsole console(nullptr, &items);
    console.resize(1024, 700);
    longest = std::max(longest, Stretches([&] { console.show(); }, [&] { return !console.Filling(); }));
    // Down to the end and back, a page at a time.
    auto* view = console.findChild<QAbstractScrollArea*>("Editor");
    QScrollBar* bar = view->verticalScrollBar();
    for (const int value : {bar->maximum(), bar->minimum()})
      longest = std::max(longest, Stretches([&] { bar->setValue(value); }, [] { return true; }));
    console.hide();
  }
  ScriptRunState() = TScriptRunState();
  Report(state, "BM_ConsoleLongLines", longest);
}

// A frame of its own kind filling host, which is shown at width x height.
template <class Frame>
Frame* ShowInHost(QWidget& host, int width, int height) {
  auto* layout = new QVBoxLayout(&host);
  auto* frame = new Frame(&host);
  layout->addWidget(frame);
  host.resize(width, height);
  host.show();
  QApplication::processEvents();
  return frame;
}

// ---- The "More" names of the catalogue ----

void RegisterImageNames(int count) {
  ClearMetaKeyRegistry();
  TMetaDataDictionary image;
  image.FileTypes = MetaFileTypeBit(mftImage);
  for (int i = 0; i < count; ++i) image.AddValue("FieldName" + std::to_string(100000 + i), "1");
}

void BM_InsertTagMore(benchmark::State& state) {
  RegisterImageNames(static_cast<int>(state.range(0)));
  double longest = 0;
  for (auto _ : state) {
    QWidget host;
    auto* frame = ShowInHost<TInsertTag>(host, 400, 600);
    frame->SetActivePageIndex(tpImage);
    longest = std::max(longest, Stretches([&] { frame->ToggleMore(tpImage); }, [] { return true; }));
  }
  ClearMetaKeyRegistry();
  Report(state, "BM_InsertTagMore", longest);
}

// ---- Item details ----

void BM_ItemDetails(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ClearMetaKeyRegistry();
  TRenInfo item(Folder() + "many.jpg", true);
  item.MetaReader = std::make_unique<TMetaData>();
  auto child = std::make_unique<TMetaData>();
  for (int i = 0; i < count / 2; ++i) {
    item.MetaReader->Values.AddValue("Top" + std::to_string(100000 + i), "value " + std::to_string(i));
    child->Values.AddValue("Child" + std::to_string(100000 + i), "value " + std::to_string(i));
  }
  item.MetaReader->Children.Add(std::move(child), 1);
  TRenInfo other(Folder() + "other.jpg", true);
  double longest = 0;
  for (auto _ : state) {
    TfrmItemDetails frame;
    frame.resize(420, 700);
    frame.show();
    QApplication::processEvents();
    const auto idle = [&] { return !frame.Working(); };
    longest = std::max(longest, Stretches([&] { frame.SetItem(&item); }, idle));
    // The lower reader's own group, its table copied, and all values merged again.
    longest = std::max(longest, Stretches([&] { frame.SelectGroup(frame.Groups().at(2).Text); }, idle));
    longest = std::max(longest, Stretches([&] { frame.mniCopyTableClick(); }, idle));
    longest = std::max(longest, Stretches([&] { frame.SelectGroup("Metadata"); }, idle));
    longest = std::max(longest, Stretches([&] { frame.SetFilterText("value 9"); }, idle));
    frame.SetItem(&other);
  }
  ClearMetaKeyRegistry();
  Report(state, "BM_ItemDetails", longest);
}

// ---- The column chooser ----

void BM_ColumnChooser(benchmark::State& state) {
  ClearMetaKeyRegistry();
  {
    TMetaDataDictionary values;
    for (int i = 0; i < state.range(0); ++i) values.AddValue("FieldName" + std::to_string(100000 + i), "1");
  }
  TColumnList columns;
  columns.Reset();
  double longest = 0;
  for (auto _ : state) {
    TCustomizeCols dialog;
    longest = std::max(longest, Stretches(
                                    [&] {
                                      dialog.LoadColumns(columns, true);
                                      dialog.show();
                                    },
                                    [] { return true; }));
    longest = std::max(longest, Stretches(
                                    [&] {
                                      dialog.Available()->selectAll();
                                      dialog.btnAddClick();
                                    },
                                    [] { return true; }));
    longest = std::max(longest, Stretches([&] { dialog.btnRemoveAllClick(); }, [] { return true; }));
    benchmark::DoNotOptimize(dialog.Available()->model()->rowCount());
  }
  ClearMetaKeyRegistry();
  Report(state, "BM_ColumnChooser", longest);
}

// ---- GPS values ----

void BM_GPSValues(benchmark::State& state) {
  std::vector<std::unique_ptr<TRenInfo>> owned;
  std::vector<TRenInfo*> items;
  for (int i = 0; i < state.range(0); ++i) {
    owned.push_back(std::make_unique<TRenInfo>(Folder() + "p" + std::to_string(i) + ".jpg", true));
    owned.back()->GPSCity = "City " + std::to_string(100000 + i);
    items.push_back(owned.back().get());
  }
  double longest = 0;
  for (auto _ : state) {
    TGPSValuesForm dialog(nullptr, items);
    longest = std::max(longest, Stretches([&] { dialog.show(); }, [] { return true; }));
    longest = std::max(longest, Stretches([&] { dialog.ApplyValues(); }, [] { return true; }));
  }
  Report(state, "BM_GPSValues", longest);
}

// ---- Tag configuration ----

void BM_TagConfig(benchmark::State& state) {
  std::string tag = "<Word";
  for (int i = 0; i < state.range(0); ++i) tag += ":x";
  tag += ">";
  double longest = 0;
  for (auto _ : state) {
    QWidget host;
    auto* frame = ShowInHost<TTagConfigFrame>(host, 400, 500);
    longest = std::max(longest, Stretches([&] { frame->SetTag(tag); }, [] { return true; }));
    longest = std::max(longest, Stretches([&] { frame->SetRowValue(1, "y"); }, [] { return true; }));
    state.counters["rows"] = frame->RowCount();
  }
  Report(state, "BM_TagConfig", longest);
}

// ---- Favourite folders ----

TZelvMain& Window() {
  static TZelvMain* window = [] {
    Config.FolderPanelFavShow = true;
    auto* w = new TZelvMain;
    w->resize(1024, 700);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *window;
}

void BM_Favourites(benchmark::State& state) {
  TZelvMain& window = Window();
  double longest = 0;
  for (auto _ : state) {
    Config.FavFolders.clear();
    for (int i = 0; i < state.range(0); ++i)
      Config.FavFolders.push_back(TFavFolder{"Folder " + std::to_string(i), "/tmp/folder" + std::to_string(i)});
    longest = std::max(longest, Stretches([&] { window.FolderPanelFavLoad(); }, [] { return true; }));
    longest = std::max(longest, Stretches(
                                    [&] {
                                      auto* list = window.findChild<QListView*>("lstFolderPanelFav");
                                      list->setCurrentIndex(list->model()->index(0, 0));
                                      window.mniFolderPanelRemoveFav2Click();
                                    },
                                    [] { return true; }));
  }
  Config.FavFolders.clear();
  window.FolderPanelFavLoad();
  Report(state, "BM_Favourites", longest);
}

BENCHMARK(BM_ColumnChooser)->Arg(50)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GPSValues)->Arg(50)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagConfig)->Arg(10)->Arg(16000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Favourites)->Arg(10)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleLongLines)->Arg(1 << 10)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertTagMore)->Arg(50)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemDetails)->Arg(100)->Arg(160000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fs::create_directories(Folder());
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_ConsoleLongLines/1048576", "BM_ConsoleLongLines/1024");
    r.Ratio("BM_InsertTagMore/50000", "BM_InsertTagMore/50");
    r.Ratio("BM_ItemDetails/160000", "BM_ItemDetails/100");
    r.Ratio("BM_ColumnChooser/50000", "BM_ColumnChooser/50");
    r.Ratio("BM_GPSValues/100000", "BM_GPSValues/50");
    r.Ratio("BM_TagConfig/16000", "BM_TagConfig/10");
    r.Ratio("BM_Favourites/100000", "BM_Favourites/10");
    for (const auto& [name, ms] : gLongest) printf("longest stretch %s = %.1f ms (goal <= 200)\n", name.c_str(), ms);
    // The longest stretch on the large input against the small one's.
    for (const auto& [large, small] : {std::pair<const char*, const char*>{"BM_ConsoleLongLines/1048576", "BM_ConsoleLongLines/1024"},
                                       {"BM_InsertTagMore/50000", "BM_InsertTagMore/50"},
                                       {"BM_ItemDetails/160000", "BM_ItemDetails/100"},
                                       {"BM_ColumnChooser/50000", "BM_ColumnChooser/50"},
                                       {"BM_GPSValues/100000", "BM_GPSValues/50"},
                                       {"BM_TagConfig/16000", "BM_TagConfig/10"},
                                       {"BM_Favourites/100000", "BM_Favourites/10"}}) {
      const auto a = gLongest.find(large), b = gLongest.find(small);
      if (a != gLongest.end() && b != gLongest.end() && b->second > 0)
        printf("stretch ratio %s / %s = %.1f (%.0f / %.0f ms)\n", large, small, a->second / b->second, a->second,
               b->second);
    }
  });
  fs::remove_all(Folder());
  return 0;
}
