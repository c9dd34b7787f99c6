// The ExifTool runs against the real ExifTool (Debian's) and against stand-in scripts.
#include "metadata/exiftool_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "core/app_paths.h"
#include "core/json_file.h"
#include "core/version.h"
#include "core/wait_hook.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

const std::string kPhoto = test::FixturePath("jpeg/full_meta.jpg");

// Sets an environment variable for the length of a scope.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into old_ before setenv runs, since the pointer from getenv may no
    // longer be good after it. had_ tells a variable that was unset from one set to an empty text,
    // so the destructor can put back either.
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::string Value(const TExifToolValues& values, const std::string& name) {
  for (const auto& [n, v] : values)
    if (n == name) return v;
  return "";
}

// The lists are loaded once per test process, with the path override cleared so that the real
// ExifTool answers. A test that replaces the capabilities must put the earlier ones back, because
// the flag keeps a later call from loading them again.
void LoadRealCapabilities() {
  static bool loaded = false;
  if (!loaded) {
    TExifToolUtil::SetExePathOverride("");
    TExifToolUtil::LoadCapabilities();
    loaded = true;
  }
}

TEST(ExifToolUtil, FindsTheBundledCopyFirstThenPath) {
  test::TempDir program, bin;
  test::WriteFile(program / "ExifTool/exiftool", "#!/bin/sh\n");
  test::WriteFile(bin / "exiftool", "#!/bin/sh\n");
  chmod((bin / "exiftool").c_str(), 0755);
  {
    TScopedEnv path("PATH", "relative:" + bin.Path() + ":/usr/bin");
    EXPECT_EQ(TExifToolUtil::FindExePath(), bin / "exiftool");
    // At first the program folder's copy lacks the execute bit and the search falls through to
    // PATH. Once chmod sets the bit, the same call prefers it to the copy in PATH.
    platform::SetProgramFolderOverride(program.Path());
    EXPECT_EQ(TExifToolUtil::FindExePath(), bin / "exiftool");  // not executable yet
    chmod((program / "ExifTool/exiftool").c_str(), 0755);
    EXPECT_EQ(TExifToolUtil::FindExePath(), program / "ExifTool/exiftool");
    platform::SetProgramFolderOverride("");
  }
  TScopedEnv empty("PATH", "");
  EXPECT_EQ(TExifToolUtil::FindExePath(), "/usr/bin/exiftool");
}

TEST(ExifToolUtil, MissingExifToolIsNamed) {
  TExifToolUtil::SetExePathOverride("/nonexistent/exiftool");
  TExifToolUtil util;
  try {
    util.ReadFiles({kPhoto}, nullptr);
    FAIL();
  } catch (const EExifToolNotFound& e) {
    EXPECT_STREQ(e.what(), "ExifTool not found (/nonexistent/exiftool)");
  }
  EXPECT_THROW(util.WriteTag(kPhoto, "Artist", "x"), EExifToolNotFound);
  TExifToolUtil::SetExePathOverride("");
}

TEST(ExifToolReal, CapabilitiesOfTheInstalledExifTool) {
  LoadRealCapabilities();
  EXPECT_TRUE(TExifToolUtil::IsReadableExtension(".jpg"));
  EXPECT_TRUE(TExifToolUtil::IsReadableExtension(".crw"));
  EXPECT_TRUE(TExifToolUtil::IsWritableExtension(".JPG"));
  const std::vector<std::string> tags = TExifToolUtil::GetWritableTags();
  EXPECT_TRUE(std::binary_search(tags.begin(), tags.end(), "Artist"));
  // rfind with start 0 can match only at the front: "FileName" gives 0 and fails, "Artist" gives
  // npos and passes.
  for (const std::string& tag : tags) EXPECT_NE(tag.rfind("File", 0), 0u) << tag;
  const TJSONObject cache = LoadJSONFile(GetAppPath(apExifToolFile));
  EXPECT_EQ(cache.value("version", 0), kProgramVersion);
  EXPECT_NE(cache.value("readable.extensions", std::string()).find(".jpg"), std::string::npos);
}

