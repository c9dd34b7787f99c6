// The longest the window goes without a turn while a command works through what a file, a job or
// a project holds: each command on a small input and on a large one, in one run. A timer that
// would tick every 5 ms records the longest stretch without a tick (counter "turn_ms"); the goal
// is that the large input's stretch stays within 0.2 s, near the small one's, whatever its size.
//
//   export:   the export dialog's OK, CSV with the all-metadata column, items with metadata
//   undo:     choosing a job in the undo window, and showing its rows; a job of pairs of long
//             paths (1,000 against 1,000,000, files and folders) with the memory the window holds;
//             undoing the last pairs of a job of long paths (1,000 of 10,000 against 100,000 of
//             1,000,000), with the heap's peak and what the program holds after the window closed
//   project:  loading a project of many methods, one whose script is long and one of many long
//             scripts, with what the program holds once New cleared it; replacing a project of
//             many methods by New, by Open and by Clear methods (until its method panels are freed)
//   folders:  adding a folder tree in folder mode, and adding files with a mask that keeps none
//   slow disk: the same folder tree in folder mode on a disk made slow by the look-up hooks
//             (2 ms a look-up, 0.2 ms an entry listed); a folder far past the list's limit up to
//             its message; clearing a list whose giving back of memory the hook makes take 2 s;
//             clearing a list whose items each hold a thumbnail (a 128x128 picture), with the
//             memory the program holds after each
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/columns.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_key_registry.h"
#include "metadata/metadata_readers.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "ui/views/items_view_helper.h"
#include "heap_watch.h"
#include "qt_bench.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"

