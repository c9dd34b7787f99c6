/*
 * Feeds fixed strings, shaped like ExifTool's output, to the functions that read it and checks
 * what they make of them. The parser tests build their input with Block and pass it through Parse,
 * which cuts the text into pieces and collects the values by the index of the path they belong to.
 * The other tests call one free function directly: the quoting of an argument line, the check of a
 * write's count lines, the reading of one tag from JSON, and the merging of capability lists. Most
 * are tables of cases, and a failed check prints its case's text or input.
 */
#include <gtest/gtest.h>

#include <map>

#include "metadata/exiftool_util.h"

namespace zelv {
namespace {

// Runs the parser over output fed in small pieces; index -> values.
std::map<size_t, TExifToolValues> Parse(const std::vector<std::string>& paths, const std::string& output,
                                        size_t piece = 7) {
  std::map<size_t, TExifToolValues> blocks;
  // Values are stored under the path's index, so a path that got no block is simply absent from
  // the map.
  TExifToolArgsParser parser(paths, [&](size_t i, TExifToolValues&& v) { blocks[i] = std::move(v); });
  // With the default of 7 bytes a line such as "-Make=Canon" is split across two or more calls, so
  // the parser has to carry an unfinished line over. The last piece may be shorter, as substr
  // stops at the end. A piece of 0 would loop forever.
  for (size_t at = 0; at < output.size(); at += piece) parser.Feed(std::string_view(output).substr(at, piece));
  // Nothing in the output marks the end of the last block, so the map is read only after Finish.
  parser.Finish();
  return blocks;
}

// The rest must be whole lines ending in a line break, because cases join blocks end to end and
// the next one has to start on its own line.
std::string Block(const std::string& dir, const std::string& name, const std::string& rest = "") {
  return "-ExifToolVersion=12.57\n-FileName=" + name + "\n-Directory=" + dir + "\n" + rest;
}

TEST(ExifToolArgsParser, KeepsValuesSkipsBinaryNotesAndTheFirstValueWins) {
  const auto blocks = Parse({"/p/a.jpg"}, "junk before\n-Make=Ignored\n" +
                                              Block("/p", "a.jpg",
                                                    "-Make=Canon\n-ThumbnailImage=(Binary data 10 bytes, use -b "
                                                    "option to extract)\nno equals sign\n-Make=Nikon\n"));
  // An assertion that stops the test here, since at(0) below would throw without the block.
  ASSERT_EQ(blocks.count(0), 1u);
  const TExifToolValues expected = {{"FileName", "a.jpg"}, {"Directory", "/p"}, {"Make", "Canon"}, {"Make", "Nikon"}};
  EXPECT_EQ(blocks.at(0), expected);  // the dictionary keeps the first Make
}

TEST(ExifToolArgsParser, BlocksGoToTheFilesTheyName) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string output;
    std::map<size_t, std::string> makes;  // index -> Make
  };
  // Matching only moves forward through the paths: in the second case b.jpg takes index 1, so the
  // later block for a.jpg, index 0, finds no remaining file and is dropped.
  const Case cases[] = {
      {"a missing middle file shifts nothing",
       {"/p/a.jpg", "/p/gone.jpg", "/p/c.jpg"},
       Block("/p", "a.jpg", "-Make=A\n") + Block("/p", "c.jpg", "-Make=C\n"),
       {{0, "A"}, {2, "C"}}},
      {"a block naming no remaining file is dropped",
       {"/p/a.jpg", "/p/b.jpg"},
       Block("/p", "b.jpg", "-Make=B\n") + Block("/p", "a.jpg", "-Make=A\n") + Block("/q", "x.jpg", "-Make=X\n"),
       {{1, "B"}}},
      {"control bytes print as dots and trailing blanks go",
       {"/p/line\nbreak.jpg", "/p/tail .jpg ", "/p/t\tab.jpg"},
       Block("/p", "line.break.jpg", "-Make=L\n") + Block("/p", "tail .jpg", "-Make=T\n") +
           Block("/p", "t.ab.jpg", "-Make=B\n"),
       {{0, "L"}, {1, "T"}, {2, "B"}}},
      {"same name in two folders",
       {"/p/a.jpg", "/q/a.jpg"},
       Block("/q", "a.jpg", "-Make=Q\n"),
       {{1, "Q"}}},
      {"a block that names no directory is nobody's, as a forged one would be",
       {"/p/a.jpg", "/q/b.jpg"},
       "-ExifToolVersion=1\n-FileName=b.jpg\n-Make=Forged\n" + Block("/q", "b.jpg", "-Make=B\n"),
       {{1, "B"}}},
      {"blocks naming no file are dropped, never taken in order",
       {"/p/a.jpg", "/p/b.jpg"},
       "-ExifToolVersion=1\n-Make=A\n-ExifToolVersion=1\n-Make=B\n-ExifToolVersion=1\n-Directory=/p\n-Make=Z\n",
       {}},
      {"carriage returns at line ends are not part of values",
       {"/p/a.jpg"},
       "-ExifToolVersion=1\r\n-FileName=a.jpg\r\n-Directory=/p\r\n-Make=A\r\n",
       {{0, "A"}}},
  };
  for (const Case& c : cases) {
    // Size 1 even splits "\r\n" between two calls, while 100000 exceeds every output here and
    // feeds it whole.
    for (size_t piece : {size_t(1), size_t(5), size_t(100000)}) {
      const auto blocks = Parse(c.paths, c.output, piece);
      std::map<size_t, std::string> makes;
      for (const auto& [i, values] : blocks)
        for (const auto& [name, value] : values)
          if (name == "Make") makes.emplace(i, value);
      EXPECT_EQ(makes, c.makes) << c.what << " piece " << piece;
    }
  }
}

