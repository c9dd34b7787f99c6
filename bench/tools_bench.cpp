// The tool windows against what they are built on, measured in the same process:
//
//   BM_WriterPreview / BM_TemplateApply     the metadata writer's preview of 10,000 rows with
//                                           "<Name>_<Inc Nr:0001>" against TPreparedTags::Apply of
//                                           the same template over the same items alone (goal 1.5x)
//   BM_TargetFilesMove / BM_RunnerMove      10,000 blocking files moved into a folder by the
//                                           target-files dialog's real run against the bare runner's
//                                           real batch of the same temporary project (goal 1.2x);
//                                           BM_GuiRunnerMove shows the share of the GUI runner alone
//   BM_TargetFilesTrash / BM_GioTrash       2,000 files moved to the Trash by the dialog against
//                                           `gio trash` over the same number of files (goal 2x)
//   BM_WriterRun / BM_ExifToolWriteRead     the metadata writer's run writing "<Name>" into Artist
//                                           of 500 generated JPEGs through the real ExifTool bridge
//                                           (each value read back) against ExifTool's own batch
//                                           write of one value plus a batch read-back of the same
//                                           500 files (goal 1.6x); max_row_ms is the longest gap
//                                           between two rows of the run (goal at most 100 ms), the
//                                           first row, which starts ExifTool, aside
//                                           (first_row_ms)
//
// Every run works in a private temporary home, so the Trash it fills is its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/name_collision_rules.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "metadata/exiftool_util.h"
#include "ratio_reporter.h"
#include "services/metadata_services.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_runner_gui.h"
#include "ui/dialogs/metadata_batch_form.h"
#include "ui/dialogs/target_files_action_dialog.h"

namespace {

namespace fs = std::filesystem;

// Times the metadata writer and the target-files dialog next to plainer code or commands that do
// the same work, on items and files under one folder of this process. Files are laid out while the
// clock is paused, Fill turns their paths into a list where a window or runner needs one, and the
// real work follows. The list owns its items and the rest hold pointers to them, so it has to
// outlive their use. The message box handler, the metadata services and the ExifTool access
// factory are global, so a benchmark that changes one puts it back when it finishes.
const std::string kTemplate = "<Name>_<Inc Nr:0001>";

// The process id keeps two runs at the same time apart. The path does not depend on HOME, so it
// stays the same after main has changed the environment.
std::string Root() { return fs::temp_directory_path().string() + "/zelv-bench-tools-" + std::to_string(getpid()); }

// ExifTool as the writer's preview needs it: every item has an Artist.
class TPreviewAccess : public zelv::TExifToolAccess {
public:
  void ReadMetadata(const std::vector<zelv::TRenInfo*>& items) override {
    for (zelv::TRenInfo* item : items) {
      // Without this check, a second call for the same item would add Artist again.
      if (item->ExifToolLoaded) continue;
      item->ExifToolValues().AddValue("Artist", "Someone");
      item->ExifToolLoaded = true;
    }
  }
  bool IsReadable(const zelv::TRenInfo&) const override { return true; }
  bool IsWritableExtension(const std::string&) const override { return true; }
  std::vector<std::string> GetWritableTags() const override { return {"Artist"}; }
  zelv::TExifToolWriteResult WriteTag(const std::string&, const std::string&, const std::string&) override { return {}; }
};

// Makes items from paths alone; no such files are created, so what is timed on them must not need
// their contents. Starting at 100000 keeps the numbers six digits long: 10,000 items run from
// IMG_100000 to IMG_109999.
void FillNames(zelv::TBatchList& list, int count) {
  for (int i = 0; i < count; ++i)
    list.Add(std::make_unique<zelv::TRenInfo>(Root() + "/names/IMG_" + std::to_string(100000 + i) + ".jpg", true));
}

void BM_TemplateApply(benchmark::State& state) {
  zelv::TBatchList list;
  FillNames(list, static_cast<int>(state.range(0)));
  std::vector<zelv::TRenInfo*> items;
  for (const auto& item : list.Items) items.push_back(item.get());
  for (auto _ : state) {
    // The context is global, so each iteration sets it up, uses it and clears it again. That work
    // and the lookup of the template are part of the measured time.
    zelv::TBatchContext& context = zelv::BatchContext();
    context.SetBatchItems(items);
    context.BatchItemCount = static_cast<uint32_t>(items.size());
    const zelv::TPreparedTagsPtr tags = zelv::TPreparedTagsCache::GetOrCreate(kTemplate);
    for (size_t i = 0; i < items.size(); ++i) benchmark::DoNotOptimize(tags->Apply(*items[i], static_cast<int32_t>(i)));
    context.Clear();
  }
}

void BM_WriterPreview(benchmark::State& state) {
  // Has to be in place before the form is made and shown, so that Artist comes from TPreviewAccess
  // and no ExifTool is needed. It is taken out again after the loop, or later benchmarks could be
  // given the same access.
  zelv::SetExifToolAccessFactory([] { return std::make_unique<TPreviewAccess>(); });
  zelv::TBatchList list;
  FillNames(list, static_cast<int>(state.range(0)));
  std::vector<zelv::TRenInfo*> items;
  for (const auto& item : list.Items) items.push_back(item.get());
  zelv::TMetaDataBatchForm form(nullptr, items);
  form.FormShow();
  form.cbMetaDataField->setCurrentIndex(0);
  form.cbMetaDataFieldSelect();
  // Written straight into the rows before the loop, so entering the template is not timed.
  for (auto& row : form.Rows()) row.NewValue = kTemplate;
  // The handler is called directly: no event loop runs here, and a timer's delay would only blur
  // the measurement.
  for (auto _ : state) form.UpdateNewValuesTimerTimer();
  zelv::SetExifToolAccessFactory(nullptr);
}

// count files in a fresh source folder, and an empty destination.
std::vector<std::string> MakeFiles(const std::string& folder, int count) {
  // Files moved by the iteration before still lie in dest under the same names, f0.txt and on, so
  // the whole folder goes before new ones are made.
  fs::remove_all(folder);
  fs::create_directories(folder + "/src");
  fs::create_directories(folder + "/dest");
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + "/src/f" + std::to_string(i) + ".txt");
    // The temporary stream is closed at the end of the statement, so the one-byte file is complete
    // before the next is begun.
    std::ofstream(paths.back()) << "x";
  }
  return paths;
}

