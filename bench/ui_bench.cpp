// The automatic test batch of the main window over a large list, beside a baseline measured in
// the same process: BM_RunnerTestBatch is the bare runner over the same items and methods, so the
// ratio of the two is what the window adds (numbering the method headers, the status text, the
// repaint of the visible rows). A ratio near 1 keeps typing in a method editor responsive at
// 100,000 items.
//
// The project windows beside what Qt itself needs for the same rows: the values dialog with
// 5,000 asked entries against a bare grid of 5,000 label/edit pairs in a scroll area (goal at
// most 1.5x), and the project settings opened and confirmed with 10,000 rows in each of its
// three lists against three filled tree lists plus one project JSON text (goal at most 1.5x).
//
// The list editors write their whole list back at a change: one keystroke in a List of 100,000
// lines or in a List Replace table of 10,000 rows, and Populate list over 100,000 items, each
// against the method's own LoadFromJSON of the same text (goal: at most 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "methods/list_method.h"
#include "methods/list_replace_method.h"
#include "qt_bench.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/project_settings_dialog.h"
#include "ui/dialogs/project_values_dialog.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame_host.h"
#include "ui/methods/method_frames_list.h"
#include "ui/views/items_list_helper.h"

#include <Qsci/qsciscintilla.h>

namespace {

namespace fs = std::filesystem;

// The process id keeps two runs at the same time in separate folders. The trailing slash is part
// of the result, so callers append a bare name. Each call builds the same path again, which lets
// main remove at the end what the benchmarks named at the start.
std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-ui-" + std::to_string(getpid()) + "/"; }

// Adds count items named IMG_100000.jpg, IMG_100001.jpg and so on. Starting at 100000 gives every
// name the same length for up to 900,000 items. The files themselves are not created here, only
// the paths are handed to the list.
void Fill(zelv::TBatchList& list, int count) {
  const std::string folder = Folder();
  for (int i = 0; i < count; ++i)
    list.Add(std::make_unique<zelv::TRenInfo>(folder + "IMG_" + std::to_string(100000 + i) + ".jpg", true));
}

// Saves the new method's settings, changes two keys and loads them back, so that every other
// setting keeps the value the method was created with. BM_WindowTestBatch sets the same two
// values; the ratio of the two benchmarks means something only while they agree.
void AddReplace(zelv::TBatchProject& project) {
  auto method = zelv::CreateMethodById("replace");
  zelv::TJSONObject settings = method->SaveToJSON();
  settings["replace"] = "IMG_";
  settings["replacewith"] = "Holiday ";
  method->LoadFromJSON(settings);
  project.Methods.push_back(std::move(method));
}

// The project and the list are built once, outside the timing, and each pass makes a new runner
// over them. Constructing the runner is therefore part of the measured time.
void BM_RunnerTestBatch(benchmark::State& state) {
  zelv::TBatchProject project;
  AddReplace(project);
  zelv::TBatchList list;
  Fill(list, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zelv::TBatchRunner runner(&project);
    runner.Items = &list;
    runner.Run(true);
  }
  // Passes times items, so the report shows items per second, comparable with the window's figure.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The window is shown and its first events are processed before the loop, so opening it is not
// counted in the first batch.
void BM_WindowTestBatch(benchmark::State& state) {
  zelv::TZelvMain window;
  window.resize(1200, 800);
  window.show();
  QApplication::processEvents();
  window.AddMethodOfClass("replace", true, nullptr);
  // The front method is the one just added, as long as the project of a new window starts without
  // methods.
  zelv::TBatchMethod& method = *window.Project().Methods.front();
  zelv::TJSONObject settings = method.SaveToJSON();
  settings["replace"] = "IMG_";
  settings["replacewith"] = "Holiday ";
  method.LoadFromJSON(settings);
  Fill(window.FileList(), static_cast<int>(state.range(0)));
  // The items went straight into the list, not through the window, so the view has to be told the
  // new row count before it can paint them.
  window.ListView().UpdateRowCount();
  QApplication::processEvents();
  for (auto _ : state) {
    window.RunBatch(true);
    QApplication::processEvents();  // the repaint of the visible rows
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each line is "Holiday " plus a six-digit number and CR LF, 16 bytes for counts up to 900,000, so
// 100,000 lines make a text of 1.6 MB.
std::string NamesText(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "Holiday " + std::to_string(100000 + i) + "\r\n";
  return text;
}

// The two arrays run in parallel: row i of the search texts belongs to row i of the replacements.
// Row 0 pairs "IMG_100000" with "Holiday 0".
zelv::TJSONObject TableJSON(int rows) {
  zelv::TJSONObject search = zelv::TJSONObject::array(), replace = zelv::TJSONObject::array();
  for (int i = 0; i < rows; ++i) {
    search.push_back("IMG_" + std::to_string(100000 + i));
    replace.push_back("Holiday " + std::to_string(i));
  }
  return {{"methodname", "listreplace"}, {"replace", search}, {"replacewith", replace}};
}

// The JSON is built before the loop, so only the load itself is timed. This is the baseline for
// both the keystroke and the populate benchmark.
void BM_ListLoadFromJSON(benchmark::State& state) {
  const zelv::TJSONObject json = {{"methodname", "list"}, {"newnames", NamesText(static_cast<int>(state.range(0)))}};
  zelv::TBatchMethodList method;
  for (auto _ : state) method.LoadFromJSON(json);
}

// The handler is set after Load, so a change reported while the frame fills is not counted. The
// check at the end wants exactly one report per typed character: a missed one fails the run, and
// so does a doubled one.
void BM_ListKeystroke(benchmark::State& state) {
  zelv::TBatchMethodList method;
  method.LoadFromJSON({{"newnames", NamesText(static_cast<int>(state.range(0)))}});
  zelv::TMethodFrameList frame(nullptr);
  frame.Load(method);
  int changes = 0;
  frame.OnChange = [&changes](zelv::TMethodFrame*) { ++changes; };
  frame.Editor()->setCursorPosition(50000, 3);  // typing in the middle of the list
  // Inserts one byte at the caret and moves the caret behind it, so the same line grows by one
  // character with every pass while the number of lines stays the same.
  for (auto _ : state) frame.Editor()->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 1, "x");
  if (changes != static_cast<int>(state.iterations())) state.SkipWithError("a keystroke was not written back");
}

// Two process-wide hooks stand in for the main window: CurrentList supplies the items, and the
// message box handler answers Yes so that a question cannot stop the loop.
void BM_ListPopulate(benchmark::State& state) {
  zelv::TBatchList list;
  Fill(list, static_cast<int>(state.range(0)));
  zelv::MethodFrameHost().CurrentList = [&list] { return &list; };
  zelv::SetMessageBoxHandler([](zelv::TMsgKind, const std::string&) { return zelv::TMsgAnswer::Yes; });
  zelv::TBatchMethodList method;
  zelv::TMethodFrameList frame(nullptr);
  frame.Load(method);
  for (auto _ : state) frame.btnPopulateClick();
  // Both hooks are cleared before the function returns. CurrentList holds a reference to the local
  // list, which would dangle in whichever benchmark runs next.
  zelv::SetMessageBoxHandler(nullptr);
  zelv::MethodFrameHost().CurrentList = nullptr;
  // Looks at the result of the last pass only, and compares the number of names, not their text.
  if (method.NewNames.size() != list.Items.size()) state.SkipWithError("populate gave another count");
}

void BM_ListReplaceLoadFromJSON(benchmark::State& state) {
  const zelv::TJSONObject json = TableJSON(static_cast<int>(state.range(0)));
  zelv::TBatchMethodListReplace method;
  for (auto _ : state) method.LoadFromJSON(json);
}

// Edits one cell and commits at once, so the wait of the timer stays out of the measurement while
// the write-back of the whole table stays in.
void BM_ListReplaceKeystroke(benchmark::State& state) {
  zelv::TBatchMethodListReplace method;
  method.LoadFromJSON(TableJSON(static_cast<int>(state.range(0))));
  zelv::TMethodFrameListReplace frame(nullptr);
  frame.Load(method);
  int i = 0;
  for (auto _ : state) {
    // The number rises with every pass, so the cell gets a new text each time and no pass sets the
    // value already there.
    frame.Grid()->item(0, 1)->setText(QString::number(++i));
    frame.CommitPendingEdits();  // what the timer runs 300 ms later
  }
  // After the last pass the first replacement must equal the last number typed; after 40 passes it
  // must be "40".
  if (method.ReplaceList.front() != std::to_string(i)) state.SkipWithError("the keystroke was not written back");
}

// The Arg becomes part of the benchmark's name, as in BM_ListLoadFromJSON/100000, and main looks
// up ratios by such names. A size changed here has to change there too.
BENCHMARK(BM_ListLoadFromJSON)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPopulate)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReplaceLoadFromJSON)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReplaceKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerTestBatch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowTestBatch)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- Project windows ----