// Gives each copy its own Artist, through the kept-open ExifTool.
void MakeCopies(const std::vector<std::string>& paths) {
  LoadRealCapabilities();
  TExifToolUtil writer;
  // The number is the index in paths, so the second file gets "artist-1" and a mix-up of two files
  // shows as a wrong number. The parent folders must exist and the targets must not, or copy_file
  // throws. A failed ASSERT_TRUE leaves only this helper, not the calling test.
  for (size_t i = 0; i < paths.size(); ++i) {
    fs::copy_file(kPhoto, paths[i]);
    const TExifToolWriteOutcome w = writer.WriteTag(paths[i], "Artist", "artist-" + std::to_string(i));
    ASSERT_TRUE(w.Written()) << paths[i] << ": " << w.Message;
  }
}

TEST(ExifToolReal, HardNamesGetTheirOwnValuesOnTheCommandLineAndThroughTheArgumentFile) {
  test::TempDir dir, tmp;
  const std::vector<std::string> names = {"trailing .jpg", "#hash.jpg", "at@home.jpg", "$HOME.jpg",
                                          "line\nbreak.jpg", "\xC3\xA9t\xC3\xA9.jpg", "a*q?.jpg", " lead.jpg"};
  std::vector<std::string> files;
  for (const auto& n : names) files.push_back(dir / n);
  MakeCopies(files);
  TScopedEnv tmpdir("TMPDIR", tmp.Path());
  // The first round passes 8 short paths. The second puts 70 missing files before each real one:
  // 568 paths, with over 112,000 bytes in the padding names alone, to go past what is put on the
  // command line.
  for (bool argumentFile : {false, true}) {
    std::vector<std::string> paths;
    std::vector<int> which;  // index into files, or -1 for a missing padding file
    for (size_t i = 0; i < files.size(); ++i) {
      if (argumentFile)
        for (int k = 0; k < 70; ++k) {
          paths.push_back(dir / (std::string(200, 'p') + std::to_string(i) + "-" + std::to_string(k) + ".jpg"));
          which.push_back(-1);
        }
      paths.push_back(files[i]);
      which.push_back(int(i));
    }
    std::map<size_t, TExifToolValues> got;
    TExifToolUtil util;
    // The callback's index is a position in paths, not in files: in the second round files[0]
    // comes at 70 and files[1] at 141. which[] translates it back.
    const auto results = util.ReadFiles(paths, [&](size_t i, TExifToolValues&& v) { got[i] = std::move(v); });
    ASSERT_EQ(results.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      if (which[i] < 0) {
        EXPECT_FALSE(results[i].Read);
        EXPECT_FALSE(results[i].Detail.empty());
        continue;
      }
      EXPECT_TRUE(results[i].Read) << paths[i] << (argumentFile ? " (file)" : " (command line)");
      EXPECT_EQ(Value(got[i], "Artist"), "artist-" + std::to_string(which[i])) << paths[i];
      EXPECT_EQ(Value(got[i], "Make"), "Zelvan");
    }
    EXPECT_TRUE(fs::is_empty(tmp.Path())) << "the private folder stays behind";
  }
}

// A name whose lines look like ExifTool's own output: a block for b.jpg with forged values, and
// the ends of kept-open answers. Each file still gets its own values, however it is read.
TEST(ExifToolReal, NamesHoldingOutputLinesForgeNothingAndEndNoAnswer) {
  test::TempDir dir, tmp;
  std::string readyLines;
  // The number a kept-open ExifTool has reached depends on the commands before, so the name holds
  // the end mark for each number from 1 to 12 on a line of its own.
  for (int n = 1; n <= 12; ++n) readyLines += "{ready" + std::to_string(n) + "}\n";
  const std::vector<std::string> files = {
      dir / "a\n-ExifToolVersion=12.57\n-FileName=b.jpg\n-Comment=SPOOFED\n-DateTimeOriginal=1999:01:01 00:00:00\n.jpg",
      dir / "b.jpg", dir / "r\n{ready2}\n.jpg", dir / ("s\n" + readyLines + ".jpg")};
  MakeCopies(files);
  TScopedEnv tmpdir("TMPDIR", tmp.Path());
  for (const char* mode : {"command line", "argument file", "kept open"}) {
    std::vector<std::string> paths;
    if (std::string(mode) == "argument file")
      for (int k = 0; k < 150; ++k) paths.push_back(dir / (std::string(220, 'p') + std::to_string(k)));
    // Index of files[0] in paths: 150 after the padding and 0 in the other modes, so b.jpg is at
    // 151 or 1.
    const size_t first = paths.size();
    paths.insert(paths.end(), files.begin(), files.end());
    TExifToolUtil util;
    // A write starts the kept-open process, and the read that follows goes through it. The value
    // written is the one files[1] already has, so the expectations are the same in all modes.
    if (std::string(mode) == "kept open") {
      ASSERT_TRUE(util.WriteTag(files[1], "Artist", "artist-1").Written());
    }
    std::map<size_t, TExifToolValues> got;
    const auto results = util.ReadFiles(paths, [&](size_t i, TExifToolValues&& v) { got[i] = std::move(v); });
    for (size_t f = 0; f < files.size(); ++f) {
      SCOPED_TRACE(std::string(mode) + ": " + files[f]);
      EXPECT_TRUE(results[first + f].Read) << results[first + f].Detail;
      const TExifToolValues& values = got[first + f];
      EXPECT_EQ(Value(values, "Artist"), "artist-" + std::to_string(f));
      EXPECT_EQ(Value(values, "DateTimeOriginal"), "2021:03:04 10:11:12");
      for (const auto& [name, value] : values) {
        EXPECT_NE(value, "SPOOFED") << name;
      }
    }
  }
}