void Fill(zelv::TBatchList& list, const std::vector<std::string>& paths) {
  list.Clear();
  for (const std::string& path : paths) list.Add(std::make_unique<zelv::TRenInfo>(path, true));
}

// Laying out the files and filling the list happen with the clock stopped, while setting up the
// project and the runner counts. The list is declared before the runner that points to it, and so
// is destroyed after it.
void BM_RunnerMove(benchmark::State& state) {
  const std::string folder = Root() + "/runner";
  for (auto _ : state) {
    state.PauseTiming();
    zelv::TBatchList list;
    Fill(list, MakeFiles(folder, static_cast<int>(state.range(0))));
    state.ResumeTiming();
    zelv::TBatchProject project;
    project.FileMode = true;
    project.BatchMode = zelv::bmMove;
    project.OutputFolderMethod->OutputFolder = folder + "/dest";
    // No collision should arise: MakeFiles leaves dest empty and the source names all differ. The
    // rule is there so that the project has a definite one.
    project.SetNameCollisionRule(std::make_unique<zelv::TNameCollisionRuleFail>());
    zelv::TBatchRunner runner(&project);
    runner.Items = &list;
    // The argument true asks for the preview and false for the real run, which moves the files.
    // Both passes are timed here.
    runner.Run(true);
    runner.Run(false);
  }
  fs::remove_all(folder);
}

// Takes the same steps as BM_RunnerMove with the GUI runner in place of the bare one, so the
// difference between their times is the GUI runner's share. A change to the setup of one belongs
// in the other too, or that comparison no longer holds.
void BM_GuiRunnerMove(benchmark::State& state) {
  const std::string folder = Root() + "/gui";
  for (auto _ : state) {
    state.PauseTiming();
    zelv::TBatchList list;
    Fill(list, MakeFiles(folder, static_cast<int>(state.range(0))));
    state.ResumeTiming();
    zelv::TBatchProject project;
    project.FileMode = true;
    project.BatchMode = zelv::bmMove;
    project.OutputFolderMethod->OutputFolder = folder + "/dest";
    project.SetNameCollisionRule(std::make_unique<zelv::TNameCollisionRuleFail>());
    zelv::TBatchRunnerGUI runner(&project, nullptr);
    runner.ShowResult = false;
    runner.Items = &list;
    runner.Run(true);
    runner.Run(false);
  }
  fs::remove_all(folder);
}

// The dialog does not make its runner itself but calls the function given here, which ignores the
// widget it is offered and makes a GUI runner without a parent.
std::unique_ptr<zelv::TfrmTargetFilesAction> OpenDialog(int32_t mode) {
  return std::make_unique<zelv::TfrmTargetFilesAction>(
      nullptr,
      [](zelv::TBatchProject& project, QWidget*) { return std::make_unique<zelv::TBatchRunnerGUI>(&project, nullptr); },
      nullptr);
}