namespace {

// The undo window lists its jobs, and opens the chosen one's file, off the window's thread.
void SettleUndoForm(zelv::TUndoBatchForm& form) {
  while (form.Waiting()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

namespace fs = std::filesystem;
using zelv::TBatchList;

std::string Folder() {
  return fs::temp_directory_path().string() + "/zelv-bench-turns-" + std::to_string(getpid()) + "/";
}

// The longest stretch of the window's thread without an event-loop turn while command runs.
class TTurnMeter {
public:
  double Longest(const std::function<void()>& command) {
    longest_ = 0;
    last_ = std::chrono::steady_clock::now();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [this] { Mark(); });
    tick.start();
    command();
    Mark();
    return longest_;
  }

private:
  void Mark() {
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  double longest_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// The longest stretch of each benchmark run by command and input size, for the summary.
std::map<std::string, std::map<int64_t, double>>& Turns() {
  static std::map<std::string, std::map<int64_t, double>> turns;
  return turns;
}

void Record(benchmark::State& state, const std::string& name, double longest) {
  state.counters["turn_ms"] = longest;
  double& kept = Turns()[name][state.range(0)];
  kept = std::max(kept, longest);
}

// ---- Export

// The messages the program gave during a run; a benchmark that gets one reports it, and no box
// ever waits for an answer that nobody gives.
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

void CatchMessages(zelv::TMsgAnswer answer) {
  Messages().clear();
  zelv::SetMessageBoxHandler([answer](zelv::TMsgKind, const std::string& text) {
    Messages().push_back(text);
    return answer;
  });
}

std::string LE32(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// A FLAC file of no audio whose comments hold a title and kFieldsPerFile fields of names no other
// file has: a list of such files fills the field-name registry, and the all-metadata column
// then has a column per name, empty in every row but one.
constexpr int kFieldsPerFile = 16;

void WriteFlac(const std::string& path, int number) {
  std::string comments;
  std::vector<std::string> fields = {"TITLE=Song " + std::to_string(number), "ARTIST=Band " + std::to_string(number % 7)};
  for (int f = 0; f < kFieldsPerFile; ++f)
    fields.push_back("FIELD" + std::to_string(number) + "X" + std::to_string(f) + "=value " + std::to_string(f));
  comments = LE32(4) + "zelv" + LE32(static_cast<uint32_t>(fields.size()));
  for (const std::string& field : fields) comments += LE32(static_cast<uint32_t>(field.size())) + field;
  // STREAMINFO: 4096-sample blocks, 44.1 kHz, 2 channels, 16 bits, no samples.
  std::string info = std::string("\x10\x00\x10\x00", 4) + std::string(6, '\0') + std::string("\x0A\xC4\x42\xF0", 4) +
                     std::string(4, '\0') + std::string(16, '\0');
  auto header = [](int type, bool last, size_t size) {
    return std::string{char((last ? 0x80 : 0) | type), char((size >> 16) & 0xFF), char((size >> 8) & 0xFF),
                       char(size & 0xFF)};
  };
  const std::string bytes = "fLaC" + header(0, false, info.size()) + info + header(4, true, comments.size()) + comments;
  FILE* out = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

// count items of such files, their metadata read; the registry holds only their names.
std::unique_ptr<TBatchList> MetadataItems(int count) {
  zelv::RegisterMetadataReaders();
  zelv::ClearMetaKeyRegistry();
  auto list = std::make_unique<TBatchList>();
  const std::string folder = Folder() + "meta" + std::to_string(count) + "/";
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const std::string path = folder + std::to_string(i) + ".flac";
    if (!fs::exists(path)) WriteFlac(path, i);
    zelv::TRenInfo* item = list->Add(std::make_unique<zelv::TRenInfo>(path, true));
    item->LoadFileInfo();
    item->GetMetadataValue("Title");
  }
  return list;
}

void BM_ExportAllMetadata(benchmark::State& state) {
  const std::unique_ptr<TBatchList> items = MetadataItems(static_cast<int>(state.range(0)));
  zelv::TColumnList columns;
  columns.Add(zelv::TColumn::CreateTyped(zelv::ctFileName));
  columns.Add(zelv::TColumn::CreateTyped(zelv::ctMetadata));
  zelv::Config.ExportFields = "active";
  const std::string target = Folder() + "export" + std::to_string(state.range(0)) + ".csv";
  CatchMessages(zelv::TMsgAnswer::Yes);
  TTurnMeter meter;
  double longest = 0;
  bool accepted = true;
  for (auto _ : state) {
    fs::remove(target);
    zelv::TfrmExport dialog(nullptr, &columns, items.get(), true);
    dialog.findChild<QRadioButton*>("rbFormatCsv")->setChecked(true);
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(target));
    dialog.show();
    QApplication::processEvents();
    // The dialog closes once the typed name was looked up and the file written, both off the
    // window's thread.
    longest = std::max(longest, meter.Longest([&] {
      dialog.findChild<QPushButton*>("btnOK")->click();
      QElapsedTimer waited;
      waited.start();
      while (dialog.isVisible() && waited.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }));
    accepted = accepted && dialog.result() == QDialog::Accepted;
  }
  zelv::SetMessageBoxHandler(nullptr);
  std::error_code error;
  const auto bytes = fs::file_size(target, error);
  state.counters["file_MB"] = error ? 0 : static_cast<double>(bytes) / 1e6;
  if (!accepted || error || !Messages().empty())
    state.SkipWithError(("the export did not finish: " + (Messages().empty() ? "" : Messages().front())).c_str());
  Record(state, "export", longest);
}

// ---- Undo window

std::string UndoJob(int pairs) {
  const std::string folder = zelv::GetAppPath(zelv::apUndoFolder);
  fs::remove_all(folder);
  fs::create_directories(folder);
  zelv::TUndoList list;
  list.DateTime = zelv::Now();
  const std::string deep = Folder() + "a rather long folder name/with another one below it/and a third/";
  for (int i = 0; i < pairs; ++i)
    list.Add(deep + "IMG_" + std::to_string(100000 + i) + ".jpg", deep + "Holiday " + std::to_string(i) + ".jpg");
  const std::string file = folder + "1900000000.json";
  list.SaveToFile(file);
  return file;
}

void BM_UndoWindowShowJob(benchmark::State& state) {
  UndoJob(static_cast<int>(state.range(0)));
  TTurnMeter meter;
  double longest = 0;
  int rows = 0;
  zelv::TUndoBatchForm::SetExecHookForTesting([&](zelv::TUndoBatchForm& form) {
    longest = std::max(longest, meter.Longest([&] {
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      SettleUndoForm(form);
      QApplication::processEvents();
    }));
    rows = form.RowCount();
    form.btnClose->click();
  });
  for (auto _ : state) zelv::TUndoBatchForm::Execute(nullptr);
  zelv::TUndoBatchForm::SetExecHookForTesting(nullptr);
  if (rows != state.range(0)) state.SkipWithError("the job showed another count");
  Record(state, "undo", longest);
}

// A job of pairs of long paths (about 150 bytes each), files or folders: the longest stretch while
// it is chosen and its first rows shown, and what the window holds for it once shown (counter
// "held_B_per_pair") and at most while it read it ("peak_B_per_pair"), beside the bytes of its paths.
std::string LongUndoJob(int pairs, bool folders) {
  const std::string folder = zelv::GetAppPath(zelv::apUndoFolder);
  fs::remove_all(folder);
  fs::create_directories(folder);
  zelv::TUndoList list;
  list.DateTime = zelv::Now();
  list.UndoType = folders ? 1 : 0;
  const std::string deep = Folder() + "Pictures of the family/2024 Holiday in the mountains by the lake/";
  for (int i = 0; i < pairs; ++i) {
    const std::string n = std::to_string(i);
    list.Add(deep + "Day " + std::to_string(i % 30) + "/IMG_20240701_" + n + " original camera name",
             deep + "Sorted by the date it was taken/2024-07-01 Holiday by the lake number " + n);
  }
  const std::string file = folder + "1900000000.json";
  list.SaveToFile(file);
  return file;
}

std::map<std::string, std::string>& MemoryLines() {
  static std::map<std::string, std::string> lines;
  return lines;
}

void BM_UndoWindowShowLongPaths(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  const bool folders = state.range(1) != 0;
  const std::string file = LongUndoJob(pairs, folders);
  const double pathBytes = static_cast<double>(fs::file_size(file));
  TTurnMeter meter;
  double longest = 0, held = 0, peak = 0;
  int rows = 0;
  std::string last;
  zelv::TUndoBatchForm::SetExecHookForTesting([&](zelv::TUndoBatchForm& form) {
    QApplication::processEvents();
    malloc_trim(0);
    zelv::bench::THeapPeak heap(std::chrono::milliseconds(1));
    longest = std::max(longest, meter.Longest([&] {
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      SettleUndoForm(form);
      QApplication::processEvents();
    }));
    const size_t top = heap.Stop();
    rows = form.RowCount();
    if (rows > 0) last = form.RowText(rows - 1, 1);
    held = static_cast<double>(zelv::bench::HeapInUse()) - static_cast<double>(heap.Before);
    peak = static_cast<double>(top) - static_cast<double>(heap.Before);
    form.btnClose->click();
  });
  for (auto _ : state) zelv::TUndoBatchForm::Execute(nullptr);
  zelv::TUndoBatchForm::SetExecHookForTesting(nullptr);
  if (rows != pairs) state.SkipWithError("the job showed another count");
  if (last.find("number " + std::to_string(pairs - 1)) == std::string::npos) state.SkipWithError("the last row's text is wrong");
  state.counters["held_B_per_pair"] = held / pairs;
  state.counters["peak_B_per_pair"] = peak / pairs;
  state.counters["file_B_per_pair"] = pathBytes / pairs;
  const std::string name = std::string("undo-long-") + (folders ? "folders" : "files");
  Record(state, name, longest);
  char line[256];
  snprintf(line, sizeof line, "%-18s %8d pairs: longest stretch %6.0f ms, held %8.1f MB (%6.1f B/pair), peak %8.1f MB, file %8.1f MB",
           name.c_str(), pairs, longest, held / 1e6, held / pairs, peak / 1e6, pathBytes / 1e6);
  MemoryLines()[name + "/" + std::to_string(pairs)] = line;
  fs::remove(file);
}

// Undoing the last `undone` pairs of a job of `pairs` pairs of long paths (about 436 bytes a
// name), the others unchecked: the longest stretch from the click until the undo has ended, the
// heap's peak meanwhile, and what the heap and the process hold once the window has closed,
// beside what they held before the window opened.
void BM_UndoLargeJob(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  const int undone = static_cast<int>(state.range(1));
  const std::string folder = zelv::GetAppPath(zelv::apUndoFolder);
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string deep = Folder() + "undo-large/";
  for (int level = 0; level < 3; ++level)
    deep += "Pictures of the family and friends taken on the long holiday in the mountains by the lake level " +
            std::to_string(level) + "/";
  fs::create_directories(deep + "old");
  fs::create_directories(deep + "new");
  const auto oldName = [&](int i) {
    return deep + "old/" + std::string(std::max<int>(1, 436 - static_cast<int>(deep.size()) - 24), 'o') + " IMG_" +
           std::to_string(i) + ".jpg";
  };
  const auto newName = [&](int i) {
    return deep + "new/" + std::string(std::max<int>(1, 436 - static_cast<int>(deep.size()) - 28), 'n') + " Holiday " +
           std::to_string(i) + ".jpg";
  };
  {
    zelv::TUndoList list;
    list.DateTime = zelv::Now();
    for (int i = 0; i < pairs; ++i) {
      list.Add(oldName(i), newName(i));
      if (i >= pairs - undone) {
        FILE* out = fopen(newName(i).c_str(), "wb");
        if (out) fclose(out);
      }
    }
    list.SaveToFile(folder + "1900000000.json");
  }
  CatchMessages(zelv::TMsgAnswer::OK);
  TTurnMeter meter;
  double longest = 0, peak = 0;
  int64_t heapBefore = 0, residentBefore = 0;
  zelv::TUndoBatchForm::SetExecHookForTesting([&](zelv::TUndoBatchForm& form) {
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    SettleUndoForm(form);
    QApplication::processEvents();
    form.Uncheckall1Click();
    for (int row = pairs - undone; row < form.RowCount(); ++row) form.SetRowChecked(row, true);
    QApplication::processEvents();
    zelv::bench::THeapPeak heap(std::chrono::milliseconds(1));
    longest = meter.Longest([&] { form.btnUndoList->click(); });
    peak = static_cast<double>(heap.Stop()) - static_cast<double>(heap.Before);
    form.btnClose->click();
  });
  for (auto _ : state) {
    QApplication::processEvents();
    malloc_trim(0);
    heapBefore = zelv::platform::HeapBytesInUse();
    residentBefore = zelv::platform::ResidentBytes();
    zelv::TUndoBatchForm::Execute(nullptr);
  }
  QApplication::processEvents();
  const double heldAfter = static_cast<double>(zelv::platform::HeapBytesInUse() - heapBefore);
  const double residentAfter = static_cast<double>(zelv::platform::ResidentBytes() - residentBefore);
  zelv::TUndoBatchForm::SetExecHookForTesting(nullptr);
  zelv::SetMessageBoxHandler(nullptr);
  int back = 0;
  for (int i = pairs - undone; i < pairs; ++i) back += fs::exists(oldName(i)) ? 1 : 0;
  if (back != undone) state.SkipWithError("not every file came back");
  for (const std::string& message : Messages())
    if (message != "The batch has been successfully reverted.")
      printf("undo-large/%d said: %.200s\n", pairs, message.c_str());
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["heap_after_MB"] = heldAfter / 1e6;
  state.counters["resident_after_MB"] = residentAfter / 1e6;
  Record(state, "undo-large", longest);
  char line[256];
  snprintf(line, sizeof line,
           "undo-large         %7d of %7d pairs: longest stretch %6.0f ms, peak %8.1f MB, after closing: heap %+8.1f MB, "
           "resident %+8.1f MB",
           undone, pairs, longest, peak / 1e6, heldAfter / 1e6, residentAfter / 1e6);
  MemoryLines()["undo-large/" + std::to_string(pairs)] = line;
  fs::remove_all(Folder() + "undo-large/");
  fs::remove_all(folder);
}

// ---- Projects

zelv::TZelvMain& Window() {
  static zelv::TZelvMain* window = [] {
    auto* w = new zelv::TZelvMain;
    w->resize(1024, 700);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *window;
}

void WaitPanelsFreed(QEventLoop& loop);
void UntilGivenBack();

// Loads the project json as the user does; expected: the methods it should leave in the window.
void LoadProject(benchmark::State& state, const char* name, const std::string& json, size_t expected) {
  const std::string file = Folder() + name + std::to_string(state.range(0)) + ".zelv";
  {
    FILE* out = fopen(file.c_str(), "wb");
    fwrite(json.data(), 1, json.size(), out);
    fclose(out);
  }
  zelv::TZelvMain& window = Window();
  CatchMessages(zelv::TMsgAnswer::No);
  TTurnMeter meter;
  double longest = 0;
  std::string refused;
  // Each load starts from a window of no methods, as the small one's does.
  const std::string empty = Folder() + "empty.zelv";
  {
    FILE* out = fopen(empty.c_str(), "wb");
    fputs("{\"type\":\"project\",\"methods\":[]}", out);
    fclose(out);
  }
  int64_t heapBefore = 0, residentBefore = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.LoadProjectFile(empty, true);
    QApplication::processEvents();
    malloc_trim(0);
    heapBefore = zelv::platform::HeapBytesInUse();
    residentBefore = zelv::platform::ResidentBytes();
    state.ResumeTiming();
    longest = std::max(longest, meter.Longest([&] {
      try {
        window.LoadProjectFile(file, true);
      } catch (const std::exception& e) {
        refused = e.what();  // a refused project is a finished command too
      }
      QApplication::processEvents();
    }));
  }
  const size_t methods = window.Project().Methods.size();
  // What the program holds once New has cleared the project and its panels are freed, beside an
  // empty project's.
  window.btnProjectNewClick();
  {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { WaitPanelsFreed(loop); });
    loop.exec();
  }
  // The pages go back on a thread of their own once the panels are freed.
  UntilGivenBack();
  const double heapAfter = static_cast<double>(zelv::platform::HeapBytesInUse() - heapBefore);
  const double residentAfter = static_cast<double>(zelv::platform::ResidentBytes() - residentBefore);
  zelv::SetMessageBoxHandler(nullptr);
  state.counters["MB"] = static_cast<double>(json.size()) / 1e6;
  state.counters["heap_after_MB"] = heapAfter / 1e6;
  state.counters["resident_after_MB"] = residentAfter / 1e6;
  char line[256];
  snprintf(line, sizeof line, "%-18s %8lld: file %6.1f MB, after New: heap %+8.1f MB, resident %+8.1f MB", name,
           static_cast<long long>(state.range(0)), static_cast<double>(json.size()) / 1e6, heapAfter / 1e6,
           residentAfter / 1e6);
  MemoryLines()[std::string(name) + "/" + std::to_string(state.range(0))] = line;
  if (!refused.empty()) {
    printf("%s/%lld refused: %.200s\n", name, static_cast<long long>(state.range(0)), refused.c_str());
  } else if (methods != expected) {
    state.SkipWithError("the project left another count of methods");
  }
  for (const std::string& message : Messages())
    printf("%s/%lld said: %.200s\n", name, static_cast<long long>(state.range(0)), message.c_str());
  Record(state, name, longest);
}

void BM_ProjectOfManyMethods(benchmark::State& state) {
  std::string json = "{\"type\":\"project\",\"methods\":[";
  for (int i = 0; i < state.range(0); ++i)
    json += std::string(i ? "," : "") + "{\"methodname\":\"newname\",\"mask\":\"<Name> " + std::to_string(i) + "\"}";
  json += "]}";
  LoadProject(state, "project-methods", json, std::min<size_t>(static_cast<size_t>(state.range(0)), 500));
}

void BM_ProjectWithALongScript(benchmark::State& state) {
  std::string script;
  while (static_cast<int64_t>(script.size()) < state.range(0)) script += "// a line of the script\\n";
  LoadProject(state, "project-script",
              "{\"type\":\"project\",\"methods\":[{\"methodname\":\"script\",\"active\":false,\"script\":\"" + script +
                  "\"}]}",
              1);
}

// 16 Script methods of state.range(0) bytes each.
void BM_ProjectOfLongScripts(benchmark::State& state) {
  std::string script;
  while (static_cast<int64_t>(script.size()) < state.range(0)) script += "// a line of the script\\n";
  std::string json = "{\"type\":\"project\",\"methods\":[";
  for (int i = 0; i < 16; ++i)
    json += std::string(i ? "," : "") + "{\"methodname\":\"script\",\"active\":false,\"script\":\"" + script + "\"}";
  json += "]}";
  LoadProject(state, "project-scripts", json, 16);
}

// Ends loop once the window holds no more method panels than methods (those of a replaced
// project are freed after the command), looking again at each turn.
void WaitPanelsFreed(QEventLoop& loop) {
  zelv::TZelvMain& window = Window();
  if (window.findChildren<zelv::TMethodHeaderFrame*>().size() <= window.MethodList().Count()) {
    loop.quit();
    return;
  }
  QTimer::singleShot(0, &loop, [&loop] { WaitPanelsFreed(loop); });
}

// Replacing a project of state.range(0) methods: New (0), Open of a small project (1) or Clear
// methods (2). The command runs from the event loop, as a click does, and the stretch is measured
// until the old project's method panels have been freed.
void BM_ProjectReplaced(benchmark::State& state) {
  static const char* const kNames[] = {"replace-new", "replace-open", "replace-clear"};
  const int64_t how = state.range(1);
  const std::string name = kNames[how];
  const std::string many = Folder() + name + std::to_string(state.range(0)) + ".zelv";
  const std::string small = Folder() + "replace-small.zelv";
  {
    std::string json = "{\"type\":\"project\",\"methods\":[";
    for (int i = 0; i < state.range(0); ++i)
      json += std::string(i ? "," : "") + "{\"methodname\":\"newname\",\"mask\":\"<Name> " + std::to_string(i) + "\"}";
    json += "]}";
    FILE* out = fopen(many.c_str(), "wb");
    fwrite(json.data(), 1, json.size(), out);
    fclose(out);
    out = fopen(small.c_str(), "wb");
    fputs("{\"type\":\"project\",\"methods\":[{\"methodname\":\"newname\",\"mask\":\"<Name> small\"}]}", out);
    fclose(out);
  }
  zelv::TZelvMain& window = Window();
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CatchMessages(zelv::TMsgAnswer::No);
    window.LoadProjectFile(many, true);
    // The panels of what was shown before go first, outside the measure.
    QEventLoop settle;
    QTimer::singleShot(0, &settle, [&] { settle.quit(); });
    settle.exec();
    QApplication::processEvents();
    // Clear methods asks first; New and Open ask only whether to save the old project.
    CatchMessages(how == 2 ? zelv::TMsgAnswer::Yes : zelv::TMsgAnswer::No);
    state.ResumeTiming();
    longest = std::max(longest, meter.Longest([&] {
      QEventLoop loop;
      QTimer::singleShot(0, &loop, [&] {
        if (how == 0) window.btnProjectNewClick();
        if (how == 1) window.LoadProjectFile(small, true);
        if (how == 2) window.mniClearBatchMethodsClick();
        // The loop ends once the freed panels are gone: the deferred deletes of this level
        // come before the next timer.
        QTimer::singleShot(0, &loop, [&] { WaitPanelsFreed(loop); });
      });
      loop.exec();
    }));
  }
  zelv::SetMessageBoxHandler(nullptr);
  if (window.MethodList().Count() != (how == 1 ? 1 : 0)) state.SkipWithError("another count of methods");
  Record(state, name, longest);
}

// ---- Folders

std::string Tree(const char* name, int folders, int filesEach) {
  const std::string root = Folder() + name + std::to_string(folders) + "/";
  if (fs::exists(root)) return root;
  for (int i = 0; i < folders; ++i) {
    const std::string sub = root + "d" + std::to_string(i) + "/";
    fs::create_directories(sub);
    for (int f = 0; f < filesEach; ++f) {
      FILE* out = fopen((sub + "f" + std::to_string(f) + ".txt").c_str(), "wb");
      fclose(out);
    }
  }
  return root;
}

void BM_MaskMatchingNone(benchmark::State& state) {
  const std::string root = Tree("files", static_cast<int>(state.range(0)) / 100, 100);
  zelv::TZelvMain& window = Window();
  window.SetFileMode(true);
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state)
    longest = std::max(longest, meter.Longest([&] { window.AddFilesFromFolders({root}, true, "*.none", "", false); }));
  Record(state, "mask", longest);
}

// ---- A slow disk, a huge folder, giving memory back, thumbnails

// The look-up hooks make every look-up and every entry listed under root as slow as on a slow
// disk (a network share); the machine's own disk is not what is measured.
class TSlowDisk {
public:
  explicit TSlowDisk(const std::string& root) {
    zelv::platform::SetPathLookupHookForTesting([root](const std::string& path) {
      if (path.compare(0, root.size(), root) == 0) std::this_thread::sleep_for(std::chrono::microseconds(2000));
    });
    zelv::platform::SetListEntryHookForTesting([root](const std::string& folder, const std::string&) {
      if (folder.compare(0, root.size(), root) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
  }
  ~TSlowDisk() {
    zelv::platform::SetPathLookupHookForTesting(nullptr);
    zelv::platform::SetListEntryHookForTesting(nullptr);
  }
};

// The window's event loop turns until the memory asked back went back.
void UntilGivenBack() {
  while (!zelv::platform::MemoryGivenBack()) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void NoteMemory(const std::string& name, int64_t size, double longest) {
  char line[256];
  snprintf(line, sizeof line, "%-18s %8lld: longest stretch %6.0f ms, resident after %8.1f MB", name.c_str(),
           static_cast<long long>(size), longest, static_cast<double>(zelv::platform::ResidentBytes()) / 1e6);
  MemoryLines()[name + "/" + std::to_string(size)] = line;
}

// A tree of folders added in folder mode, from this disk or from a slow one (whose run also notes
// the memory after).
void AddFolderTree(benchmark::State& state, bool slowDisk) {
  const std::string root = Tree("folders", static_cast<int>(state.range(0)), 0);
  zelv::TZelvMain& window = Window();
  window.SetFileMode(false);
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.FolderList().Clear();
    UntilGivenBack();
    state.ResumeTiming();
    std::optional<TSlowDisk> slow;
    if (slowDisk) slow.emplace(root);
    longest = std::max(longest, meter.Longest([&] { window.AddFolders({root}, false, true); }));
  }
  if (window.FolderList().Count() != state.range(0)) state.SkipWithError("another count of folders");
  window.FolderList().Clear();
  UntilGivenBack();
  const char* name = slowDisk ? "slow-disk-folders" : "folders";
  Record(state, name, longest);
  if (slowDisk) NoteMemory(name, state.range(0), longest);
}

void BM_FolderModeListing(benchmark::State& state) { AddFolderTree(state, false); }
void BM_FolderModeSlowDisk(benchmark::State& state) { AddFolderTree(state, true); }

void BM_HugeFolderPastTheLimit(benchmark::State& state) {
  const std::string root = Tree("huge", 1, static_cast<int>(state.range(0)));
  zelv::TZelvMain& window = Window();
  window.SetFileMode(true);
  window.FileList().Clear();
  const int32_t limit = zelv::Config.ListLimit;
  zelv::Config.ListLimit = 500;
  TTurnMeter meter;
  double longest = 0;
  CatchMessages(zelv::TMsgAnswer::OK);
  for (auto _ : state) {
    const TSlowDisk slow(root);
    longest = std::max(longest, meter.Longest([&] { window.AddFilesFromFolders({root + "d0"}, false, "*.*", "", false); }));
  }
  zelv::SetMessageBoxHandler(nullptr);
  zelv::Config.ListLimit = limit;
  if (Messages().size() != 1 || window.FileList().Count() != 0) state.SkipWithError("the folder was not refused");
  Record(state, "huge-folder", longest);
  NoteMemory("huge-folder", state.range(0), longest);
}

// Adds count files of a tree to the file list, as the user does.
void AddTreeFiles(zelv::TZelvMain& window, const std::string& root) {
  CatchMessages(zelv::TMsgAnswer::OK);
  window.SetFileMode(true);
  window.FileList().Clear();
  UntilGivenBack();
  window.AddFilesFromFolders({root}, true, "*.*", "", false);
  zelv::SetMessageBoxHandler(nullptr);
}

void BM_GiveBackAfterAClear(benchmark::State& state) {
  const std::string root = Tree("clear", static_cast<int>(state.range(0)) / 100, 100);
  zelv::TZelvMain& window = Window();
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AddTreeFiles(window, root);
    if (window.FileList().Count() != state.range(0)) state.SkipWithError("another count of files");
    // The walk of a heap as large as after thousands of office files takes seconds: the hook
    // makes it take two whatever this heap holds.
    zelv::platform::SetGivingMemoryBackHookForTesting([] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    state.ResumeTiming();
    longest = std::max(longest, meter.Longest([&] {
      window.ListClearClick();
      UntilGivenBack();
    }));
    zelv::platform::SetGivingMemoryBackHookForTesting(nullptr);
  }
  Record(state, "give-back", longest);
  NoteMemory("give-back", state.range(0), longest);
}

void BM_ClearThumbnails(benchmark::State& state) {
  const std::string root = Tree("thumbs", static_cast<int>(state.range(0)) / 100, 100);
  zelv::TZelvMain& window = Window();
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AddTreeFiles(window, root);
    // Each item holds a picture as the thumbnail cache does, let go when the view drops it.
    std::unordered_map<const zelv::TRenInfo*, QImage> pictures;
    for (const auto& item : window.FileList().Items) {
      QImage picture(128, 128, QImage::Format_ARGB32);
      picture.fill(Qt::darkCyan);
      pictures.emplace(item.get(), std::move(picture));
    }
    zelv::TItemsViewHelper::SetThumbnailDropHook([&pictures](zelv::TRenInfo& item) { pictures.erase(&item); });
    state.ResumeTiming();
    longest = std::max(longest, meter.Longest([&] {
      window.ListClearClick();
      UntilGivenBack();
    }));
    zelv::TItemsViewHelper::SetThumbnailDropHook(nullptr);
    if (!pictures.empty()) state.SkipWithError("thumbnails were left");
  }
  Record(state, "thumbnails", longest);
  NoteMemory("thumbnails", state.range(0), longest);
}

BENCHMARK(BM_ExportAllMetadata)->Arg(40)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoWindowShowJob)->Arg(100)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoWindowShowLongPaths)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_UndoLargeJob)->Args({10000, 1000})->Args({1000000, 100000})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProjectOfManyMethods)->Arg(10)->Arg(100000)->Arg(280000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProjectReplaced)
    ->ArgsProduct({{10, 500}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ProjectWithALongScript)->Arg(1000)->Arg(10000000)->Arg(50000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProjectOfLongScripts)->Arg(1000)->Arg(3900000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FolderModeListing)->Arg(100)->Arg(29030)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskMatchingNone)->Arg(1000)->Arg(345000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FolderModeSlowDisk)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HugeFolderPastTheLimit)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GiveBackAfterAClear)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClearThumbnails)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter&) {
    // Each command's longest stretch on its smallest input and on each larger one, and their
    // ratio (goal: every stretch within 200 ms, the large ones near the small one's).
    for (const auto& [command, runs] : Turns()) {
      const auto& [smallSize, smallMs] = *runs.begin();
      printf("turn %-16s %lld: %.0f ms", command.c_str(), static_cast<long long>(smallSize), smallMs);
      for (auto run = std::next(runs.begin()); run != runs.end(); ++run)
        printf("  %lld: %.0f ms (%.1fx)", static_cast<long long>(run->first), run->second,
               smallMs > 0 ? run->second / smallMs : 0.0);
      printf("  (goal: each within 200 ms)\n");
    }
    for (const auto& [name, line] : MemoryLines()) printf("%s\n", line.c_str());
  });
  fs::remove_all(Folder());
  return 0;
}