TEST(ExifToolReal, ATemporaryFolderWithPercentIsNotUsedForTheOutputName) {
  test::TempDir dir, tmp;
  const std::string file = dir / "one.jpg";
  MakeCopies({file});
  fs::create_directories(tmp / "pct%dir");
  // ExifTool takes "%d" in an output name as a code for the source file's folder, and "pct%dir"
  // contains just that. The long list of paths is there to force the argument file. The values
  // must arrive all the same, and nothing may be left in this folder.
  TScopedEnv tmpdir("TMPDIR", tmp / "pct%dir");
  std::vector<std::string> paths;
  for (int k = 0; k < 150; ++k) paths.push_back(dir / (std::string(220, 'x') + std::to_string(k)));
  paths.push_back(file);
  std::string artist;
  TExifToolUtil().ReadFiles(paths, [&](size_t i, TExifToolValues&& v) {
    if (i == paths.size() - 1) artist = Value(v, "Artist");
  });
  EXPECT_EQ(artist, "artist-0");
  EXPECT_TRUE(fs::is_empty(tmp / "pct%dir"));
}

TEST(ExifToolReal, TwoReadsAtOnceDoNotMix) {
  test::TempDir dir;
  const std::vector<std::string> files = {dir / "one.jpg", dir / "two.jpg"};
  // The copies are made before the threads start, so the one-time capability load happens on one
  // thread. Each thread then has its own TExifToolUtil and its own result text, and the padding
  // pushes both reads to the argument file.
  MakeCopies(files);
  auto readOne = [&](size_t f, std::string& artist) {
    std::vector<std::string> paths;
    for (int k = 0; k < 150; ++k) paths.push_back(dir / (std::string(220, 'x') + std::to_string(k)));
    paths.push_back(files[f]);
    TExifToolUtil util;
    util.ReadFiles(paths, [&](size_t i, TExifToolValues&& v) {
      if (i == paths.size() - 1) artist = Value(v, "Artist");
    });
  };
  std::string a, b;
  std::thread first([&] { readOne(0, a); });
  std::thread second([&] { readOne(1, b); });
  first.join();
  second.join();
  EXPECT_EQ(a, "artist-0");
  EXPECT_EQ(b, "artist-1");
}

TEST(ExifToolReal, WriteTagRoundTripRefusedNamesAndSymlinks) {
  test::TempDir dir;
  const std::string file = dir / "photo.jpg";
  const std::string link = dir / "link.jpg";
  MakeCopies({file});
  fs::create_symlink(file, link);
  TExifToolUtil util;
  // The value is a path, so a name that renames, moves or links the file would show up as
  // moved.jpg. The list also covers a lower-case spelling, a group prefix, a copy from another tag
  // through "<", an unknown tag and an empty name. Ran stays false for each of them.
  for (const char* refused : {"FileName", "filename", "Directory", "HardLink", "SymLink", "TestName", "Geotag",
                              "Artist<x", "XMP:FileName", "NoSuchTag", ""}) {
    const TExifToolWriteOutcome w = util.WriteTag(file, refused, dir / "moved.jpg");
    EXPECT_FALSE(w.Ran) << refused;
    EXPECT_FALSE(w.Written()) << refused;
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / "moved.jpg"));

  // Writing through the link must change its target and leave the link a link; a new file renamed
  // over the given path would replace it. The value also holds "$" and "@", which must arrive as
  // plain text.
  const TExifToolWriteOutcome w = util.WriteTag(link, "EXIF:Artist", "Through the link $HOME @x");
  EXPECT_TRUE(w.Written()) << w.Message;
  EXPECT_TRUE(fs::is_symlink(link));
  std::string artist;
  TExifToolUtil().ReadFiles({file}, [&](size_t, TExifToolValues&& v) { artist = Value(v, "Artist"); });
  EXPECT_EQ(artist, "Through the link $HOME @x");
  EXPECT_FALSE(fs::exists(file + "_exiftool_tmp"));

  const TExifToolWriteOutcome missing = util.WriteTag(dir / "gone.jpg", "Artist", "x");
  EXPECT_FALSE(missing.Written());
}