// Mode 1 moves the files to the folder typed into the dialog. The mode, the items and the folder
// are set before the preview, and the clock starts again just before the real run.
void BM_TargetFilesMove(benchmark::State& state) {
  const std::string folder = Root() + "/dialog";
  for (auto _ : state) {
    state.PauseTiming();
    zelv::TBatchList list;
    Fill(list, MakeFiles(folder, static_cast<int>(state.range(0))));
    auto dialog = OpenDialog(1);
    dialog->SetMode(1);
    dialog->SetItems(&list);
    dialog->edtOutputFolder->setText(QString::fromStdString(folder + "/dest"));
    dialog->Run(true);  // the preview that has run before OK can be pressed
    state.ResumeTiming();
    dialog->Run(false);
  }
  fs::remove_all(folder);
}

// Mode 2 sends the files to the Trash, so no output folder is set. Each iteration needs new files,
// because the last one took them out of src. Both the files and the private home lie under Root(),
// so what is trashed goes away when main removes that folder.
void BM_TargetFilesTrash(benchmark::State& state) {
  const std::string folder = Root() + "/trash";
  for (auto _ : state) {
    state.PauseTiming();
    zelv::TBatchList list;
    Fill(list, MakeFiles(folder, static_cast<int>(state.range(0))));
    auto dialog = OpenDialog(2);
    dialog->SetMode(2);
    dialog->SetItems(&list);
    state.ResumeTiming();
    dialog->Run(false);
  }
  fs::remove_all(folder);
}

void BM_GioTrash(benchmark::State& state) {
  const std::string folder = Root() + "/gio";
  for (auto _ : state) {
    state.PauseTiming();
    MakeFiles(folder, static_cast<int>(state.range(0)));
    // The shell changes into the folder first, so the pattern expands to short names, f0.txt to
    // f1999.txt, all passed to a single gio process. Starting the shell and gio is part of the
    // measured time.
    const std::string command = "cd '" + folder + "/src' && gio trash -- f*.txt";
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("gio trash failed");
  }
  fs::remove_all(folder);
}

// A few distinct JPEGs with an Artist (so that the writer offers the field), made once; the runs
// copy them into 500 files.
const std::vector<std::string>& JpegBases() {
  static std::vector<std::string> bases;
  // A filled list means the pictures are already on disk, so later calls cost nothing.
  if (!bases.empty()) return bases;
  const std::string folder = Root() + "/jpeg-bases";
  fs::create_directories(folder);
  // The names of all ten pictures are appended to this one command, so ExifTool starts once for
  // the lot. The single quotes keep each path together as one word for the shell.
  std::string command = "'" + zelv::TExifToolUtil::FindExePath() + "' -q -q -overwrite_original -Artist=Base";
  for (int i = 0; i < 10; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    // Steps of 36 degrees spread the ten hues evenly round the colour circle, from 0 to 324.
    image.fill(QColor::fromHsv(i * 36, 200, 200));
    bases.push_back(folder + "/base" + std::to_string(i) + ".jpg");
    image.save(QString::fromStdString(bases.back()), "JPEG", 85);
    command += " '" + bases.back() + "'";
  }
  // After a failure the list is emptied, so callers see that there are no pictures, and the next
  // call makes them afresh.
  if (std::system(command.c_str()) != 0) bases.clear();
  return bases;
}

std::vector<std::string> MakeJpegs(const std::string& folder, int count) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<std::string>& bases = JpegBases();
  std::vector<std::string> paths;
  if (bases.empty()) return paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + "/IMG_" + std::to_string(10000 + i) + ".jpg");
    // The pictures are used in turn: i = 13 copies base3.jpg to IMG_10013.jpg, and 500 files hold
    // 50 copies of each.
    fs::copy_file(bases[static_cast<size_t>(i) % bases.size()], paths.back());
  }
  return paths;
}

