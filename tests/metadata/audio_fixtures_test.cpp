// The audio and RIFF readers over files made by real encoders (tests/fixtures/audio, made by
// tests/fixtures/make_fixtures.sh).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "metadata/base/meta_file_factory.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/metadata_readers.h"
#include "platform/system.h"
#include "test_support.h"

namespace zelv {
namespace {

// Looks up a reader for each file by its path, loads the file and compares the listed values. Here
// the values are the readers' own, before an item interprets them: the track stays 3/12 and is not
// split.
TEST(AudioFixtures, ValuesOfEachFile) {
  // Has to come before CreateReader, which picks from the registered readers.
  RegisterMetadataReaders();
  InitReaderCodePage(1252);
  // Fixes the decimal separator, so that numbers with a fraction would not depend on the locale of
  // the machine.
  platform::SetDecimalSeparatorOverride(".");
  using TValues = std::map<std::string, std::string>;
  struct Case {
    const char* file;
    // Values a reader stores beyond these are not checked. An empty string here expects that
    // GetValue finds nothing or an empty value, as for Year in id3v23.mp3.
    TValues expected;
  };
  // The tone is short: 1600 samples at 8000 Hz are 0.2 s, which lame writes as a Length of 200 ms.
  // In whole seconds that is 0, and the ASF reader reports it as Duration 0 while the WAV files
  // expect no Duration. The comment a=b=c shows that a Vorbis entry is split at its first equals
  // sign only. Opus decodes at 48000 Hz, so the 8000 expected for the Opus files is the input rate
  // noted in their header. In xmp.webp the title comes from the embedded XMP, while the size comes
  // from the image itself.
  const std::vector<Case> cases = {
      {"id3v24.mp3", {{"Title", "Fixture"}, {"Lead performer", "Band"}, {"Track number", "3/12"},
                      {"AudioSampleRate", "8000"}, {"ChannelMode", "Mono"}, {"Recording time", "2024"}}},
      {"id3v23.mp3", {{"Title", "Fixture"}, {"Lead performer", "Band"}, {"Track number", "3/12"},
                      {"AudioSampleRate", "8000"}, {"Year", ""}}},
      {"tagged.flac", {{"Title", "Fixture"}, {"Artist", "Band"}, {"Tracknumber", "3/12"}, {"AudioSampleRate", "8000"},
                       {"AudioChannels", "1"}, {"BitsPerSample", "16"}, {"TotalSamples", "1600"}}},
      {"vorbis.ogg", {{"Title", "Fixture"}, {"Artist", "Band"}, {"Description", "a=b=c"}, {"AudioSampleRate", "8000"},
                      {"AudioChannels", "1"}}},
      {"voice.opus", {{"Title", "Fixture"}, {"Artist", "Band"}, {"AudioSampleRate", "8000"}, {"AudioChannels", "1"}}},
      {"info.wav", {{"Title", "Fixture"}, {"Artist", "Band"}, {"AudioFormat", "PCM"}, {"AudioSampleRate", "8000"},
                    {"BitsPerSample", "16"}, {"Duration", ""}}},
      {"bext.wav", {{"Description", "Take"}, {"Originator", "Studio"}, {"AudioChannels", "1"}}},
      {"extensible.wav", {{"AudioFormat", "Extensible"}, {"AudioChannels", "6"}, {"BitsPerSample", "24"},
                          {"Duration", ""}}},
      {"id3.aiff", {{"Title", "Fixture"}, {"Lead performer", "Band"}, {"AudioSampleRate", "8000"},
                    {"AudioChannels", "1"}}},
      {"tagged.wma", {{"AlbumTitle", "Disc"}, {"TrackNumber", "3/12"}, {"HasAudio", "1"}, {"Duration", "0"}}},
      {"tagged.wmv", {{"AlbumTitle", "Disc"}, {"HasVideo", "1"}, {"HasAudio", "1"}, {"ImageWidth", "32"},
                      {"ImageHeight", "24"}}},
      {"xvid.avi", {{"Codec", "XVID"}, {"ImageWidth", "32"}, {"ImageHeight", "24"}, {"FrameRate", "10"},
                    {"Title", "Fixture"}}},
      {"clip.ogv", {{"ImageWidth", "32"}, {"ImageHeight", "24"}, {"FrameRate", "10"}, {"Title", "Fixture"},
                    {"AudioSampleRate", "8000"}}},
      // The same tone and tags from the formats' own tools (lame, id3v2, flac, oggenc, opusenc, sox).
      {"lame_id3v23.mp3", {{"Title", "Fixture"}, {"Lead performer", "Band"}, {"Album", "Disc"},
                           {"Track number", "3/12"}, {"Length", "200"},
                           {"Software", "LAME 64bits version 3.100 (http://lame.sf.net)"}, {"AudioSampleRate", "8000"},
                           {"ChannelMode", "Mono"}, {"Year", ""}}},
      {"id3v2_tagged.mp3", {{"Title", "Fixture"}, {"Lead performer", "Band"}, {"Album", "Disc"},
                            {"Track number", "3/12"}, {"AudioSampleRate", "8000"}, {"ChannelMode", "Mono"},
                            {"Year", ""}}},
      {"flac_tagged.flac", {{"Title", "Fixture"}, {"Artist", "Band"}, {"Album", "Disc"}, {"Tracknumber", "3/12"},
                            {"Date", "2024"}, {"AudioSampleRate", "8000"}, {"AudioChannels", "1"},
                            {"BitsPerSample", "16"}, {"TotalSamples", "1600"}}},
      {"oggenc.ogg", {{"Title", "Fixture"}, {"Artist", "Band"}, {"Album", "Disc"}, {"Tracknumber", "3/12"},
                      {"Date", "2024"}, {"Comment", "a=b=c"}, {"AudioSampleRate", "8000"}, {"AudioChannels", "1"}}},
      {"opusenc.opus", {{"Title", "Fixture"}, {"Artist", "Band"}, {"Album", "Disc"}, {"Tracknumber", "3/12"},
                        {"Date", "2024"}, {"Encoder", "opusenc from opus-tools 0.2"}, {"AudioSampleRate", "8000"},
                        {"AudioChannels", "1"}}},
      {"sox.wav", {{"AudioFormat", "PCM"}, {"AudioChannels", "1"}, {"AudioSampleRate", "8000"},
                   {"BitsPerSample", "16"}, {"Title", ""}}},
      {"sox.aiff", {{"AudioChannels", "1"}, {"AudioSampleRate", "8000"}, {"Name", ""}}},
      {"lossy.webp", {{"ImageWidth", "32"}, {"ImageHeight", "24"}}},
      {"lossless.webp", {{"ImageWidth", "32"}, {"ImageHeight", "24"}}},
      {"xmp.webp", {{"ImageWidth", "32"}, {"ImageHeight", "24"}, {"Title", "Fixture"}}},
  };
  for (const auto& c : cases) {
    const std::string path = test::FixturePath("audio/" + std::string(c.file));
    // The factory gets the path alone, so a file whose type it does not recognise gives a null
    // pointer.
    auto reader = TMetaFileFactory::CreateReader(path);
    // Ends the whole test, since the next line dereferences the reader.
    ASSERT_NE(reader, nullptr) << c.file;
    // Read errors are not caught here: LoadFromFile lets them through, and the exception fails the
    // test.
    reader->LoadFromFile(path);
    // A mismatch does not stop the loop, and the message names file and key, so one run lists the
    // wrong values of the whole table.
    for (const auto& [name, value] : c.expected) EXPECT_EQ(reader->GetValue(name), value) << c.file << " " << name;
  }
  // Replaces the separator set above, so that it does not carry over into later tests of the same
  // process.
  platform::SetDecimalSeparatorOverride("");
}

}  // namespace
}  // namespace zelv