void BM_BareValueRows(benchmark::State& state) {
  // The dialog lives for one pass, so building, showing and destroying all its widgets are timed
  // together, as in BM_ProjectValuesDialog.
  for (auto _ : state) {
    QDialog dialog;
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    // Created without a parent; setWidget below hands it to the scroll area, which then deletes it
    // together with the labels and edits it owns.
    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    for (int i = 0; i < state.range(0); ++i) {
      auto* edit = new QLineEdit(QString::number(i), rows);
      auto* label = new QLabel("<Project Tag" + QString::number(i) + ">:", rows);
      label->setBuddy(edit);
      grid->addWidget(label, i, 0);
      grid->addWidget(edit, i, 1);
    }
    scroll->setWidget(rows);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(scroll);
    dialog.resize(460, 520);
    dialog.show();
    QApplication::processEvents();
  }
}

// The entries are prepared outside the loop and reused. The first half gets 0 as its last field
// and the rest 1, so with 5,000 entries the value changes at entry 2,500.
void BM_ProjectValuesDialog(benchmark::State& state) {
  std::vector<zelv::TProjectValueEntry> entries;
  for (int i = 0; i < state.range(0); ++i)
    entries.push_back({"Tag" + std::to_string(i), std::to_string(i), i < state.range(0) / 2 ? 0 : 1});
  for (auto _ : state) {
    zelv::TfrmProjectValues dialog(nullptr);
    dialog.BuildRows("Bench", entries);
    dialog.show();
    QApplication::processEvents();
  }
}

