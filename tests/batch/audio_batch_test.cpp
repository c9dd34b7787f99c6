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
#include "template_batch.h"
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
  int failed = -1;
  const auto names =
      test::RenameWithTemplate(dir.Path(), {dir / "a.mp3", dir / "b.flac"}, "<Audio Track> <Metadata:Title>", &failed);
  EXPECT_EQ(failed, 0);
  // The track is padded to the width of the track count (3/12 gives 03).
  EXPECT_EQ(names, (std::set<std::string>{"03 Song One.mp3", "7 Other Song.flac"}));
}

}  // namespace
}  // namespace zelv
