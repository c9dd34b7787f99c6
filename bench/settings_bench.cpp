// The settings, each beside a baseline measured in the same run:
// - the import of version 3 (a UTF-16LE "settings.ini" with the keys the import reads among the
//   other sections that version kept there, and a 100,000-line "paternlist.dat"), from finding
//   the old version to the saved configuration, against reading the same two files with TIniFile
//   in its UTF-16 mode, splitting the pattern lines and saving the result;
// - the settings window's OK over a configuration of 1,000 window placements and 100 method
//   defaults with a palette of 400 commands, against TConfig::Save alone on that configuration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/csv.h"
#include "core/ini_file.h"
#include "core/json_file.h"
#include "core/text_encoding.h"
#include "core/version_convert.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "qt_bench.h"
#include "ui/base/message_boxes.h"
#include "ui/base/command_palette.h"
#include "ui/dialogs/settings_dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace zelv;

constexpr int kPatterns = 100000;
constexpr int kWindowSizes = 1000;
constexpr int kMethodDefaults = 100;
constexpr int kCommands = 400;

std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-settings-" + std::to_string(getpid()) + "/"; }

std::string Utf16WithMark(const std::string& text) { return "\xFF\xFE" + EncodeToCodePage(kCodePageUTF16LE, text); }

// A program folder of its own (no "globalsettings" in it) and a fresh path cache, once the
// private HOME is in place.
void UsePrivateFolders() {
  static bool done = false;
  if (done) return;
  done = true;
  fs::create_directories(Folder() + "program");
  platform::SetProgramFolderOverride(Folder() + "program/");
  ResetAppPathsForTesting();
  TVersionConvert::ResetForTesting();
  fs::create_directories(GetAppPath(apDataFolder));
}

std::string OldData() { return platform::IncludeTrailingSlash(platform::UserDataHome()) + "Pommerel/Zelvan Studio 3/Data/"; }

// The version-3 data folder, made once: a settings file as that version left it (the keys the
// import reads, each window's placement and a few other options) and the pattern list.
void MakeOldData() {
  static bool made = false;
  if (made) return;
  made = true;
  UsePrivateFolders();
  fs::create_directories(OldData());
  std::string ini =
      "[Zelvan Studio]\r\n"
      "ver=3900012\r\n"
      "ReplaceChar=-\r\n"
      "ShowHelpGettingStarted=0\r\n"
      "UseZeroPadding=1\r\n"
      "CheckForUpdatesAtStart=1\r\n"
      "EXIFFieldForImageDate=DateTimeOriginal\r\n"
      "ShowMethodButtonBar=1\r\n"
      "StartButtonLeft=0\r\n"
      "SkipPreRenaming=0\r\n"
      "CheckedAffectsIncNr=1\r\n"
      "WordSeparator=\" .,_-()[]\"\r\n"
      "PairRename=1\r\n"
      "FileListLimit=50000\r\n"
      "ScriptEditorTabIndentSize=4\r\n"
      "ScriptEditorScrollPastEOL=0\r\n"
      "DontAnalyzeVideo=0\r\n"
      "DontAnalyzeMusic=1\r\n"
      "DontAnalyzeImage=0\r\n"
      "DragDropSort=1\r\n"
      "MenuPosition=Top\r\n"
      "MenuSizing=SuperCompact\r\n"
      "MenuSizing2=Normal\r\n"
      "Language=de\r\n"
      "LastFolder=C:\\Users\\Someone\\Pictures\\2019\\Holiday\r\n"
      "DateFormat=yyyy-mm-dd hh.nn.ss\r\n";
  for (int i = 0; i < 60; ++i) {
    ini += "\r\n[wndset-" + std::string(i == 0 ? "Main" : "Form" + std::to_string(i)) + "]\r\n";
    if (i == 0) ini += "ShowGrid=1\r\n";
    ini += "Left=" + std::to_string(40 + i) + "\r\nTop=" + std::to_string(30 + i) + "\r\nWidth=" + std::to_string(800 + i) +
           "\r\nHeight=" + std::to_string(600 + i) + "\r\nMaximized=0\r\nMonitors=1\r\n";
  }
  for (int i = 0; i < 40; ++i)
    ini += "\r\n[Column" + std::to_string(i) + "]\r\nVisible=" + std::to_string(i % 2) + "\r\nWidth=" + std::to_string(80 + i) +
           "\r\nPosition=" + std::to_string(i) + "\r\nCaption=Column «" + std::to_string(i) + "»\r\n";
  WriteTextFile(OldData() + "settings.ini", Utf16WithMark(ini));

  std::string patterns;
  for (int i = 0; i < kPatterns; ++i)
    patterns += "[Date:yyyy-mm-dd] Holiday Ærø (" + std::to_string(i) + ") - [Name][IncNr:" + std::to_string(i % 7 + 1) + "]\r\n";
  WriteTextFile(OldData() + "paternlist.dat", Utf16WithMark(patterns));
}

// Both sides start from a program that has no configuration of its own yet.
void StartFresh() {
  platform::DeleteFile(GetAppPath(apConfigFile));
  Config.SetDefaults();
  Config.Patterns.clear();
}