TEST(ExifToolReal, AfterAWriteReadsGoThroughTheKeptOpenProcess) {
  test::TempDir dir;
  const std::vector<std::string> files = {dir / "a.jpg", dir / "line\nbreak.jpg"};
  MakeCopies(files);
  TExifToolUtil util;
  // This write makes the util start its kept-open process, which the read below then uses. The
  // missing file sits between the two good ones, so index 2 gets "changed" only if the failed
  // answer takes up its own place.
  ASSERT_TRUE(util.WriteTag(files[1], "Artist", "changed").Written());
  std::map<size_t, TExifToolValues> got;
  const auto results = util.ReadFiles({files[0], dir / "missing.jpg", files[1]},
                                      [&](size_t i, TExifToolValues&& v) { got[i] = std::move(v); });
  EXPECT_TRUE(results[0].Read);
  EXPECT_FALSE(results[1].Read);
  EXPECT_TRUE(results[2].Read);
  EXPECT_EQ(Value(got[0], "Artist"), "artist-0");
  EXPECT_EQ(Value(got[2], "Artist"), "changed");
}

TEST(ExifToolReal, ReadyInAValueOrAFolderNameDoesNotEndAnAnswer) {
  test::TempDir dir;
  fs::create_directories(dir / "{ready}");
  const std::vector<std::string> files = {dir / "plain.jpg", dir / "{ready}/photo.jpg"};
  MakeCopies(files);
  TExifToolUtil util;  // one kept-open ExifTool for every command below
  // ExifTool ends a kept-open answer with {ready} or {ready<number>}. These values print such
  // marks inside the answer itself, and "after" shows that the process is still in step once they
  // have passed.
  const char* values[] = {"{ready}", "{ready2}", "{ready}\n{ready5}", "after"};
  for (const char* value : values) {
    for (size_t f = 0; f < files.size(); ++f) {
      const TExifToolWriteOutcome w = util.WriteTag(files[f], "Artist", value + std::to_string(f));
      EXPECT_TRUE(w.Written()) << value << " " << files[f] << ": " << w.ExitCode << " " << w.Message;
    }
    std::map<size_t, TExifToolValues> got;
    const auto results = util.ReadFiles(files, [&](size_t i, TExifToolValues&& v) { got[i] = std::move(v); });
    for (size_t f = 0; f < files.size(); ++f) {
      EXPECT_TRUE(results[f].Read) << value << " " << files[f];
      // ExifTool prints a line break of a value as ".".
      std::string expected = value + std::to_string(f);
      // For the second file "{ready}\n{ready5}" is written with a 1 after it and is read back as
      // "{ready}.{ready5}1".
      std::replace(expected.begin(), expected.end(), '\n', '.');
      EXPECT_EQ(Value(got[f], "Artist"), expected) << files[f];
      EXPECT_EQ(Value(got[f], "Directory"), platform::ExcludeTrailingSlash(platform::ExtractFilePath(files[f])));
    }
  }
}

// What ExifTool stored, byte for byte.
std::string StoredValue(const std::string& file, const std::string& tag) {
  // Runs ExifTool apart from the class under test, so that a mistake in its reading cannot hide
  // one in its writing. -b prints the raw value without a tag name or closing line break, which
  // lets the tests compare Output as a whole.
  platform::TProcessRequest request;
  request.Executable = TExifToolUtil::FindExePath();
  request.Arguments = {"-b", "-" + tag, file};
  request.TimeoutMs = 20000;
  return platform::RunProcess(request).Output;
}

