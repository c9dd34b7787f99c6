// A real batch over audio files: names from the track number and the title each file carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "../metadata/audio_test_builder.h"
#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test::audio;

std::string FlacFile(const std::string& track, const std::string& title) {
  std::string list = U32LE(3) + "ref" + U32LE(2);
  for (const std::string& c : {"TRACKNUMBER=" + track, "TITLE=" + title}) list += U32LE(uint32_t(c.size())) + c;
  return "fLaC" + std::string(1, '\x84') + U24BE(uint32_t(list.size())) + list;
}

TEST(AudioBatch, NamesFromTrackAndTitle) {
  RegisterMetadataReaders();
  InitReaderCodePage(1252);
  test::TempDir dir;
  test::WriteFile(dir / "a.mp3", Id3Tag(3, Id3Text(3, "TIT2", "Song One") + Id3Text(3, "TRCK", "3/12")) + Mp3Frame());
  test::WriteFile(dir / "b.flac", FlacFile("7", "Other Song"));
  TBatchList list;
  for (const char* name : {"a.mp3", "b.flac"}) list.Add(std::make_unique<TRenInfo>(dir / name, true))->LoadFileInfo();
  TBatchProject project;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<Audio Track> <Metadata:Title>";
  project.Methods.push_back(std::move(method));
  TBatchRunnerConsole runner(&project);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};
  runner.Run(false);
  EXPECT_EQ(runner.FailedCount, 0);
  // The track is padded to the width of the track count (3/12 gives 03).
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"03 Song One.mp3", "7 Other Song.flac"}));
}

}  // namespace
}  // namespace zelv