void BM_OldSettingsBaseline(benchmark::State& state) {
  MakeOldData();
  for (auto _ : state) {
    state.PauseTiming();
    StartFresh();
    state.ResumeTiming();
    const TIniFile ini(OldData() + "settings.ini", TIniFile::TEncoding::Utf16LE);
    benchmark::DoNotOptimize(ini.ReadInteger("Zelvan Studio", "ver", 0));
    const std::string text = DecodeUtf16LEText(platform::ReadWholeFile(OldData() + "paternlist.dat"));
    for (std::string_view line : SplitTextLineViews(text))
      if (!line.empty()) Config.Patterns.emplace_back(line);
    Config.Save();
    if (Config.Patterns.size() != kPatterns) state.SkipWithError("patterns missing");
  }
  StartFresh();
}

void BM_OldSettingsImport(benchmark::State& state) {
  MakeOldData();
  for (auto _ : state) {
    state.PauseTiming();
    StartFresh();
    state.ResumeTiming();
    std::string version;
    if (!TVersionConvert::FindOldVersion(version)) {
      state.SkipWithError("the old version was not found");
      break;
    }
    TVersionConvert::ImportOldSettings();
    if (Config.Patterns.size() != kPatterns || Config.ListLimit != 50000) state.SkipWithError("import incomplete");
  }
  StartFresh();
}

class TBenchCommand : public TCommand {
public:
  bool IsEnabled() const override { return true; }
  void Execute() override {}
};

// The configuration of a long-used program and a palette of 400 commands, a fifth of them with
// a shortcut of the user's, stored once so that both sides save the same configuration.
struct TOkSetup {
  TCommandPalette palette;

  TOkSetup() {
    UsePrivateFolders();
    StartFresh();
    Config.Language = "en";
    for (int i = 0; i < kWindowSizes; ++i) {
      TWindowSize& size = Config.WindowSizes.GetOrAdd("frmWindow" + std::to_string(i));
      size.Left = 20 + i % 300;
      size.Top = 10 + i % 200;
      size.Width = 640 + i % 500;
      size.Height = 480 + i % 300;
      size.Monitors = 1 + i % 2;
      size.Maximized = i % 5 == 0;
    }
    for (int i = 0; i < kMethodDefaults; ++i) {
      TJSONObject settings = TJSONObject::object();
      settings["text"] = "Holiday [Date:yyyy-mm-dd] " + std::to_string(i);
      settings["position"] = i % 4;
      settings["casesensitive"] = i % 2 == 0;
      settings["extension"] = "jpg;jpeg;png;heic";
      settings["start"] = i;
      settings["step"] = 1 + i % 3;
      settings["padding"] = 3;
      settings["mode"] = "replace";
      Config.SetMethodDefaults("method" + std::to_string(i), std::move(settings));
    }
    for (int i = 0; i < kCommands; ++i) {
      auto command = std::make_unique<TBenchCommand>();
      command->Shortcut = i % 3 == 0 ? static_cast<TShortCut>(scCtrl | (0x70 + i % 12)) : 0;
      TCommand* added = palette.AddCommand(std::move(command), "Menu " + std::to_string(i / 20), "Command " + std::to_string(i));
      if (added && i % 5 == 0) added->Shortcut = static_cast<TShortCut>(scCtrl | scShift | ('A' + i % 26));
    }
    palette.Finish();
    palette.SaveShortcuts();
    Config.Save();
  }
};

TOkSetup& OkSetup() {
  static TOkSetup setup;
  return setup;
}

void BM_ConfigSave(benchmark::State& state) {
  OkSetup();
  for (auto _ : state) Config.Save();
}

void BM_SettingsOk(benchmark::State& state) {
  TOkSetup& setup = OkSetup();
  TSettingsHost host;
  host.Palette = &setup.palette;
  host.PanelCaptions = {"Methods", "Details", "Preview", "Folders", "Watch folder"};
  // No box is expected: one would mean OK refused or had something to report.
  int boxes = 0;
  SetMessageBoxHandler([&boxes](TMsgKind, const std::string&) {
    ++boxes;
    return TMsgAnswer::OK;
  });
  TSettings dialog(nullptr, host);
  if (dialog.CommandList()->topLevelItemCount() != kCommands) state.SkipWithError("commands missing");
  for (auto _ : state) {
    state.PauseTiming();
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    state.ResumeTiming();
    dialog.btnOKClick();
    if (dialog.result() != QDialog::Accepted || boxes > 0) state.SkipWithError("OK refused or showed a box");
  }
  const TJSONObject stored = Config.ReadConfigFile();
  if (stored["windowsizes"].size() < kWindowSizes || stored["methods.defaults"].size() != kMethodDefaults ||
      stored["keyboard.shortcuts"].size() < kCommands / 5)
    state.SkipWithError("the configuration was not saved whole");
  SetMessageBoxHandler(nullptr);
}

BENCHMARK(BM_OldSettingsBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OldSettingsImport)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ConfigSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsOk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_OldSettingsImport", "BM_OldSettingsBaseline", "at most 1.5");
    r.Ratio("BM_SettingsOk", "BM_ConfigSave", "at most 1.3");
  });
  platform::SetProgramFolderOverride("");
  fs::remove_all(Folder());
  return 0;
}