void BM_WriterRun(benchmark::State& state) {
  if (!zelv::TExifToolUtil().ExeExists()) return state.SkipWithError("ExifTool is not installed");
  zelv::TExifToolUtil::LoadCapabilities();
  zelv::InstallMetadataServices();
  // Nobody is there to press a button, so any question the writer asks is answered with Yes. The
  // answer goes back to OK, as main set it, once the loop is done.
  zelv::SetMessageBoxHandler([](zelv::TMsgKind, const std::string&) { return zelv::TMsgAnswer::Yes; });
  const std::string folder = Root() + "/writer";
  double maxGapMs = 0, firstRowMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> paths = MakeJpegs(folder, static_cast<int>(state.range(0)));
    zelv::TBatchList list;
    Fill(list, paths);
    for (const auto& item : list.Items) item->Checked = true;
    std::vector<zelv::TRenInfo*> items;
    for (const auto& item : list.Items) items.push_back(item.get());
    // Opening the window reads the files; the run is what is measured.
    auto form = std::make_unique<zelv::TMetaDataBatchForm>(nullptr, items);
    form->FormShow();
    // The field is looked up by its text, since its place in the list depends on what the form
    // offers for these files.
    form->cbMetaDataField->setCurrentIndex(form->cbMetaDataField->findText("Artist"));
    form->cbMetaDataFieldSelect();
    for (auto& row : form->Rows()) row.NewValue = "<Name>";
    QElapsedTimer gap;
    bool first = true;
    // Connected after the new values have been filled in, so changes made while setting up are not
    // taken for rows of the run. Each signal measures the time since the one before and restarts
    // the clock: signals 400, 430 and 520 ms after the start give a first row of 400 and a longest
    // gap of 90. As first is set anew in every iteration, the slow start of a second run does not
    // end up in max_row_ms.
    QObject::connect(form->Model, &QAbstractItemModel::dataChanged, [&] {
      const double ms = static_cast<double>(gap.nsecsElapsed()) / 1e6;
      if (first)
        firstRowMs = std::max(firstRowMs, ms);
      else
        maxGapMs = std::max(maxGapMs, ms);
      first = false;
      gap.restart();
    });
    state.ResumeTiming();
    gap.start();
    // The counters are read straight after this, so the whole run has to be over when the call
    // returns.
    form->btnStartClick();
    state.PauseTiming();
    if (form->Counters().OK != static_cast<int32_t>(paths.size())) state.SkipWithError("the writer did not write every file");
    // Destroyed by hand while the clock is stopped, so closing the window is not timed. It also
    // has to go before gap and first, which the connected function refers to and which, being
    // declared later, would otherwise die before the form.
    form.reset();
    state.ResumeTiming();
  }
  state.counters["max_row_ms"] = maxGapMs;
  state.counters["first_row_ms"] = firstRowMs;
  zelv::UninstallMetadataServices();
  zelv::SetMessageBoxHandler([](zelv::TMsgKind, const std::string&) { return zelv::TMsgAnswer::OK; });
  fs::remove_all(folder);
}

void BM_ExifToolWriteRead(benchmark::State& state) {
  if (!zelv::TExifToolUtil().ExeExists()) return state.SkipWithError("ExifTool is not installed");
  const std::string exe = "'" + zelv::TExifToolUtil::FindExePath() + "'";
  const std::string folder = Root() + "/exiftool";
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> paths = MakeJpegs(folder, static_cast<int>(state.range(0)));
    std::string files;
    for (const std::string& path : paths) files += " '" + path + "'";
    // Both commands name all the files, so ExifTool starts twice for the whole batch and not once
    // for each file. They are put together before the clock runs.
    const std::string write = exe + " -q -q -overwrite_original -Artist=Someone" + files;
    const std::string read = exe + " -s3 -Artist" + files + " > /dev/null";
    state.ResumeTiming();
    // The read-back starts only if the write succeeded, as || stops at the first failure.
    if (std::system(write.c_str()) != 0 || std::system(read.c_str()) != 0) state.SkipWithError("exiftool failed");
  }
  fs::remove_all(folder);
}

// The 10000 is what the benchmark reads as state.range(0). The benchmarks that lay out files also
// fix their number of iterations: paused time does not count towards the library's minimum time,
// so left to itself it could repeat the costly setup many times.
BENCHMARK(BM_TemplateApply)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterPreview)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiRunnerMove)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerMove)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargetFilesMove)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GioTrash)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargetFilesTrash)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExifToolWriteRead)->Arg(500)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterRun)->Arg(500)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A private home: the Trash and the configuration the runs touch are their own.
  const std::string home = Root() + "/home";
  fs::create_directories(home + "/.local/share");
  // Set before QApplication and before any child process starts, so that Qt, gio and ExifTool all
  // see the private home.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  // The final 0 keeps a platform already chosen in the environment, whereas the folders above are
  // replaced whatever they were.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // On Unix, QApplication takes over the user's locale, so this has to come after it. Otherwise a
  // locale with a decimal comma would change how C functions read and write numbers.
  std::setlocale(LC_NUMERIC, "C");
  zelv::SetMessageBoxHandler([](zelv::TMsgKind, const std::string&) { return zelv::TMsgAnswer::OK; });
  benchmark::Initialize(&argc, argv);
  zelv::bench::TRatioReporter reporter([](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_WriterPreview", "BM_TemplateApply", "goal at most 1.5");
    r.Ratio("BM_TargetFilesMove", "BM_RunnerMove", "goal at most 1.2");
    r.Ratio("BM_TargetFilesTrash", "BM_GioTrash", "goal at most 2");
    r.Ratio("BM_WriterRun", "BM_ExifToolWriteRead", "goal at most 1.6");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The private home lies under this folder too, so its Trash and configuration go with the work
  // files.
  fs::remove_all(Root());
  return 0;
}