TEST(ExifToolReal, ValuesReachExifToolByteForByte) {
  test::TempDir dir;
  const std::string file = dir / "photo.jpg";
  MakeCopies({file});
  TExifToolUtil util;
  // The JPEG comment keeps every byte; EXIF text drops trailing blanks of its own accord.
  const std::vector<std::string> values = {" lead, \ttab\t, back\\slash, \\n, quote \" \\\", =, $HOME @x, trail ",
                                           "  \ntwo blanks, a break before\r\nand after, back\\slash\\n\\\n",
                                           "0.10", "-0", "True", "12345678901234567890", "base64:aGk=", "\xFF\xFE",
                                           "#hash \\"};
  // Each value replaces the one before. Some would change if they were passed as anything but
  // text: "0.10" could come back as 0.1, "-0" as 0, and the twenty digits rounded, as they do not
  // fit a signed 64-bit number. "\xFF\xFE" is not valid UTF-8 and must survive too.
  for (const std::string& value : values) {
    const TExifToolWriteOutcome w = util.WriteTag(file, "Comment", value);
    EXPECT_TRUE(w.Written()) << w.Message;
    EXPECT_FALSE(w.ValueDiffers) << value << ": " << w.Message;
    EXPECT_EQ(StoredValue(file, "Comment"), value);
  }
  ASSERT_TRUE(util.WriteTag(file, "Artist", " lead\tand tab").Written());
  EXPECT_EQ(StoredValue(file, "Artist"), " lead\tand tab");
  // Not to be passed unchanged: a line break together with "$" or "@".
  const TExifToolWriteOutcome refused = util.WriteTag(file, "Comment", "a\n$b");
  EXPECT_FALSE(refused.Ran);
  EXPECT_NE(refused.Message.find("line break"), std::string::npos);
  EXPECT_EQ(StoredValue(file, "Comment"), values.back());
}

TEST(ExifToolReal, OnlyARegularFileIsWritten) {
  test::TempDir dir;
  fs::create_directories(dir / "inner");
  const std::string inside = dir / "inner/a.jpg";
  MakeCopies({inside});
  fs::create_symlink(dir / "inner", dir / "pic.jpg");
  TExifToolUtil util;
  // Given a folder, ExifTool works through the files in it, so a write to one of these paths could
  // change a.jpg. The link pic.jpg shows that its target decides, not the extension, and the
  // message repeats the path as it was passed.
  for (const std::string& path : {dir / "inner", dir / "inner/", dir / "pic.jpg", dir.Path()}) {
    const TExifToolWriteOutcome w = util.WriteTag(path, "Artist", "everyone");
    EXPECT_FALSE(w.Ran) << path;
    EXPECT_EQ(w.Message, "Not a file: " + path);
  }
  EXPECT_EQ(StoredValue(inside, "Artist"), "artist-0");
  // The same process still writes a file.
  EXPECT_TRUE(util.WriteTag(inside, "Artist", "only me").Written());
  EXPECT_EQ(StoredValue(inside, "Artist"), "only me");
}

// The photo is renamed over by a link to a folder at one moment of the first write: before it, or
// at the n-th look of the wait (while the kept-open ExifTool starts, then while it works). The
// folder's files never change, and a write that did not reach the photo says why.
TEST(ExifToolReal, APhotoSwappedForALinkToAFolderNeverGetsTheFolderWritten) {
  for (int moment : {0, 1, 2, 3, 5, 8}) {
    SCOPED_TRACE(moment);
    test::TempDir dir;
    const std::string photo = dir / "photo.jpg";
    const std::vector<std::string> inside = {dir / "folder/one.jpg", dir / "folder/two.jpg"};
    fs::create_directories(dir / "folder");
    MakeCopies({photo, inside[0], inside[1]});
    const std::vector<std::string> before = {test::ReadFile(inside[0]), test::ReadFile(inside[1])};
    fs::create_symlink(dir / "folder", dir / "swap");
    bool swapped = false;
    // rename puts the link in the photo's place in one step, so at no moment is the path missing.
    // It can be done once per round, as dir/swap is gone afterwards.
    auto swap = [&] {
      fs::rename(dir / "swap", photo);
      swapped = true;
    };
    if (moment == 0) swap();
    int looks = 0;
    // The hook counts its calls and swaps at the chosen one. A write that ends after fewer looks
    // is never disturbed; swapped then stays false and the last check of the round is skipped.
    SetWaitHook([&](int64_t, int64_t) {
      if (++looks == moment) swap();
      return true;
    });
    TExifToolWriteOutcome w;
    {
      // The inner scope destroys the util before the folder's files are compared, so a change made
      // while it shuts down is seen as well.
      TExifToolUtil util;
      w = util.WriteTag(photo, "Artist", "everyone");
    }
    SetWaitHook(nullptr);
    for (size_t i = 0; i < inside.size(); ++i) {
      EXPECT_TRUE(test::ReadFile(inside[i]) == before[i]) << inside[i] << " was written";
    }
    if (moment == 0) {
      EXPECT_FALSE(w.Ran);
      EXPECT_EQ(w.Message, "Not a file: " + photo);
    }
    if (swapped && !w.Written()) {
      EXPECT_FALSE(w.Message.empty());
    }
  }
}