// Adds one validation rule, one custom tag and one named counter per row, so all three lists get
// the same length. The first field of the rules cycles through 0 to 3. Tags and counters are
// handed over to the project, which owns them afterwards.
void FillBigProject(zelv::TBatchProject& project, int rows) {
  for (int i = 0; i < rows; ++i) {
    project.ValidationRules.push_back({static_cast<uint8_t>(i % 4), "pattern " + std::to_string(i)});
    auto tag = std::make_unique<zelv::TBatchProjectCustomTag>();
    tag->Name = "Tag" + std::to_string(i);
    tag->Value = "<Name> " + std::to_string(i);
    project.CustomTags.push_back(std::move(tag));
    auto counter = std::make_unique<zelv::TBatchProjectNamedCounter>();
    counter->Name = "Counter" + std::to_string(i);
    counter->Value = counter->RunningValue = i;
    project.NamedCounters.push_back(std::move(counter));
  }
}

// Fills three trees in each pass, 30,000 rows at 10,000 per list, and adds one JSON text of a
// project of the same size.
void BM_BareProjectLists(benchmark::State& state) {
  zelv::TBatchProject project;
  FillBigProject(project, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    for (int list = 0; list < 3; ++list) {
      auto* tree = new QTreeWidget(&dialog);
      tree->setColumnCount(3);
      QList<QTreeWidgetItem*> rows;
      for (int i = 0; i < state.range(0); ++i) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, "<Project Tag" + QString::number(i) + ">");
        row->setText(1, QString::number(i));
        row->setText(2, "No");
        rows.append(row);
      }
      // The rows are made without a parent and added in one call, which spares the tree an
      // insertion per row and gives it their ownership.
      tree->addTopLevelItems(rows);
      layout->addWidget(tree);
    }
    dialog.show();
    QApplication::processEvents();
    // Keeps the compiler from dropping the text, whose value nothing else uses.
    benchmark::DoNotOptimize(project.GetJSONText());
  }
}

// The hook takes the user's place: it lets the pending events run, so the dialog is laid out and
// painted, and then clicks OK. All passes confirm the same project, and the hook is removed after
// the last one.
void BM_ProjectSettingsOpenOk(benchmark::State& state) {
  zelv::TBatchProject project;
  FillBigProject(project, static_cast<int>(state.range(0)));
  zelv::TfrmProjectSettings::SetExecHookForTesting([](zelv::TfrmProjectSettings& dialog) {
    QApplication::processEvents();
    dialog.OKButton()->click();
  });
  for (auto _ : state) zelv::TfrmProjectSettings::Execute(nullptr, project, 5);
  zelv::TfrmProjectSettings::SetExecHookForTesting(nullptr);
}

BENCHMARK(BM_BareValueRows)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectValuesDialog)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareProjectLists)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectSettingsOpenOk)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// Each Ratio call names the measured benchmark first and its baseline second. Clean-up comes after
// the run, since the benchmarks' home folder lies inside Folder().
int main(int argc, char** argv) {
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_WindowTestBatch/100000", "BM_RunnerTestBatch/100000");
    r.Ratio("BM_ProjectValuesDialog", "BM_BareValueRows", "goal <= 1.5");
    r.Ratio("BM_ProjectSettingsOpenOk", "BM_BareProjectLists", "goal <= 1.5");
    r.Ratio("BM_ListKeystroke/100000", "BM_ListLoadFromJSON/100000", "goal at most 2");
    r.Ratio("BM_ListPopulate/100000", "BM_ListLoadFromJSON/100000", "goal at most 2");
    r.Ratio("BM_ListReplaceKeystroke/10000", "BM_ListReplaceLoadFromJSON/10000", "goal at most 2");
  });
  fs::remove_all(Folder());
  return 0;
}