TEST(ExifToolArgumentLine, PlainLinesUnlessALineBreakForcesACString) {
  std::string line;
  for (const char* plain : {"/p/at@home.jpg", "/p/$HOME.jpg", "/p/trailing ", "/p/#x.jpg", "/p/back\\slash"}) {
    ASSERT_TRUE(ExifToolArgumentLine(plain, line));
    EXPECT_EQ(line, plain);
  }
  // With a line break in the path, the line gets the #[CSTR] prefix and its backslash is doubled;
  // the plain path above keeps its single backslash.
  ASSERT_TRUE(ExifToolArgumentLine("/p/a\nb\r\\.jpg", line));
  EXPECT_EQ(line, "#[CSTR]/p/a\\nb\\r\\\\.jpg");
  // A path with both a line break and @ or $ is refused, though either character passes in a plain
  // line.
  EXPECT_FALSE(ExifToolArgumentLine("/p/a\n@b.jpg", line));
  EXPECT_FALSE(ExifToolArgumentLine("/p/a\n$b.jpg", line));
}

// Zero counts of updated files are tolerated beside one unchanged file, but one updated plus one
// unchanged makes two files and fails. The error repeats the count lines without their indent,
// joined by commas; a warning alone counts as no answer.
TEST(ExifToolWriteCount, OnlyOneFileUpdatedOrUnchangedIsThatFile) {
  const struct {
    const char* answer;
    const char* error;  // "" when the count names the one file alone
  } cases[] = {
      {"    1 image files updated\n", ""},
      {"    0 image files updated\n    1 image files unchanged\n", ""},
      {"    1 directories scanned\n    2 image files updated\n",
       "ExifTool did not write this one file alone: 1 directories scanned, 2 image files updated"},
      {"    1 directories scanned\n    2 files failed condition\n    0 image files updated\n",
       "ExifTool did not write this one file alone: 1 directories scanned, 2 files failed condition, 0 image files "
       "updated"},
      {"    1 files failed condition\n    0 image files updated\n",
       "ExifTool did not write this one file alone: 1 files failed condition, 0 image files updated"},
      {"    2 image files updated\n", "ExifTool did not write this one file alone: 2 image files updated"},
      {"    1 image files updated\n    1 image files unchanged\n",
       "ExifTool did not write this one file alone: 1 image files updated, 1 image files unchanged"},
      {"", "ExifTool did not say what it wrote"},
      {"Warning: something\n", "ExifTool did not say what it wrote"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckExifToolWriteCount(c.answer), c.error) << c.answer;
}

// The tag is matched without its group and regardless of case, so "EXIF:artist" finds "Artist".
// Numbers keep their printed form, as 0.10 does. A base64 value is decoded when it yields the
// bytes FF FE, which are not valid UTF-8, while the other one stays as printed.
TEST(ExifToolJsonValue, TakesTheTagsValueAsPrinted) {
  const struct {
    const char* json;
    const char* tag;
    bool ok, found;
    std::string value;
  } cases[] = {
      {"[{\n  \"SourceFile\": \"/p/a.jpg\",\n  \"Comment\": \"a\\nb \\\"q\\\" \\u00e9\"\n}]\n", "Comment", true, true,
       "a\nb \"q\" \xC3\xA9"},
      {"[{\"SourceFile\": \"x\", \"Artist\": \"base64://4=\"}]", "EXIF:artist", true, true, "\xFF\xFE"},
      {"[{\"SourceFile\": \"x\", \"Artist\": \"base64:aGk=\"}]", "Artist", true, true, "base64:aGk="},
      {"[{\"SourceFile\": \"x\", \"Artist\": 0.10}]", "Artist", true, true, "0.10"},
      {"[{\"SourceFile\": \"x\", \"Artist\": -0,\n \"Make\": true}]", "Make", true, true, "true"},
      {"[{\"SourceFile\": \"x\"}]", "Artist", true, false, ""},
      {"[{\"SourceFile\": \"x\", \"Keywords\": [\"a\", \"b\"]}]", "Keywords", false, false, ""},
      {"    1 image files updated\n", "Artist", false, false, ""},
      {"[{\"SourceFile\": \"x\", \"Artist\": \"open", "Artist", false, false, ""},
  };
  for (const auto& c : cases) {
    std::string value;
    // Starts as true so that the case with a missing tag proves the function clears it.
    bool found = true;
    EXPECT_EQ(ExifToolJsonValue(c.json, c.tag, value, found), c.ok) << c.json;
    // After a refusal the outputs are not checked, so those rows' found and value have no effect.
    if (!c.ok) continue;
    EXPECT_EQ(found, c.found) << c.json;
    EXPECT_EQ(value, c.value) << c.json;
  }
}

TEST(ExifToolCapabilities, ParsesTheThreeListsAndKeepsCachedWords) {
  TExifToolCapabilities lists;
  lists.ReadableExtensions = {".old"};
  const std::string output =
      "12.57\nSupported file extensions:\n  3FR 360 JPG\n  CRW jpg\nWritable file extensions:\n  JPG TIF\n"
      "Writable tags:\n  Artist FileName Directory FileModifyDate Make\n  Model\nnot indented Ignored\n";
  ASSERT_TRUE(ParseExifToolCapabilities(output, lists));
  // Extensions gain a dot, go to lower case and are sorted together with the cached .old; JPG and
  // jpg become one entry.
  EXPECT_EQ(lists.ReadableExtensions, (std::vector<std::string>{".360", ".3fr", ".crw", ".jpg", ".old"}));
  EXPECT_EQ(lists.WritableExtensions, (std::vector<std::string>{".jpg", ".tif"}));
  // FileName, Directory and FileModifyDate are left out although the output lists them, and so is
  // the line without an indent.
  EXPECT_EQ(lists.WritableTags, (std::vector<std::string>{"Artist", "Make", "Model"}));
  // A version number with no lists after it is reported as a failure.
  EXPECT_FALSE(ParseExifToolCapabilities("12.57\n", lists));
}

}  // namespace
}  // namespace zelv