TEST(ExifToolReal, AValueExifToolShortensIsReportedWithBothLengths) {
  test::TempDir dir;
  const std::string file = dir / "photo.jpg";
  MakeCopies({file});
  TExifToolUtil util;
  // A JPEG comment segment has a two-byte length that counts itself, so the text can have at most
  // 65535 - 2 = 65533 bytes. The shortened write still succeeds: Written and ValueDiffers are both
  // true.
  const TExifToolWriteOutcome w = util.WriteTag(file, "Comment", std::string(100000, 'c'));
  EXPECT_TRUE(w.Written()) << w.Message;
  EXPECT_TRUE(w.ValueDiffers);
  EXPECT_EQ(w.Message, "ExifTool stored another value (65533 bytes; 100000 sent)");
  EXPECT_EQ(StoredValue(file, "Comment"), std::string(65533, 'c'));
}

// A stand-in ExifTool for the kept-open writer, given as a shell script; Artist is writable
// while it stands in.
struct TKeptOpenStandIn {
  // Saved takes its copy before the body installs the list with one tag. The destructor's body
  // runs before the members go, so the override is cleared while the script's folder still exists,
  // and later tests find the capabilities as they were.
  explicit TKeptOpenStandIn(const std::string& script) : Saved(TExifToolUtil::Capabilities()) {
    const std::string exe = Dir / "exiftool";
    test::WriteFile(exe, script);
    chmod(exe.c_str(), 0755);
    TExifToolCapabilities lists;
    lists.WritableTags = {"Artist"};
    TExifToolUtil::SetCapabilitiesForTesting(lists);
    TExifToolUtil::SetExePathOverride(exe);
  }
  ~TKeptOpenStandIn() {
    TExifToolUtil::SetExePathOverride("");
    TExifToolUtil::SetCapabilitiesForTesting(Saved);
  }

  test::TempDir Dir;
  const TExifToolCapabilities Saved;
};

// A stand-in whose first answer comes twice (once in a whole run of stand-ins), as from a command
// that was not numbered apart: the next command meets the end of the first and must not take it
// as its own.
TEST(ExifToolStandIn, AnAnswerOfAnotherCommandIsAnError) {
  test::TempDir marks;
  // The script reads one argument per line and answers at "-execute<number>", repeating the number
  // in the end mark. The file "twice" limits the doubled ending to the first command. Being a
  // file, it outlives the process, so the replacement process does not double its answer again.
  TKeptOpenStandIn standIn("#!/bin/sh\nwhile IFS= read -r line; do\n  case \"$line\" in\n"
                           "    -execute*) s=${line#-execute}\n"
                           "      printf '    1 image files updated\\n{status=0}\\n{ready%s}\\n' \"$s\"\n"
                           "      if [ ! -e '" + marks.Path() + "/twice' ]; then : > '" + marks.Path() +
                           "/twice'; printf '{status=0}\\n{ready%s}\\n' \"$s\"; fi;;\n"
                           "  esac\ndone\n");
  const std::string file = standIn.Dir / "photo.jpg";
  test::WriteFile(file, "x");
  {
    TExifToolUtil util;
    const TExifToolWriteOutcome first = util.WriteTag(file, "Artist", "first");
    EXPECT_FALSE(first.Written());
    EXPECT_NE(first.Message.find("another command"), std::string::npos) << first.Message;
    // A fresh process answers the next command.
    const TExifToolWriteOutcome second = util.WriteTag(file, "Artist", "second");
    EXPECT_TRUE(second.Written()) << second.Message;
  }
}

// A stand-in ExifTool for the kept-open write: it leaves ExifTool's temporary copy and hangs.
TEST(ExifToolStandIn, KilledWriteLeavesNoTemporaryCopy) {
  // A line that is no option leaves the photo's path in last. After "-ver" the next -execute gets
  // a version; any other creates the temporary copy beside the photo and hangs. exec puts sleep in
  // the shell's place, so killing the process leaves no child behind.
  TKeptOpenStandIn standIn("#!/bin/sh\nlast=''\nver=0\nwhile IFS= read -r line; do\n  case \"$line\" in\n"
                           "    -ver) ver=1;;\n"
                           "    -execute*) if [ $ver = 1 ]; then ver=0; printf '12.57\\n{ready%s}\\n' \"${line#-execute}\";\n"
                           "      else : > \"${last}_exiftool_tmp\"; exec sleep 30; fi;;\n"
                           "    -*|'{'*|'$'*) ;;\n    *) last=\"$line\";;\n  esac\ndone\n");
  const std::string file = standIn.Dir / "photo.jpg";
  const std::string kept = standIn.Dir / "kept.jpg";
  test::WriteFile(file, "x");
  test::WriteFile(kept, "x");
  // This copy exists before the write starts, so clearing up must leave it alone, while the one
  // the script makes for photo.jpg has to go.
  test::WriteFile(kept + "_exiftool_tmp", "someone else's");
  {
    TExifToolUtil util;
    // 300 ms is far below the 30 s the script sleeps, so the first write ends by the timeout and
    // shows as exit code 255.
    util.WriteTimeoutMs = 300;
    TExifToolWriteOutcome w = util.WriteTag(file, "Artist", "x");
    EXPECT_TRUE(w.Ran);
    EXPECT_EQ(w.ExitCode, 255);
    EXPECT_FALSE(w.Written());
    EXPECT_FALSE(fs::exists(file + "_exiftool_tmp"));
    w = util.WriteTag(kept, "Artist", "x");
    EXPECT_FALSE(w.Written());
    EXPECT_TRUE(fs::exists(kept + "_exiftool_tmp"));
  }
}

// A stand-in that records its arguments and argument file, and prints scripted output.
class TStandIn {
 public:
  // extra runs before the closing cat, so a piece that exits or kills the shell has to print the
  // output itself. Each run overwrites argv, so Argv shows the last run only, one argument per
  // line.
  explicit TStandIn(const std::string& output, const std::string& extra = "") {
    test::WriteFile(dir_ / "output", output);
    test::WriteFile(dir_ / "exiftool", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.Path() +
                                           "argv'\n[ \"$1\" = -@ ] && cp \"$2\" '" + dir_.Path() + "argfile'\n" +
                                           extra + "cat '" + dir_.Path() + "output'\n");
    chmod((dir_ / "exiftool").c_str(), 0755);
    TExifToolUtil::SetExePathOverride(dir_ / "exiftool");
  }
  ~TStandIn() { TExifToolUtil::SetExePathOverride(""); }
  std::string Argv() const { return test::ReadFile(dir_ / "argv"); }

 private:
  test::TempDir dir_;
};

TEST(ExifToolStandIn, ShortRunsPassEachPathAsOneArgument) {
  // The script prints one block for two paths. It has to be matched by folder and name, not by
  // position: it belongs to the second path, and the first is reported as having no values.
  TStandIn standIn("-ExifToolVersion=1\n-FileName=b c.jpg\n-Directory=/p\n-Make=Canon\n");
  std::map<size_t, TExifToolValues> got;
  const auto results =
      TExifToolUtil().ReadFiles({"/p/a.jpg", "/p/b c.jpg"}, [&](size_t i, TExifToolValues&& v) { got[i] = v; });
  EXPECT_EQ(standIn.Argv(), "-q\n-args\n-fast\n--UserComment\n-api\nLargeFileSupport\n/p/a.jpg\n/p/b c.jpg\n");
  EXPECT_FALSE(results[0].Read);
  EXPECT_EQ(results[0].Detail, "ExifTool gave no values for this file");
  EXPECT_TRUE(results[1].Read);
  EXPECT_EQ(Value(got[1], "Make"), "Canon");
}

// A run that ends by a signal (the out-of-memory killer, a user's kill) or dies has not answered for
// the files it did not reach: they may well have values. Its output stops wherever the system cut
// it, so the block it was printing (here b's, cut inside a line) answers for nothing either: b
// gets no "EOS 5" for "EOS 5D" and no want of the values after it. A run that ended well and left
// a file out answered that it has none.
TEST(ExifToolStandIn, FilesARunEndedBeforeReachingAreUnanswered) {
  // a's block is whole, b's stops after "-Model=EOS 5" with no line break, and c has none. The
  // text is the same in all three cases; only the way the run ends decides whether b counts as
  // read.
  const std::string output =
      "-ExifToolVersion=1\n-FileName=a.jpg\n-Directory=/p\n-Make=Canon\n"
      "-ExifToolVersion=1\n-FileName=b.jpg\n-Directory=/p\n-Model=EOS 5";
  const struct {
    const char* name;
    const char* ending;
    const char* detail;
    bool unanswered;
  } cases[] = {
      {"ended well", "", "ExifTool gave no values for this file", false},
      {"killed", "cat \"$(dirname \"$0\")/output\"; kill -KILL $$\n", "ExifTool ended unexpectedly", true},
      {"died", "cat \"$(dirname \"$0\")/output\"; exit 255\n", "ExifTool ended unexpectedly", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStandIn standIn(output, c.ending);
    std::map<size_t, TExifToolValues> got;
    const auto results =
        TExifToolUtil().ReadFiles({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, [&](size_t i, TExifToolValues&& v) { got[i] = v; });
    EXPECT_TRUE(results[0].Read);
    EXPECT_FALSE(results[0].Unanswered);
    EXPECT_EQ(Value(got[0], "Make"), "Canon");
    // A run that ended well printed b's block whole.
    EXPECT_EQ(results[1].Read, !c.unanswered);
    EXPECT_EQ(got.count(1), c.unanswered ? 0u : 1u);
    EXPECT_EQ(results[1].Unanswered, c.unanswered);
    if (c.unanswered) EXPECT_EQ(results[1].Detail, c.detail);
    EXPECT_FALSE(results[2].Read);
    EXPECT_EQ(results[2].Detail, c.detail);
    EXPECT_EQ(results[2].Unanswered, c.unanswered);
  }
}

TEST(ExifToolStandIn, NamesThatPrintAlikeGoIntoSeparateRuns) {
  TStandIn standIn("-ExifToolVersion=1\n-FileName=a.b.jpg\n-Directory=/p\n-Make=Same\n");
  // ExifTool prints a line break and a carriage return in a name both as ".", so the first two
  // paths give the same a.b.jpg and one run could not tell their blocks apart. The third joins a
  // line break with "@" and is turned down with a reason.
  const auto results = TExifToolUtil().ReadFiles({"/p/a\nb.jpg", "/p/a\rb.jpg", "/p/a\n@.jpg"}, nullptr);
  EXPECT_TRUE(results[0].Read);
  EXPECT_TRUE(results[1].Read);  // its own run, which printed the same block
  EXPECT_FALSE(results[2].Read);
  EXPECT_NE(results[2].Detail.find("line break"), std::string::npos);
  EXPECT_EQ(standIn.Argv(), "-q\n-args\n-fast\n--UserComment\n-api\nLargeFileSupport\n/p/a\rb.jpg\n");
}

TEST(ExifToolStandIn, DamagedCacheIsRebuiltAndMachineWideCacheIsOnlyRead) {
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TStandIn standIn("12.57\nSupported file extensions:\n  JPG PCX\nWritable file extensions:\n  JPG\n"
                   "Writable tags:\n  Artist\n");
  const std::string userCache = GetAppPath(apExifToolFile);
  for (const char* damaged : {"{not json", "[1,2]", "", "\"text\""}) {
    test::WriteFile(userCache, damaged);
    TExifToolUtil::LoadCapabilities();  // never raises
    EXPECT_TRUE(TExifToolUtil::IsReadableExtension(".pcx")) << damaged;
    EXPECT_EQ(LoadJSONFile(userCache).value("writable.fields", std::string()), "Artist") << damaged;
  }
  EXPECT_EQ(standIn.Argv(), "-ver\n-listf\n-listwf\n-listw\n");

  test::TempDir program;
  test::WriteFile(program / "exiftool.json",
                  R"({"version":1,"readable.extensions":".crw","writable.extensions":"","writable.fields":""})");
  platform::SetProgramFolderOverride(program.Path());
  ResetAppPathsForTesting();
  const std::string before = test::ReadFile(userCache);
  TExifToolUtil::LoadCapabilities();
  EXPECT_EQ(standIn.Argv(), "-ver\n");
  EXPECT_TRUE(TExifToolUtil::IsReadableExtension(".crw"));
  EXPECT_EQ(test::ReadFile(userCache), before);
  platform::SetProgramFolderOverride("");
  ResetAppPathsForTesting();
  // The stand-in's lists must not serve later tests.
  fs::remove(userCache);
  TExifToolUtil::SetCapabilitiesForTesting(saved);
}

}  // namespace
}  // namespace zelv
