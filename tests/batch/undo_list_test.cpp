/*
 * Checks how the undo data of a batch is written, read back and carried out, against real files on
 * disk. A TUndoList holds old and new name pairs; it reaches disk either as one JSON object with a
 * "files" array, or as a TUndoJournal of header, begin and end lines, and LoadFromFile takes both
 * forms. UndoBatch then walks the pairs from last to first, drops the ones it has settled from the
 * list, and rewrites the list's file with the rest or deletes it when no pair is left.
 * TUndoJobList gathers such files from the application's undo folder, which its tests wipe before
 * and after themselves.
 */
#include "batch/undo_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "core/app_paths.h"
#include "core/date_utils.h"
#include "core/file_utils.h"
#include "core/json_file.h"
#include "core/version.h"
#include "core/work_turn.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/served_calls.h"
#include "heap_peak.h"
#include "test_support.h"

namespace zelv {
namespace {
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The default text of Header spells this same moment, so a loaded list can be compared with it
// exactly. It must not be zero: a list saved without a date takes the moment of saving instead.
const TDateTime kBatchTime = EncodeDateTime(2024, 3, 7, 9, 5, 0);
// 2024-03-07 09:05:00 counted as if it were UTC.
constexpr const char* kBatchSeconds = "1709802300";

// Builds a journal's first line by hand, so the reader is tested without relying on the writer.
// The "journal" member tells this form from the complete one, which has "files" instead. The
// arguments go in unescaped, and the closing line break is part of the record: a last line without
// one counts as torn.
std::string Header(const std::string& undoType = "files", const std::string& mode = "Rename",
                   const std::string& dateTime = "2024-03-07 09:05:00") {
  return R"({"type":"undo","datetime":")" + dateTime + R"(","program":"Zelvan Studio 4.26","version":4260000,)" +
         R"("undotype":")" + undoType + R"(","batchmode":")" + mode + R"(","journal":1})" + "\n";
}

std::string BeginLine(int n, const std::string& oldName, const std::string& newName) {
  return R"({"record":"begin","n":)" + std::to_string(n) + R"(,"oldfilename":")" + oldName +
         R"(","newfilename":")" + newName + "\"}\n";
}

// An end carries no names; it belongs to the begin with the same n. EndLine(1, false) gives
// {"record":"end","n":1,"succeeded":false} and a line break.
std::string EndLine(int n, bool ok) {
  return R"({"record":"end","n":)" + std::to_string(n) + R"(,"succeeded":)" + (ok ? "true" : "false") + "}\n";
}

// What the tests compare of an undo pair. The expected values are written as {old, new,
// unconfirmed}, so the order of the members matters, and the defaulted comparison lets EXPECT_EQ
// work on whole vectors.
struct Pair {
  std::string Old, New;
  bool Unconfirmed;
  bool operator==(const Pair&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the namespace of
// Pair; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const Pair& p) {
  return os << p.Old << " -> " << p.New << (p.Unconfirmed ? " (unconfirmed)" : "");
}

// Copies the names out in list order, so the result stays valid after UndoBatch has removed items
// from the list.
std::vector<Pair> Pairs(const TUndoList& list) {
  std::vector<Pair> out;
  for (const auto& item : list.Items) out.push_back({item->OldFileName, item->NewFileName, item->Unconfirmed});
  return out;
}

// Used to check the order of the members as well as their presence. The expected orders are not
// alphabetical, so the comparison needs an object type that keeps the order of the text.
std::vector<std::string> Keys(const TJSONObject& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// ---- The JSON form

TEST(UndoList, RoundTripKeepsKeyOrderDateAndEmptyFiles) {
  // The list is saved without pairs, the smallest complete file: "files" has to be written as an
  // empty array, not left out.
  TempDir dir;
  TUndoList list;
  list.UndoType = 1;
  list.BatchMode = 2;
  list.DateTime = kBatchTime;
  list.SaveToFile(dir / "u.json");
  EXPECT_EQ(list.FileName, dir / "u.json");
  EXPECT_EQ(list.DateTime, kBatchTime);

  // The text is parsed directly and not through LoadFromFile, because a key misspelt alike by
  // writer and reader would still survive a round trip.
  const TJSONObject written = ParseJSONObject(ReadFile(dir / "u.json"));
  EXPECT_EQ(Keys(written), (std::vector<std::string>{"type", "datetime", "program", "version", "undotype",
                                                     "batchmode", "files"}));
  EXPECT_EQ(written["type"], "undo");
  EXPECT_EQ(written["datetime"], "2024-03-07 09:05:00");  // the batch's date, not the moment of writing
  EXPECT_EQ(written["program"], kProgramNameAndVersion);
  EXPECT_EQ(written["version"], kProgramVersion);
  EXPECT_EQ(written["undotype"], "folders");
  EXPECT_EQ(written["batchmode"], "Copy");
  EXPECT_TRUE(written["files"].is_array());
  EXPECT_TRUE(written["files"].empty());
  // The line break and the two blanks show the indented layout, unlike a journal, whose header
  // must fit on one line.
  EXPECT_NE(ReadFile(dir / "u.json").find("\n  \"type\": \"undo\""), std::string::npos);

  TUndoList loaded;
  // A pair is already in the list when it loads, so a load that appended instead of replacing
  // would end with one pair and not zero.
  loaded.Add("/x", "/y");
  loaded.LoadFromFile(dir / "u.json");
  EXPECT_EQ(loaded.GetCount(), 0);
  EXPECT_EQ(loaded.UndoType, 1);
  EXPECT_EQ(loaded.BatchMode, 2);
  EXPECT_EQ(loaded.DateTime, kBatchTime);
  EXPECT_EQ(loaded.FileName, dir / "u.json");
}

TEST(UndoList, RoundTripOfPairsKeepsOrderAndUnconfirmedMark) {
  TempDir dir;
  TUndoList list;
  list.DateTime = kBatchTime;
  list.Add("/a/1.txt", "/a/one.txt");
  list.Add("/a/2.txt", "/a/two.txt");
  // Only the second pair is marked, so one file shows both shapes of a record: the member is
  // written for a marked pair and left out for a confirmed one.
  list.GetItem(1).Unconfirmed = true;
  list.SaveToFile(dir / "u.json");
  const TJSONObject written = ParseJSONObject(ReadFile(dir / "u.json"));
  EXPECT_EQ(Keys(written["files"][0]), (std::vector<std::string>{"oldfilename", "newfilename"}));
  EXPECT_EQ(written["files"][1]["unconfirmed"], true);

  TUndoList loaded;
  loaded.LoadFromFile(dir / "u.json");
  EXPECT_EQ(Pairs(loaded), (std::vector<Pair>{{"/a/1.txt", "/a/one.txt", false}, {"/a/2.txt", "/a/two.txt", true}}));
  EXPECT_EQ(loaded.UndoType, 0);
  EXPECT_EQ(loaded.BatchMode, 0);
}

// Takes the text the list wrote, parses it and formats it again with an indent of two; both texts
// must be equal byte for byte. Counts from zero to three cover the empty array, a single element
// and the commas between several, and the names need escapes for quotes, a backslash and a tab,
// besides characters outside ASCII.
TEST(UndoList, TheWrittenFileIsLaidOutAsTheJSONLibraryWouldLayItOut) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"/a/b c.txt", "/a/d.txt"}, {"/x/\"q\"\\t\tab", "/x/y"}, {"/ü/日本.jpg", "/ü/2.jpg"}};
  for (size_t count = 0; count <= pairs.size(); ++count) {
    TUndoList list;
    list.DateTime = kBatchTime;
    list.BatchMode = 2;
    for (size_t i = 0; i < count; ++i) list.Add(pairs[i].first, pairs[i].second);
    // With two or more pairs the second gets its extra member, so the comma before "unconfirmed"
    // is compared too.
    if (count > 1) list.GetItem(1).Unconfirmed = true;
    list.SaveToFile(dir / "u.json");
    const std::string text = ReadFile(dir / "u.json");
    EXPECT_EQ(text, FormatJSON(LoadJSONFile(dir / "u.json"), TJSONFormatOptions{}, 2)) << count;
  }
}

// A list whose date was never set gets the current time when it is saved, and keeps it, so that
// the list and its file agree afterwards.
TEST(UndoList, SaveWithoutBatchDateWritesTheMomentAndKeepsIt) {
  TempDir dir;
  TUndoList list;
  const TDateTime before = Now();
  list.SaveToFile(dir / "u.json");
  // A TDateTime counts days, so 1.0 / 86400 is one second: the leeway for a date cut to whole
  // seconds, which can lie just before the moment taken above.
  EXPECT_GE(list.DateTime, before - 1.0 / 86400);
  // The file holds only whole seconds. The list's own date takes the same way through text before
  // the comparison, or a fraction of a second would make the two differ.
  EXPECT_EQ(TUndoList::ReadDateTime(dir / "u.json"), TextToDateTime(DateTimeToText(list.DateTime)));
}

// The mode is matched without regard to case and may be missing, which means 0, a rename. The undo
// type is matched exactly and must be there: "Files" is refused just as a missing one is. The
// messages are compared to the letter.
TEST(UndoList, KeywordsOfTheFile) {
  struct Case {
    const char* members;  // inside the object, after "datetime"
    int batchMode;        // expected mode, or -1 for an error
    const char* error;
  } cases[] = {
      {R"("undotype":"files","batchmode":"copy")", 2, ""},
      {R"("undotype":"files","batchmode":"MOVE")", 1, ""},
      {R"("undotype":"folders")", 0, ""},
      {R"("undotype":"Files","batchmode":"Rename")", -1, "Unkown undotype: Files"},
      {R"("batchmode":"Rename")", -1, "Unkown undotype: "},
      {R"("undotype":"files","batchmode":"Shuffle")", -1, "Batch mode not recognized (shuffle)"},
      {R"("undotype":"files","files":[{"newfilename":"/b"}])", -1, "Old filename cannot be blank"},
      {R"("undotype":"files","files":[{"oldfilename":"/a","newfilename":""}])", -1, "New filename cannot be blank"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "u.json", std::string(R"({"type":"undo","datetime":"2024-03-07 09:05:00",)") + c.members + "}");
    TUndoList list;
    if (c.batchMode < 0) {
      // Caught by hand rather than with EXPECT_THROW because the message is part of the check.
      // ADD_FAILURE records a load that wrongly succeeded and lets the remaining cases run.
      try {
        list.LoadFromFile(dir / "u.json");
        ADD_FAILURE() << c.members << " loaded";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.error) << c.members;
      }
    } else {
      EXPECT_NO_THROW(list.LoadFromFile(dir / "u.json")) << c.members;
      EXPECT_EQ(list.BatchMode, c.batchMode) << c.members;
    }
  }
}

// The pairs are read as the file streams by; every shape of "files" reads as the parsed value
// would: what is not a string names nothing, the last of repeated keys counts.
TEST(UndoList, OddShapesOfTheFilesMember) {
  // Each case is a fragment placed in the middle of an otherwise valid object. An empty error
  // means that the load succeeds with the given pairs; with an error the pairs are not looked at.
  struct Case {
    const char* files;  // the members after the header
    std::vector<Pair> pairs;
    const char* error;
  } cases[] = {
      {R"("files":[{"oldfilename":"/a","newfilename":"/b","extra":{"x":[1,{"y":2}]},"unconfirmed":true}])",
       {{"/a", "/b", true}}, ""},
      {R"("files":[{"newfilename":"/b","oldfilename":"/a","unconfirmed":"yes"}])", {{"/a", "/b", false}}, ""},
      {R"("files":[{"oldfilename":"/x","oldfilename":"/a","newfilename":"/b"}])", {{"/a", "/b", false}}, ""},
      {R"("files":[{"oldfilename":"/a","newfilename":"/b"}],"files":[{"oldfilename":"/c","newfilename":"/d"}])",
       {{"/c", "/d", false}}, ""},
      {R"("files":{"oldfilename":"/a","newfilename":"/b"})", {}, ""},
      {R"("files":[])", {}, ""},
      {R"("files":[{"oldfilename":"/a","newfilename":"/b"},"text"])", {}, "Old filename cannot be blank"},
      {R"("files":[[{"oldfilename":"/a","newfilename":"/b"}]])", {}, "Old filename cannot be blank"},
      {R"("files":[{"oldfilename":["/a"],"newfilename":"/b"}])", {}, "Old filename cannot be blank"},
      {R"("files":[{"oldfilename":"/a","newfilename":5}])", {}, "New filename cannot be blank"},
      {R"("files":[{"oldfilename":"/a","newfilename":"/b","newfilename":null}])", {}, "New filename cannot be blank"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    // The type and the mode stand behind "files" here, so the reader meets the pairs before it
    // knows either, and must still end with folders and Move, checked below as 1 and 1.
    WriteFile(dir / "u.json", std::string(R"({"type":"undo","datetime":"2024-03-07 09:05:00",)") + c.files +
                                  R"(,"undotype":"folders","batchmode":"Move"})");
    TUndoList list;
    if (*c.error) {
      try {
        list.LoadFromFile(dir / "u.json");
        ADD_FAILURE() << "loaded";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
      continue;
    }
    ASSERT_NO_THROW(list.LoadFromFile(dir / "u.json"));
    EXPECT_EQ(Pairs(list), c.pairs);
    EXPECT_EQ(list.UndoType, 1);
    EXPECT_EQ(list.BatchMode, 1);
    EXPECT_EQ(list.DateTime, kBatchTime);
  }
  // Nesting beyond any undo file's is refused, not followed.
  std::string deep = R"({"undotype":"files","files":[{"oldfilename":"/a","newfilename":"/b","x":)";
  // The member "x" holds 300 arrays, one inside the other, in well-formed JSON. Only the depth is
  // wrong with it, so the error expected below comes from a limit and not from the syntax.
  deep += std::string(300, '[') + std::string(300, ']') + "}]}";
  WriteFile(dir / "u.json", deep);
  TUndoList list;
  EXPECT_THROW(list.LoadFromFile(dir / "u.json"), EJSONError);
  // Two values that are not objects, an object that breaks off inside its array, and a complete
  // object with a second one behind it. The last shows that the reader checks what follows the
  // closing brace.
  for (const char* notObject : {"[1, 2]", "\"text\"", "{\"files\": [", "{} {}"}) {
    WriteFile(dir / "u.json", notObject);
    EXPECT_THROW(list.LoadFromFile(dir / "u.json"), EJSONError) << notObject;
  }
}

// The two directions refuse unknown values on their own: a number outside 0 and 1 has no text, and
// an empty text has no number. The constructor of an item likewise refuses a blank old name,
// without any file involved.
TEST(UndoList, UndoTypeTexts) {
  EXPECT_EQ(TUndoList::UndoTypeToStr(0), "files");
  EXPECT_EQ(TUndoList::UndoTypeToStr(1), "folders");
  EXPECT_EQ(TUndoList::StrToUndoType("folders"), 1);
  try {
    TUndoList::UndoTypeToStr(2);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unknown undotype");
  }
  EXPECT_THROW(TUndoList::StrToUndoType(""), Exception);
  EXPECT_THROW(TUndoItem("", "/b"), Exception);
}

// Tells two outcomes apart: 0 where the file can be read but gives no usable date, and an
// exception where it is not JSON or does not exist. An empty file and a bare array count as
// undated here, although loading the array as a list fails. The difference matters to the job
// list, whose test below expects an undated file to be removed and a garbage one to be kept.
TEST(UndoList, ReadDateTimeOfEveryKindOfFile) {
  struct Case {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {R"({"type":"undo","datetime":"2024-03-07 09:05:00","undotype":"files"})", kBatchTime},
      {R"({"type":"undo","undotype":"files"})", 0},
      {R"({"datetime":"2024-0x-07 09:05:00"})", 0},
      {R"({"datetime":"2024-03-07"})", 0},
      {R"({"datetime":20240307})", 0},
      {"", 0},
      {"[1, 2]", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "u.json", c.text);
    EXPECT_EQ(TUndoList::ReadDateTime(dir / "u.json"), c.expected) << c.text;
  }
  WriteFile(dir / "u.json", "not json at all");
  EXPECT_THROW(TUndoList::ReadDateTime(dir / "u.json"), EJSONError);
  TUndoList list;
  EXPECT_THROW(list.LoadFromFile(dir / "u.json"), EJSONError);
  EXPECT_THROW(TUndoList::ReadDateTime(dir / "missing.json"), EInOutError);
}

// The date stands before "files" in what SaveToFile writes, which is what lets it be found without
// reading the pairs. The second half covers the other order, where the search has to go past the
// array.
TEST(UndoList, ReadDateTimeTakesTheDateFromTheHeadOfALargeFile) {
  TempDir dir;
  TUndoList list;
  list.DateTime = kBatchTime;
  for (int i = 0; i < 2000; ++i) list.Add("/old/" + std::to_string(i), "/new/" + std::to_string(i));
  list.SaveToFile(dir / "u.json");
  // Damage far behind the head does not matter to the date: only the head is read.
  std::string text = ReadFile(dir / "u.json");
  // Makes sure that the file is large enough for the damage, 5000 bytes before its end, to lie
  // well outside the head.
  ASSERT_GT(text.size(), 20000u);
  // Ten characters replace ten, so the size of the file stays the same and only its syntax breaks.
  text.replace(text.size() - 5000, 10, "!!garbage!");
  WriteFile(dir / "u.json", text);
  EXPECT_EQ(TUndoList::ReadDateTime(dir / "u.json"), kBatchTime);
  // A file whose "files" comes first is read whole.
  WriteFile(dir / "v.json", R"({"files":[],"datetime":"2024-03-07 09:05:00"})");
  EXPECT_EQ(TUndoList::ReadDateTime(dir / "v.json"), kBatchTime);
}

// A large job's file is parsed as it is read: loading it never holds the text beside the pairs,
// in either form.
TEST(UndoList, ALargeFileIsReadInPiecesNotHeldWhole) {
  // The same 12000 pairs are written in both forms, the journal with a begin and an end line for
  // each pair. The long folder names make the file large compared with the fixed cost of reading
  // it.
  TempDir dir;
  TUndoList written;
  written.DateTime = kBatchTime;
  std::string journal = Header();
  for (int i = 0; i < 12000; ++i) {
    const std::string n = std::to_string(i);
    const std::string oldName = "/home/someone/Pictures/2024/Holiday in the mountains/Day " + std::to_string(i % 30) +
                                "/IMG_" + n + ".jpg";
    const std::string newName = "/home/someone/Pictures/2024/Holiday in the mountains/Sorted/2024-07-" + n + ".jpg";
    written.Add(oldName, newName);
    journal += BeginLine(i, oldName, newName) + EndLine(i, true);
  }
  written.SaveToFile(dir / "u.json");
  WriteFile(dir / "journal.json", journal);
  for (const char* name : {"u.json", "journal.json"}) {
    SCOPED_TRACE(name);
    const int64_t size = platform::FileSize(dir / name);
    TUndoList list;
    // Measured from here to Stop, so that building the texts above does not count; only the load
    // lies in between.
    test::HeapPeak heap;
    list.LoadFromFile(dir / name);
    heap.Stop();
    EXPECT_EQ(list.GetCount(), 12000);
    EXPECT_EQ(list.Items.back()->NewFileName, written.Items.back()->NewFileName);
    // Taking off what is still held at the end leaves the memory the load needed only for the time
    // being. Holding the whole text would add at least the file's size to the peak, so half of it
    // is a bound that such a reader cannot meet.
    EXPECT_LT(heap.Peak() - heap.Held(), size / 2)
        << "peak " << heap.Peak() / 1024 << " KB, held " << heap.Held() / 1024 << " KB, file " << size / 1024 << " KB";
  }
}

// A window that shows a job keeps only where each pair's record stands: what it reads back from
// there is exactly what LoadFromFile makes of the same file, whatever its form, layout or size,
// and a file that fails to load fails to index with the same message.
TEST(UndoList, IndexingPlacesEveryPairWhereItsRecordStands) {
  // The names contain quotes, a backslash, a tab and accented letters, so a record's length in the
  // file differs from the length of its names, and a place worked out from decoded text would
  // miss. Every seventh pair, from 3 on (3, 10, 17 and so forth), is unconfirmed.
  TUndoList written;
  written.DateTime = kBatchTime;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    written.Add("/home/someone/Pictures/2024/Holiday in the mountains \"quoted\"/Day " + std::to_string(i % 30) +
                    "/IMG_\xC3\xA9t\xC3\xA9_" + n + ".jpg",
                "/home/someone/Pictures/2024/Sorted\\by date/\t2024-07-" + n + ".jpg");
    written.Items.back()->Unconfirmed = i % 7 == 3;
  }
  TempDir dir;
  written.SaveToFile(dir / "saved.json");  // several pieces of the reading, pretty-printed
  const std::string saved = ReadFile(dir / "saved.json");
  const std::string block = BeginLine(0, "/a", "/b") + BeginLine(1, "/c", "/d") + BeginLine(2, "/e", "/f");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"saved", saved},
      {"saved with a byte-order mark", "\xEF\xBB\xBF" + saved},
      {"compact, odd members",
       R"({"type":"undo","files":[{"newfilename":"/b","extra":{"x":[1,{"y":"}"}]},"oldfilename":"/a"},)"
       R"({"oldfilename":"/x","oldfilename":"/c","newfilename":"/d","unconfirmed":true},)"
       R"(  {"oldfilename":"/e\u00e9","newfilename":"/f"}],"undotype":"folders","batchmode":"Move"})"},
      {"a later files replaces the earlier",
       R"({"files":[{"oldfilename":"/a","newfilename":"/b"}],"undotype":"files","files":[{"oldfilename":"/c","newfilename":"/d"}]})"},
      {"a blank name", R"({"undotype":"files","files":[{"oldfilename":"/a","newfilename":"/b"},{"oldfilename":"/c"}]})"},
      {"not JSON", R"({"undotype":"files","files":[{"oldfilename":"/a","newfilename":"/b"},)"},
      {"journal", Header() + block + EndLine(0, true) + EndLine(1, false) + EndLine(2, true) +
                      BeginLine(3, "/g", "/h") + R"({"record":"begin","n":4,"oldfil)"},
      {"journal with a NUL after a record, where the parse of its line ends",
       Header() + R"({"record":"begin","n":0,"oldfilename":"/a","newfilename":"/b"} )" + std::string("\0\0(x", 4) +
           "\n" + EndLine(0, true)},
      {"journal with CRLF and blanks", Header() + "  " + BeginLine(0, "/a", "/b").insert(BeginLine(0, "/a", "/b").size() - 1, " \r") +
                                           EndLine(0, true) + BeginLine(1, "/c", "/d")},
  };
  // Every text is read twice: by LoadFromFile as the reference, then by IndexFromFile, whose
  // callback collects the pairs and their places. Neither error is fatal here, since both messages
  // are compared afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "u.json", c.text);
    TUndoList loaded;
    std::string loadError;
    try {
      loaded.LoadFromFile(dir / "u.json");
    } catch (const Exception& e) {
      loadError = e.Message();
    }
    // The descriptor stays open for the whole case, because ReadRecord reads through it again
    // after the indexing. The test owns it and closes it at the end.
    const int fd = ::open((dir / "u.json").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TUndoList indexed;
    std::vector<Pair> pairs;
    std::vector<TUndoRecordPlace> places;
    std::string indexError;
    try {
      // A call without a pair withdraws everything handed over so far, as is needed when a second
      // "files" member replaces the first. Both vectors have to be cleared together, since
      // places[i] must belong to pairs[i] when the records are read back.
      indexed.IndexFromFile(fd, dir / "u.json", [&](const TUndoItem* pair, const TUndoRecordPlace& place) {
        if (!pair) {
          pairs.clear();
          places.clear();
          return;
        }
        // The names are copied, so nothing below depends on the item once the callback has
        // returned.
        pairs.push_back({pair->OldFileName, pair->NewFileName, pair->Unconfirmed});
        places.push_back(place);
      });
    } catch (const Exception& e) {
      indexError = e.Message();
    }
    EXPECT_EQ(indexError, loadError);
    // After a failed load only the messages are compared: the pairs collected before the error
    // mean nothing then.
    if (loadError.empty()) {
      // Indexing fills in the type, the mode and the file name of the list but no items; the pairs
      // go to the callback alone.
      EXPECT_TRUE(indexed.Items.empty());
      EXPECT_EQ(pairs, Pairs(loaded));
      EXPECT_EQ(indexed.UndoType, loaded.UndoType);
      EXPECT_EQ(indexed.BatchMode, loaded.BatchMode);
      EXPECT_EQ(indexed.FileName, loaded.FileName);
      for (size_t i = 0; i < pairs.size(); ++i) {
        std::string oldName, newName;
        // The third argument is the longest record the caller accepts, here 1 MiB, far above any
        // record in these cases.
        ASSERT_TRUE(TUndoList::ReadRecord(fd, places[i], 1 << 20, oldName, newName)) << i;
        EXPECT_EQ(oldName, pairs[i].Old) << i;
        EXPECT_EQ(newName, pairs[i].New) << i;
      }
    }
    // What no longer holds a pair there, or holds more than the reader takes, is not read as one.
    if (!places.empty()) {
      std::string oldName, newName;
      // First the limit is one byte below the record's length, then the place begins one byte
      // late, and then it lies 1 GiB into a file that is far shorter. Each has to give false; the
      // names are not looked at.
      EXPECT_FALSE(TUndoList::ReadRecord(fd, places[0], places[0].Length - 1, oldName, newName));
      EXPECT_FALSE(TUndoList::ReadRecord(fd, TUndoRecordPlace{places[0].Offset + 1, places[0].Length}, 1 << 20,
                                         oldName, newName));
      EXPECT_FALSE(TUndoList::ReadRecord(fd, TUndoRecordPlace{1u << 30, places[0].Length}, 1 << 20, oldName, newName));
    }
    ::close(fd);
  }
}

// ---- Journals

TEST(UndoJournalText, RecoversWhatTheKilledBatchDid) {
  // The rules of recovery, one case each. A begin with a successful end is a confirmed pair, a
  // begin with a failed end is dropped, and a begin without an end stays as unconfirmed, because
  // the operation may or may not have run. The end numbered 7 matches no begin, so pair 0 stays
  // open. A last line broken off in the middle is ignored and does not fail the load.
  struct Case {
    const char* name;
    std::string body;
    std::vector<Pair> expected;
  } cases[] = {
      {"done", BeginLine(0, "/a", "/b") + EndLine(0, true), {{"/a", "/b", false}}},
      {"failed", BeginLine(0, "/a", "/b") + EndLine(0, false), {}},
      {"killed during the operation", BeginLine(0, "/a", "/b") + EndLine(0, true) + BeginLine(1, "/c", "/d"),
       {{"/a", "/b", false}, {"/c", "/d", true}}},
      {"torn last line", BeginLine(0, "/a", "/b") + EndLine(0, true) + R"({"record":"begin","n":1,"oldfil)",
       {{"/a", "/b", false}}},
      {"end that could not be written", BeginLine(0, "/a", "/b") + BeginLine(1, "/c", "/d") + EndLine(1, true),
       {{"/a", "/b", true}, {"/c", "/d", false}}},
      {"end of another record", BeginLine(0, "/a", "/b") + EndLine(7, true), {{"/a", "/b", true}}},
      {"header only", "", {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The header gives the mode in lower case and a type other than the default, so the checks
    // below would notice a reader that skipped the header and kept zeros.
    WriteFile(dir / "j.json", Header("folders", "move") + c.body);
    TUndoList list;
    list.LoadFromFile(dir / "j.json");
    EXPECT_EQ(Pairs(list), c.expected) << c.name;
    EXPECT_EQ(list.UndoType, 1) << c.name;
    EXPECT_EQ(list.BatchMode, 1) << c.name;
    EXPECT_EQ(list.DateTime, kBatchTime) << c.name;
    EXPECT_EQ(list.FileName, dir / "j.json") << c.name;
    EXPECT_EQ(TUndoList::ReadDateTime(dir / "j.json"), kBatchTime) << c.name;
  }
}

TEST(UndoJournalText, RecoversWhatAKilledBlockDid) {
  // In a block all begins are written before the first operation, so several can be open when the
  // batch dies. Ends are matched by number, not by position: EndLine(1, false) removes only the
  // middle pair and leaves its neighbours unconfirmed.
  const std::string block = BeginLine(0, "/a", "/b") + BeginLine(1, "/c", "/d") + BeginLine(2, "/e", "/f");
  struct Case {
    const char* name;
    std::string body;
    std::vector<Pair> expected;
  } cases[] = {
      {"killed before any end", block, {{"/a", "/b", true}, {"/c", "/d", true}, {"/e", "/f", true}}},
      {"one failure written at once", block + EndLine(1, false), {{"/a", "/b", true}, {"/e", "/f", true}}},
      {"ends of the block with the next one",
       block + EndLine(0, true) + EndLine(1, false) + EndLine(2, true) + BeginLine(3, "/g", "/h"),
       {{"/a", "/b", false}, {"/e", "/f", false}, {"/g", "/h", true}}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "j.json", Header() + c.body);
    TUndoList list;
    list.LoadFromFile(dir / "j.json");
    EXPECT_EQ(Pairs(list), c.expected) << c.name;
  }
}

// The lines a batch writes are read without the JSON parser; every line reads as the parser reads
// it. A blank before a line sends it to the parser, so each journal is read both ways.
TEST(UndoJournalText, EveryLineReadsAsTheParserReadsIt) {
  // Each entry below is a whole journal body and must end with a line break, because the loop that
  // puts blanks before the lines relies on it. The entries are ordinary lines, lines that differ
  // slightly from them, and bytes that JSON or UTF-8 forbids.
  const std::string end0 = EndLine(0, true);
  const std::string lines[] = {
      BeginLine(0, "/a", "/b") + end0,
      BeginLine(0, "/a/\xC3\xA9t\xC3\xA9", "/b/\xE2\x82\xAC") + end0,  // UTF-8 names
      BeginLine(0, "/a/\\\"q", "/b") + end0,                           // escapes
      BeginLine(0, "/a/\\u00e9", "/b") + end0,
      BeginLine(0, "/a/\xC3", "/b") + end0,                   // a name that is no UTF-8
      BeginLine(0, "/a/\xED\xA0\x80", "/b") + end0,           // a surrogate
      BeginLine(0, "/a/\xC0\xAF", "/b") + end0,               // an overlong slash
      BeginLine(0, "/a/\tb", "/b") + end0,                     // a raw control character
      BeginLine(0, "/a/\x7F", "/b") + end0,
      BeginLine(0, "", "/b") + end0,
      BeginLine(0, "/a", "/b") + EndLine(0, false),
      BeginLine(0, "/a", "/b") + R"({"record":"end","n":0,"succeeded":true,"createdfolders":["/b"]})" "\n",
      BeginLine(0, "/a", "/b") + R"({"record":"end","n":0,"succeeded":1})" "\n",
      R"({"record":"begin","n":01,"oldfilename":"/a","newfilename":"/b"})" "\n" + end0,
      std::string(R"({"record":"begin","n":-1,"oldfilename":"/a","newfilename":"/b"})" "\n") + R"({"record":"end","n":-1,"succeeded":true})" "\n",
      std::string(R"({"record":"begin","n":1234567890123456789,"oldfilename":"/a","newfilename":"/b"})" "\n") +
          R"({"record":"end","n":1234567890123456789,"succeeded":true})" "\n",
      R"({"record":"begin","n":0,"oldfilename":"/a","newfilename":"/b","oldfilename":"/c"})" "\n" + end0,
      R"({"record":"begin","n":0,"oldfilename":"/a","newfilename":"/b"}x)" "\n" + end0,
      R"({"record":"begin","n":0,"oldfilename":"/a","newfilename":"/b)" "\n" + end0,
      BeginLine(0, "/a", "/b") + R"({"record":"end","n":0,"succeeded":true})" "\r\n",
  };
  // Everything a load leaves behind. It is filled in even after an error, so the two ways of
  // reading also have to agree on the pairs they had taken by then.
  struct Outcome {
    std::string error;
    std::vector<Pair> pairs;
    std::vector<std::string> folders;
  };
  TempDir dir;
  // Writes the body behind a fresh header and loads it into a new list, so no outcome depends on
  // the one before.
  const auto read = [&](const std::string& body) {
    WriteFile(dir / "j.json", Header() + body);
    Outcome outcome;
    TUndoList list;
    try {
      list.LoadFromFile(dir / "j.json");
    } catch (const Exception& e) {
      // The blank moves the column the parser names.
      outcome.error = std::regex_replace(std::string(e.what()), std::regex("column [0-9]+"), "column");
    }
    outcome.pairs = Pairs(list);
    outcome.folders = list.CreatedFolders;
    return outcome;
  };
  for (const std::string& body : lines) {
    std::string parsed;
    // Copies the body line by line with a blank before each. Without a line break at the end, find
    // would return npos, end + 1 would wrap round to 0, and the loop would start over and never
    // finish.
    for (size_t at = 0; at < body.size();) {
      const size_t end = body.find('\n', at);
      parsed += " " + body.substr(at, end - at + 1);
      at = end + 1;
    }
    const Outcome plain = read(body), slow = read(parsed);
    EXPECT_EQ(plain.error, slow.error) << body;
    EXPECT_EQ(plain.pairs, slow.pairs) << body;
    EXPECT_EQ(plain.folders, slow.folders) << body;
  }
  // The loop only compares the two ways with each other, and both could be wrong alike, for
  // instance by finding nothing. This ties the first entry to a known result.
  EXPECT_EQ(read(lines[0]).pairs, (std::vector<Pair>{{"/a", "/b", false}}));
}

// A file of zero bytes loads without an error, although it has neither header nor type. The list
// still takes the file's name, and undoing it gives no outcomes.
TEST(UndoJournalText, AJournalKilledBeforeItsHeaderHoldsNothingToUndo) {
  TempDir dir;
  WriteFile(dir / "j.json", "");
  TUndoList list;
  list.LoadFromFile(dir / "j.json");
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.FileName, dir / "j.json");
  EXPECT_TRUE(UndoBatch(list).empty());
}

// Only a last line that breaks off is forgiven. Here a complete line follows the damaged one, so a
// kill cannot explain it, and skipping it could hide an operation. The second file has a sound
// form but a type in the wrong case, which is refused as in the complete form.
TEST(UndoJournalText, DamageBeforeTheLastLineIsAnError) {
  TempDir dir;
  WriteFile(dir / "j.json", Header() + BeginLine(0, "/a", "/b") + "{garbage\n" + EndLine(0, true));
  TUndoList list;
  EXPECT_THROW(list.LoadFromFile(dir / "j.json"), EJSONError);
  WriteFile(dir / "j.json", Header("Files"));
  EXPECT_THROW(list.LoadFromFile(dir / "j.json"), Exception);
}

class UndoJournalTest : public testing::Test {
protected:
  TempDir dir;
  TUndoList list;
  // Mode 1 is written as "Move" in the header, and the date decides the name of the journal file.
  void SetUp() override {
    list.DateTime = kBatchTime;
    list.BatchMode = 1;
  }
};

// Follows one journal from the first record to its replacement. Begin has to have written its line
// when it returns, since the operation runs after it and a kill in between must leave a trace.
TEST_F(UndoJournalTest, RecordsEveryOperationAheadOfIt) {
  TUndoJournal journal;
  journal.Open(dir / "undo", list);  // the folder is created
  ASSERT_TRUE(journal.IsOpen());
  EXPECT_EQ(journal.FileName(), dir.Path() + "undo/" + kBatchSeconds + ".json");
  const std::string header = ReadFile(journal.FileName());
  // Cutting at the first line break before parsing also shows that the header is one line and not
  // the indented layout of a saved list.
  const TJSONObject headerObject = ParseJSONObject(header.substr(0, header.find('\n')));
  EXPECT_EQ(Keys(headerObject), (std::vector<std::string>{"type", "datetime", "program", "version", "undotype",
                                                          "batchmode", "journal"}));
  EXPECT_EQ(headerObject["batchmode"], "Move");

  journal.Begin("/a/1", "/b/1");
  journal.End(true);
  journal.Begin("/a/2", "/b/2");
  journal.End(false);
  journal.Begin("/a/3", "/b/3");
  // Killed here: the file on disk is all that is left.
  TUndoList recovered;
  // The journal is still open while the file is loaded, so records kept back in a buffer of the
  // process would be missing here.
  recovered.LoadFromFile(journal.FileName());
  EXPECT_EQ(Pairs(recovered), (std::vector<Pair>{{"/a/1", "/b/1", false}, {"/a/3", "/b/3", true}}));
  EXPECT_EQ(recovered.BatchMode, 1);
  EXPECT_EQ(recovered.DateTime, kBatchTime);
  // Every record is one whole line.
  const std::string text = ReadFile(journal.FileName());
  // One header, three begins and two ends make six lines; the end of the third operation is not
  // written yet.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_EQ(text.back(), '\n');

  // The complete form, as an undo that leaves pairs writes it, replaces the journal under the
  // same name.
  journal.End(true);
  journal.Close();
  list.Add("/a/1", "/b/1");
  list.Add("/a/3", "/b/3");
  // Saving under the journal's name replaces it whole. The failed operation 2 was never added to
  // this list, and the new file has no "journal" member, so it is read as the complete form from
  // now on.
  list.SaveToFile(journal.FileName());
  EXPECT_FALSE(ParseJSONObject(ReadFile(journal.FileName())).contains("journal"));
  TUndoList complete;
  complete.LoadFromFile(journal.FileName());
  EXPECT_EQ(Pairs(complete), (std::vector<Pair>{{"/a/1", "/b/1", false}, {"/a/3", "/b/3", false}}));
  EXPECT_EQ(complete.DateTime, kBatchTime);
}

// The folders an operation made ride with its end record; a failed operation's are not kept.
TEST_F(UndoJournalTest, TheFoldersMadeAreRecordedWithTheEnd) {
  TUndoJournal journal;
  journal.Open(dir / "undo", list);
  journal.Begin("/a/1", "/b/new/1");
  journal.End(true, {"/b/new"});
  journal.Begin("/a/2", "/c/2");
  journal.End(false, {"/c"});
  journal.Begin("/a/3", "/b/new/deep/3");
  journal.End(true, {"/b/new/deep"});
  journal.Close();
  TUndoList recovered;
  recovered.LoadFromFile(journal.FileName());
  // The folders come in the order they were made, an outer one before the one inside it. "/c" is
  // missing because its operation ended with false.
  EXPECT_EQ(recovered.CreatedFolders, (std::vector<std::string>{"/b/new", "/b/new/deep"}));
}

// The name is the second of the batch. If it is taken, a counter goes behind it: the second
// journal gets "2", and the third finds "3" in use by a foreign file and moves on to "4" without
// touching that file.
TEST_F(UndoJournalTest, BatchesOfTheSameSecondGetTheirOwnFiles) {
  TUndoJournal first, second, third;
  first.Open(dir.Path(), list);
  second.Open(dir.Path(), list);
  WriteFile(dir.Path() + kBatchSeconds + "3.json", "someone else's");
  third.Open(dir.Path(), list);
  EXPECT_EQ(first.FileName(), dir.Path() + kBatchSeconds + ".json");
  EXPECT_EQ(second.FileName(), dir.Path() + kBatchSeconds + "2.json");
  EXPECT_EQ(third.FileName(), dir.Path() + kBatchSeconds + "4.json");
  EXPECT_EQ(ReadFile(dir.Path() + kBatchSeconds + "3.json"), "someone else's");
}

TEST_F(UndoJournalTest, OpenFailsWhereNoFileCanBeMade) {
  // A regular file stands where the parent folder should be, so the folder cannot be made by any
  // user. Missing permissions would not have stopped root.
  WriteFile(dir / "file", "");
  TUndoJournal journal;
  EXPECT_THROW(journal.Open(dir / "file/undo", list), EInOutError);
  EXPECT_FALSE(journal.IsOpen());
}

// If part of a record stayed in the file, the next one would continue the same line, and damage
// before the last line makes the whole journal unreadable. The failed write therefore has to be
// taken back completely.
TEST_F(UndoJournalTest, ARecordThatDoesNotFitLeavesNoTornLine) {
  TUndoJournal journal;
  journal.Open(dir.Path(), list);
  journal.Begin("/a/1", "/b/1");
  journal.End(true);
  const auto size = static_cast<unsigned long long>(platform::FileSize(journal.FileName()));
  {
    // Leaves room for ten more bytes, fewer than a begin record needs, so the write can start but
    // not finish. The limit ends with this block, before the journal goes on.
    test::FileSizeLimit limit(size + 10);
    EXPECT_THROW(journal.Begin("/a/2", "/b/2"), EInOutError);
  }
  EXPECT_EQ(static_cast<unsigned long long>(platform::FileSize(journal.FileName())), size);
  // With room again the journal goes on.
  journal.Begin("/a/3", "/b/3");
  journal.End(true);
  journal.Close();
  TUndoList recovered;
  recovered.LoadFromFile(journal.FileName());
  EXPECT_EQ(Pairs(recovered), (std::vector<Pair>{{"/a/1", "/b/1", false}, {"/a/3", "/b/3", false}}));
}

// ---- The job list

class UndoJobListTest : public testing::Test {
protected:
  // The application's own undo folder rather than a TempDir, because Load takes no path. All tests
  // of this class share it and wipe it, so two of them must not run at once on the same folder.
  // The path is used as a prefix and has to end with a slash.
  std::string folder = GetAppPath(apUndoFolder);
  void SetUp() override {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // The date goes into the file's "datetime", not into its time on disk. It must not be 0, since
  // the list would then be saved with the current time.
  std::string WriteUndoFile(const std::string& name, TDateTime dateTime) {
    TUndoList list;
    list.DateTime = dateTime;
    list.SaveToFile(folder + name);
    return folder + name;
  }
  // Cuts each path behind its last slash, so the expected lists hold bare file names in the order
  // of the jobs.
  static std::vector<std::string> Names(const TUndoJobList& jobs) {
    std::vector<std::string> names;
    for (const auto& job : jobs.Jobs) names.push_back(job->FileName.substr(job->FileName.rfind('/') + 1));
    return names;
  }
};

// A job's age comes from the date inside the file, in days: 0.5 is twelve hours and 31 is just
// past the limit. The newest comes first, which puts 2002 behind 300 although its name sorts
// before it; 3002 and 300 have the same date, and there the later batch comes first.
TEST_F(UndoJobListTest, KeepsThirtyDaysNewestFirstAndSkipsWhatItCannotRead) {
  const TDateTime now = Now();
  WriteUndoFile("100.json", now - 31);
  WriteUndoFile("200.json", now - 29);
  WriteUndoFile("300.json", now - 1);
  WriteUndoFile("3002.json", now - 1);                   // a second batch in the same second
  WriteUndoFile("2002.json", now - 28);                  // sorts after 300 by name, yet older
  WriteFile(folder + "400.json", R"({"type":"undo"})");  // no date
  WriteFile(folder + "500.json", "garbage");
  WriteFile(folder + "600.json", Header("files", "Rename", DateTimeToText(now - 0.5)));  // a journal
  std::filesystem::create_directories(folder + "700.json");
  WriteFile(folder + "notes.txt", "");

  TUndoJobList jobs;
  jobs.Load();
  EXPECT_EQ(Names(jobs), (std::vector<std::string>{"600.json", "3002.json", "300.json", "2002.json", "200.json"}));
  EXPECT_EQ(jobs.Jobs.back()->DateTime, TextToDateTime(DateTimeToText(now - 29)));
  // What is too old or undated is deleted from disk while the list loads. What is not JSON, not a
  // file or has another extension is left where it is, and neither appears as a job nor stops the
  // loading.
  EXPECT_FALSE(platform::PathExists(folder + "100.json"));
  EXPECT_FALSE(platform::PathExists(folder + "400.json"));
  EXPECT_EQ(ReadFile(folder + "500.json"), "garbage");
  EXPECT_TRUE(platform::DirectoryExists(folder + "700.json"));
  EXPECT_TRUE(platform::PathExists(folder + "notes.txt"));
}

// The job list opens and reads the head of every file of the folder: a thread that lends its
// calls to a server lends that whole reading, and the list is the same.
TEST_F(UndoJobListTest, TheReadingOfTheJobsGoesThroughTheThreadsServer) {
  const TDateTime now = Now();
  WriteUndoFile("300.json", now - 1);
  WriteUndoFile("200.json", now - 2);
  int served = 0;
  std::set<std::thread::id> readers;
  // The server runs each call on a new thread and joins it before returning, so the caller waits
  // and the set is not touched by two threads at once. The lambda refers to locals of this test.
  const platform::TCallServer before = platform::SetCallServer([&](const std::function<void()>& call) {
    ++served;
    std::thread([&] {
      readers.insert(std::this_thread::get_id());
      call();
    }).join();
  });
  TUndoJobList jobs;
  jobs.Load();
  // The former server goes back before the checks, since the installed one must not be used once
  // the locals it refers to are gone.
  platform::SetCallServer(before);
  // One call for two files shows that the reading is handed over as a whole and not file by file.
  // The next check shows that none of it ran on the calling thread.
  EXPECT_EQ(served, 1);
  EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(Names(jobs), (std::vector<std::string>{"300.json", "200.json"}));
}

// What a batch killed while replacing its journal leaves; only one nobody writes any more goes.
TEST_F(UndoJobListTest, LeftoverTemporariesOfKilledBatchesAreRemoved) {
  // Sets the modification time back by the given seconds, so an old leftover can be made without
  // waiting.
  const auto age = [](const std::string& path, int seconds) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  const std::string killed = folder + "1709802300.json.{0c6d}.tmp";
  const std::string fresh = folder + "1709802301.json.{9a1e}.tmp";
  WriteFile(killed, R"({"type":"undo")");
  // The limit lies somewhere between the 10 and the 120 seconds used here. The foreign text file
  // and the folder ending in .tmp check that age or name alone is not enough for removal.
  age(killed, 120);
  WriteFile(fresh, R"({"type":"undo")");
  age(fresh, 10);
  WriteFile(folder + "elsewhere.txt", "");
  age(folder + "elsewhere.txt", 120);
  std::filesystem::create_directories(folder + "folder.tmp");
  // A batch that is still writing its undo file, however long it has been at it.
  platform::TAtomicFileWriter running(folder + "1709802302.json");
  running.Write("{");
  std::string runningTemp;
  // The writer chooses part of the temporary's name itself, so the test can only find it by the
  // target's name and the dot after it.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().string().starts_with(folder + "1709802302.json.")) runningTemp = entry.path().string();
  ASSERT_FALSE(runningTemp.empty());
  // By its age this file would be removed like the killed one. It has to stay because its writer
  // is still open, and the commit below works only if it did.
  age(runningTemp, 120);

  TUndoJobList jobs;
  jobs.Load();
  EXPECT_FALSE(platform::PathExists(killed));
  EXPECT_TRUE(platform::PathExists(fresh));
  EXPECT_TRUE(platform::PathExists(runningTemp));
  EXPECT_TRUE(platform::PathExists(folder + "elsewhere.txt"));
  EXPECT_TRUE(platform::DirectoryExists(folder + "folder.tmp"));
  running.Write("}");
  running.Commit();
  EXPECT_EQ(ReadFile(folder + "1709802302.json"), "{}");
}

// The folder that SetUp made is removed again, so Load meets a path that does not exist and must
// answer with an empty list, not an exception.
TEST_F(UndoJobListTest, AMissingFolderGivesNoJobs) {
  std::filesystem::remove_all(folder);
  TUndoJobList jobs;
  jobs.Load();
  EXPECT_EQ(jobs.Count(), 0);
}

// ---- Undo on disk

class UndoBatchTest : public testing::Test {
protected:
  // The list stands for one batch. Do carries out its operations and records them, Save gives it a
  // date and a file, and UndoBatch then works on that file through the list's FileName.
  TempDir dir;
  TUndoList list;
  // Runs one operation of a batch and records it as the batch runner does.
  void Do(const std::string& from, const std::string& to) {
    std::vector<std::string> made;
    // The mode must be set before the first call, since it selects the operation. ASSERT_TRUE
    // leaves only this helper, so after a failure the test itself runs on with the pair missing
    // from the list.
    ASSERT_TRUE(FileOperation(list.BatchMode, dir / from, dir / to, &made)) << from << " -> " << to;
    list.Add(dir / from, dir / to);
    list.CreatedFolders.insert(list.CreatedFolders.end(), made.begin(), made.end());
  }
  // Always uses the same fixed date, so a test can check that a rewritten file still has the date
  // of the batch. SaveToFile also stores the path in the list, which is how UndoBatch knows what
  // to rewrite or delete.
  std::string Save() {
    list.DateTime = kBatchTime;
    list.SaveToFile(dir / "undo.json");
    return dir / "undo.json";
  }
  bool Exists(const std::string& name) const { return platform::PathExists(dir / name); }
};

TEST_F(UndoBatchTest, RenameAndMoveIntoAnotherFolderGoBackAndTheFileGoes) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "in/b.txt", "B");
  list.BatchMode = 1;
  Do("a.txt", "renamed.txt");
  Do("in/b.txt", "out/deep/b.txt");  // the target folders are created
  const std::string file = Save();

  // The undo changes the list it is given: reverted pairs leave it, and since none remains here
  // the file is deleted as well.
  const auto outcomes = UndoBatch(list);
  ASSERT_EQ(outcomes.size(), 2u);
  // Reverse order of execution.
  EXPECT_EQ(outcomes[0].OldFileName, dir / "in/b.txt");
  EXPECT_EQ(outcomes[1].NewFileName, dir / "renamed.txt");
  EXPECT_TRUE(outcomes[0].Reverted && outcomes[1].Reverted);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "in/b.txt"), "B");
  EXPECT_FALSE(Exists("renamed.txt") || Exists("out/deep/b.txt"));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(platform::PathExists(file));
}

// A move into dated folders: the folders it made go with the undo, the one that was there before
// stays, and so does one that something else has been put into since.
TEST_F(UndoBatchTest, TheFoldersAMoveMadeGoWhenTheUndoLeavesThemEmpty) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteFile(dir / name, name);
  std::filesystem::create_directories(dir / "sorted/2023-02");  // there before, empty
  list.BatchMode = 1;
  Do("a.txt", "sorted/2023-01/a.txt");
  Do("b.txt", "sorted/2023-02/b.txt");
  Do("c.txt", "sorted/2023-03/deep/c.txt");
  Do("d.txt", "sorted/2023-04/d.txt");
  // "sorted" and "sorted/2023-02" are missing because they were there before. The outer "2023-03"
  // stands before its "deep", so the undo has to go through this list backwards: the outer folder
  // is empty only once the inner one is gone.
  EXPECT_EQ(list.CreatedFolders, (std::vector<std::string>{dir / "sorted/2023-01", dir / "sorted/2023-03",
                                                           dir / "sorted/2023-03/deep", dir / "sorted/2023-04"}));
  WriteFile(dir / "sorted/2023-04/other.txt", "someone else's");
  const std::string file = Save();
  TUndoList loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.CreatedFolders, list.CreatedFolders);

  for (const auto& outcome : UndoBatch(loaded)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_EQ(ReadFile(dir / name), name);
  EXPECT_FALSE(Exists("sorted/2023-01"));
  EXPECT_FALSE(Exists("sorted/2023-03"));
  EXPECT_TRUE(platform::DirectoryExists(dir / "sorted/2023-02"));
  EXPECT_EQ(ReadFile(dir / "sorted/2023-04/other.txt"), "someone else's");
  EXPECT_FALSE(platform::PathExists(file));
}

// A folder still holding a file of the batch stays when only part of it is undone; the undo of
// the rest removes it.
TEST_F(UndoBatchTest, AFolderTheRestOfTheBatchStillUsesGoesWithTheLastUndo) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  list.BatchMode = 1;
  Do("a.txt", "made/x/a.txt");
  Do("b.txt", "made/x/b.txt");
  const std::string file = Save();
  // One flag per pair, in list order: the first goes back and the second stays. The file is
  // rewritten with the remaining pair and with both folders, because made/x still holds b.txt and
  // made still holds x.
  UndoBatch(list, {true, false});
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "made/x/b.txt"), "B");
  TUndoList rest;
  rest.LoadFromFile(file);
  EXPECT_EQ(rest.CreatedFolders, (std::vector<std::string>{dir / "made", dir / "made/x"}));
  for (const auto& outcome : UndoBatch(rest)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
  EXPECT_FALSE(Exists("made"));
}

// Folder names from the file are outside text: only absolute, normal paths of real folders are
// removed, and only empty ones.
TEST_F(UndoBatchTest, OnlyEmptyRealFoldersNamedByAbsolutePathsAreRemoved) {
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "target/inner");
  std::filesystem::create_directory_symlink(dir / "target/inner", dir / "link");
  // Only the first entry may go. The second is relative, the third contains "..", the fourth is a
  // link and the last does not exist. The folder target/inner is real and empty, so only the form
  // of the third path, and the link in the fourth, protect it.
  list.CreatedFolders = {dir / "empty", "relative", dir / "empty/../target/inner", dir / "link", dir / "missing"};
  // The list has neither pairs nor a file; the folders are dealt with all the same.
  UndoBatch(list);
  EXPECT_FALSE(Exists("empty"));
  EXPECT_TRUE(platform::DirectoryExists(dir / "target/inner"));
  EXPECT_TRUE(platform::IsSymlink(dir / "link"));
}

TEST_F(UndoBatchTest, CopyIsDeletedOnlyWhileTheOriginalIsThere) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  list.BatchMode = 2;
  Do("a.txt", "copies/a.txt");
  Do("b.txt", "copies/b.txt");
  // With its original gone, the copy is the last holder of the content. The pair for b.txt
  // therefore fails with "no such file" and stays in the file; as the last pair it is the first
  // outcome.
  ASSERT_TRUE(platform::DeleteFile(dir / "b.txt"));  // the original went meanwhile
  const std::string file = Save();

  const auto outcomes = UndoBatch(list);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[0].Reverted);
  EXPECT_EQ(outcomes[0].ErrorMessage, platform::SysErrorMessage(ENOENT));
  EXPECT_TRUE(outcomes[1].Reverted);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_FALSE(Exists("copies/a.txt"));
  EXPECT_EQ(ReadFile(dir / "copies/b.txt"), "B");  // the only copy left is kept
  TUndoList saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(Pairs(saved), (std::vector<Pair>{{dir / "b.txt", dir / "copies/b.txt", false}}));
}

// The second rename moved the folder in which the first one happened. Only after mother is parent
// again does the path parent/kid exist, so undoing in list order would fail at the first pair.
TEST_F(UndoBatchTest, NestedFolderRenamesComeBackInReverseOrder) {
  std::filesystem::create_directories(dir / "parent/child");
  WriteFile(dir / "parent/child/f.txt", "F");
  list.UndoType = 1;
  Do("parent/child", "parent/kid");
  Do("parent", "mother");
  Save();

  const auto outcomes = UndoBatch(list);
  for (const auto& o : outcomes) EXPECT_TRUE(o.Reverted) << o.NewFileName << ": " << o.ErrorMessage;
  EXPECT_EQ(ReadFile(dir / "parent/child/f.txt"), "F");
  EXPECT_FALSE(Exists("mother") || Exists("parent/kid"));
}

TEST_F(UndoBatchTest, ATakenOldNameIsNotOverwrittenAndThePairStays) {
  WriteFile(dir / "a.txt", "mine");
  WriteFile(dir / "c.txt", "C");
  Do("a.txt", "b.txt");
  Do("c.txt", "d.txt");
  // Someone takes the old name after the batch. The pair fails with "file exists" and both files
  // keep their content, while the other pair still goes back.
  WriteFile(dir / "a.txt", "someone's new a");
  const std::string file = Save();

  const auto outcomes = UndoBatch(list);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].Reverted);
  EXPECT_FALSE(outcomes[1].Reverted);
  EXPECT_EQ(outcomes[1].ErrorMessage, platform::SysErrorMessage(EEXIST));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "someone's new a");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "mine");
  EXPECT_EQ(ReadFile(dir / "c.txt"), "C");
  EXPECT_EQ(Pairs(list), (std::vector<Pair>{{dir / "a.txt", dir / "b.txt", false}}));
  TUndoList saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(Pairs(saved), Pairs(list));
  // The rewritten file must not get the time of the undo, because the job list sorts and discards
  // by this date.
  EXPECT_EQ(saved.DateTime, kBatchTime);  // the batch keeps its age
}

// For an unconfirmed pair the disk decides. A rename counts as done only if the old name is gone
// and the new one is there; if the old name exists, nothing is touched. A copy's target goes if
// its content is the original's or the beginning of it: "da" is a cut-off "data", while "other"
// and "data+more" are not. All cases count as settled, so the pair leaves the list even where
// nothing was done.
TEST_F(UndoBatchTest, UnconfirmedPairsAreCheckedOnDisk) {
  struct Case {
    const char* name;
    int mode;
    std::vector<std::pair<std::string, std::string>> files;  // before undo
    std::vector<std::pair<std::string, std::string>> after;  // expected after undo ("" = absent)
  } cases[] = {
      {"rename done", 0, {{"new", "N"}}, {{"old", "N"}, {"new", ""}}},
      {"rename not done", 0, {{"old", "O"}}, {{"old", "O"}, {"new", ""}}},
      {"rename not done, target someone else's", 0, {{"old", "O"}, {"new", "X"}}, {{"old", "O"}, {"new", "X"}}},
      {"move: both gone", 1, {}, {{"old", ""}, {"new", ""}}},
      {"copy done", 2, {{"old", "data"}, {"new", "data"}}, {{"old", "data"}, {"new", ""}}},
      {"copy cut short", 2, {{"old", "data"}, {"new", "da"}}, {{"old", "data"}, {"new", ""}}},
      {"copy never made", 2, {{"old", "data"}}, {{"old", "data"}, {"new", ""}}},
      {"someone else's file", 2, {{"old", "data"}, {"new", "other"}}, {{"old", "data"}, {"new", "other"}}},
      {"someone else's longer file", 2, {{"old", "data"}, {"new", "data+more"}},
       {{"old", "data"}, {"new", "data+more"}}},
  };
  for (const auto& c : cases) {
    TempDir d;
    for (const auto& [name, bytes] : c.files) WriteFile(d / name, bytes);
    TUndoList unconfirmed;
    unconfirmed.BatchMode = static_cast<uint8_t>(c.mode);
    // The list has no date and no file, so by age no target counts as older than the batch; the
    // content alone decides.
    unconfirmed.Add(d / "old", d / "new");
    unconfirmed.GetItem(0).Unconfirmed = true;
    const auto outcomes = UndoBatch(unconfirmed);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].Reverted) << c.name << ": " << outcomes[0].ErrorMessage;
    EXPECT_EQ(unconfirmed.GetCount(), 0) << c.name;
    for (const auto& [name, bytes] : c.after) {
      if (bytes.empty())
        EXPECT_FALSE(platform::PathExists(d / name)) << c.name << ": " << name;
      else
        EXPECT_EQ(ReadFile(d / name), bytes) << c.name << ": " << name;
    }
  }
}

TEST_F(UndoBatchTest, AnUnconfirmedCopyTargetOlderThanTheBatchIsNotOurs) {
  // An empty file is a prefix of every original; only its age tells it was there before.
  for (const bool madeBefore : {true, false}) {
    TempDir d;
    WriteFile(d / "old", "data");
    WriteFile(d / "new", "");
    TUndoList unconfirmed;
    unconfirmed.BatchMode = 2;
    // The file is made now and the batch is dated a minute later or earlier. Dated later, the file
    // is older than the batch and stays; dated earlier, the batch can have made it, and it goes.
    // PathExists therefore equals madeBefore.
    unconfirmed.DateTime = Now() + (madeBefore ? 60.0 : -60.0) / 86400.0;
    unconfirmed.Add(d / "old", d / "new");
    unconfirmed.GetItem(0).Unconfirmed = true;
    UndoBatch(unconfirmed);
    EXPECT_EQ(platform::PathExists(d / "new"), madeBefore);
  }
}

// Without the original there is nothing to compare the target with, so it cannot be told from a
// foreign file. The pair fails, keeps its unconfirmed mark and stays in the file.
TEST_F(UndoBatchTest, UnconfirmedCopyWithoutItsOriginalStays) {
  WriteFile(dir / "new", "data");
  list.BatchMode = 2;
  list.Add(dir / "old", dir / "new");
  list.GetItem(0).Unconfirmed = true;
  const std::string file = Save();
  const auto outcomes = UndoBatch(list);
  EXPECT_FALSE(outcomes[0].Reverted);
  EXPECT_EQ(ReadFile(dir / "new"), "data");
  TUndoList saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(Pairs(saved), (std::vector<Pair>{{dir / "old", dir / "new", true}}));
}

TEST_F(UndoBatchTest, AKillInTheMiddleOfABlockIsUndoneWithoutTouchingWhatIsNotOurs) {
  for (const char* name : {"a", "c", "e", "g"}) WriteFile(dir / name, name);
  list.DateTime = kBatchTime;
  TUndoJournal journal;
  journal.Open(dir / "undo", list);
  std::vector<std::pair<std::string, std::string>> pairs = {{dir / "a", dir / "b"}, {dir / "c", dir / "d"},
                                                            {dir / "e", dir / "f"}, {dir / "g", dir / "h"}};
  // The block holds pointers to the old names, so they must point into pairs, which is complete by
  // now and does not change any more. The loop binds by reference for this reason; pointers to
  // copies would dangle.
  std::vector<std::pair<const std::string*, std::string>> block;
  for (const auto& [from, to] : pairs) block.emplace_back(&from, to);
  // Writes the begins of all four pairs before the first operation runs, so the file names also
  // those that never get their turn.
  journal.BeginBlock(block);
  ASSERT_TRUE(FileOperation(0, dir / "a", dir / "b"));
  journal.End(true);
  ASSERT_TRUE(FileOperation(0, dir / "c", dir / "d"));
  journal.End(true);
  // Killed before e -> f ran and before the block's ends were written; meanwhile someone made "h".
  WriteFile(dir / "h", "not ours");

  TUndoList recovered;
  recovered.LoadFromFile(journal.FileName());
  ASSERT_EQ(recovered.GetCount(), 4);
  // Each pair counts as reverted, though for different reasons: the first two are renamed back,
  // while the last two still have their old names and are left alone. For g that also protects the
  // foreign file under the new name.
  for (const TUndoOutcome& outcome : UndoBatch(recovered)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  for (const char* name : {"a", "c", "e", "g"}) EXPECT_EQ(ReadFile(dir / name), name);
  EXPECT_EQ(ReadFile(dir / "h"), "not ours");
  EXPECT_FALSE(Exists("b"));
  EXPECT_FALSE(Exists("d"));
  EXPECT_FALSE(Exists("f"));
}

TEST_F(UndoBatchTest, AJournalOfAKilledBatchIsUndone) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  list.DateTime = kBatchTime;
  TUndoJournal journal;
  journal.Open(dir / "undo", list);
  journal.Begin(dir / "a.txt", dir / "a2.txt");
  ASSERT_TRUE(FileOperation(0, dir / "a.txt", dir / "a2.txt"));
  journal.End(true);
  journal.Begin(dir / "b.txt", dir / "b2.txt");
  ASSERT_TRUE(FileOperation(0, dir / "b.txt", dir / "b2.txt"));
  WriteFile(dir / "b.txt", "someone's new b");  // killed before the end was written; the name is taken again

  TUndoList recovered;
  recovered.LoadFromFile(journal.FileName());
  // Since b.txt exists again, the open second pair looks just like a rename that never ran. It is
  // settled without touching either file, so "B" stays under b2.txt, and with no pair left the
  // journal is deleted.
  const auto outcomes = UndoBatch(recovered);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].Reverted);  // nothing provably ours: left alone
  EXPECT_TRUE(outcomes[1].Reverted);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "someone's new b");
  EXPECT_EQ(ReadFile(dir / "b2.txt"), "B");
  EXPECT_FALSE(platform::PathExists(journal.FileName()));
}

TEST_F(UndoBatchTest, OnlyTheChosenPairsAreRevertedAndTheOthersStayInTheFile) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  WriteFile(dir / "c.txt", "C");
  Do("b.txt", "c2.txt");
  Do("a.txt", "b.txt");  // a chain: b.txt must go back to a.txt before c2.txt can be b.txt again
  Do("c.txt", "d.txt");
  const std::string file = Save();

  // The pairs run b to c2 and then a to b. Backwards, b becomes a first, which frees the name b
  // for c2. Index is the position in the list before the undo, hence 1 and then 0, and the
  // unchosen pair gives no outcome.
  const auto outcomes = UndoBatch(list, {true, true, false});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].Index, 1);
  EXPECT_EQ(outcomes[1].Index, 0);
  for (const auto& o : outcomes) EXPECT_TRUE(o.Reverted) << o.NewFileName << ": " << o.ErrorMessage;
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
  EXPECT_EQ(ReadFile(dir / "d.txt"), "C");
  TUndoList saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(Pairs(saved), (std::vector<Pair>{{dir / "c.txt", dir / "d.txt", false}}));
}

// A stop between two pairs (the window's Cancel) leaves what was undone undone and the rest in
// the list and its file; the file is written with the window keeping its turns.
TEST_F(UndoBatchTest, AStopBetweenPairsKeepsTheRestInTheFile) {
  constexpr int kPairs = 6;
  for (int i = 0; i < kPairs; ++i) {
    WriteFile(dir / ("f" + std::to_string(i)), std::to_string(i));
    Do("f" + std::to_string(i), "g" + std::to_string(i));
  }
  const std::string file = Save();
  int turns = 0;
  bool afterStop = false;
  int turnsAfterStop = 0;
  std::vector<TUndoOutcome> outcomes;
  {
    // Every pair gets a turn; the third one says stop.
    TWorkTurn turn(
        [&](uint64_t calls) {
          // The third turn sets afterStop only after it has been counted, so turnsAfterStop holds
          // just the turns that follow the stop. The answer stays false from then on.
          ++turns;
          if (afterStop) ++turnsAfterStop;
          if (calls == 3) afterStop = true;
          return calls < 3;
        },
        std::chrono::nanoseconds(0));
    // With an interval of zero there is a turn before each pair: the first two let pairs 5 and 4
    // go back, and the third stops before pair 3. The object must still be in force here, as the
    // undo finds it without being given it.
    outcomes = UndoBatch(list);
  }
  // The last two pairs came back before the stop.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].Index, kPairs - 1);
  EXPECT_EQ(outcomes[1].Index, kPairs - 2);
  for (int i = 0; i < kPairs; ++i) {
    const bool undone = i >= kPairs - 2;
    EXPECT_EQ(Exists("f" + std::to_string(i)), undone) << i;
    EXPECT_EQ(Exists("g" + std::to_string(i)), !undone) << i;
  }
  TUndoList saved;
  saved.LoadFromFile(file);
  std::vector<Pair> rest;
  for (int i = 0; i < kPairs - 2; ++i) rest.push_back({dir / ("f" + std::to_string(i)), dir / ("g" + std::to_string(i)), false});
  // The file is complete although every turn during its writing answered false: the stop ends the
  // undoing, but must not cut off the saving of what is left.
  EXPECT_EQ(Pairs(saved), rest);
  EXPECT_EQ(Pairs(list), rest);
  // Writing the rest back still served the window.
  EXPECT_GT(turnsAfterStop, 0);
  EXPECT_GE(turns, 3);
}

TEST_F(UndoBatchTest, WritingALargeListServesTheWindow) {
  for (int i = 0; i < 2000; ++i) list.Add("/a/" + std::to_string(i), "/b/" + std::to_string(i));
  uint64_t turns = 0;
  {
    // The comma expression counts the turn and answers true, so the writing is never asked to
    // stop.
    TWorkTurn turn([&](uint64_t) { return ++turns, true; }, std::chrono::nanoseconds(0));
    Save();
  }
  // In whole numbers 2000 / 256 is 7: the writer has to offer a turn at least about once every 256
  // pairs.
  EXPECT_GE(turns, 2000u / 256);
  TUndoList saved;
  saved.LoadFromFile(dir / "undo.json");
  EXPECT_EQ(saved.GetCount(), 2000);
}

// Undo files are outside text: a name that is not an absolute, normal path, or that holds a NUL
// byte (which the system would read as the end of a shorter name), fails its own pair with a
// message, touches nothing, and the other pairs go back.
TEST_F(UndoBatchTest, PairsWithRelativeOddOrNulNamesFailAndTheRestIsUndone) {
  const std::string work = dir / "work";
  std::filesystem::create_directories(work);
  WriteFile(work + "/a2", "in the working folder");
  WriteFile(dir / "report", "a shorter name");
  WriteFile(dir / "sub/b-new", "B");
  WriteFile(dir / "c-new", "C");
  WriteFile(dir / "d-new", "D");
  const std::string path = dir.Path();
  const std::string json = R"({"type":"undo","datetime":"2024-03-07 09:05:00","undotype":"files","batchmode":"Rename",)"
                           R"("files":[)"
                           R"({"oldfilename":")" + path + R"(c-old","newfilename":")" + path + R"(c-new"},)"
                           R"({"oldfilename":"../rel-escaped","newfilename":"a2"},)"
                           R"({"oldfilename":")" + path + R"(sub/../b-old","newfilename":")" + path + R"(sub/b-new"},)"
                           R"({"oldfilename":")" + path + R"(original.txt","newfilename":")" + path + R"(report\u0000-draft.txt"},)"
                           R"({"oldfilename":")" + path + R"(stray\u0000folder/d-old","newfilename":")" + path + R"(d-new"},)"
                           R"({"oldfilename":")" + path + R"(e-old","newfilename":")" + path + R"(.//e-new"})"
                           R"(]})";
  WriteFile(dir / "undo.json", json);
  TUndoList loaded;
  loaded.LoadFromFile(dir / "undo.json");
  // All six load: the form of the names is checked only when they are undone, so one bad pair does
  // not make the rest unreachable.
  ASSERT_EQ(loaded.GetCount(), 6);

  std::vector<TUndoOutcome> outcomes;
  {
    // From this folder the relative pair would hit real files: a2 exists here, and ../rel-escaped
    // would land next to it in the test's folder. It therefore fails because of its form and not
    // because nothing is there.
    test::CwdScope here(work);
    outcomes = UndoBatch(loaded);
  }

  ASSERT_EQ(outcomes.size(), 6u);
  // In the order of the outcomes, that is from pair 5 down to pair 0, each entry is the beginning
  // of the message. The empty text stands for success.
  const char* expected[] = {"The path holds an empty", "The name holds a NUL byte: " , "The name holds a NUL byte: ",
                            "The path holds an empty", "Not an absolute path: ", ""};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(outcomes[i].Index);
    EXPECT_EQ(outcomes[i].Index, static_cast<int32_t>(5 - i));
    EXPECT_EQ(outcomes[i].Reverted, expected[i][0] == '\0');
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the empty prefix fits any message. The next check makes sure that the NUL byte itself was
    // not copied into the text.
    EXPECT_EQ(outcomes[i].ErrorMessage.rfind(expected[i], 0), 0u) << outcomes[i].ErrorMessage;
    EXPECT_EQ(outcomes[i].ErrorMessage.find('\0'), std::string::npos);
  }
  EXPECT_EQ(ReadFile(dir / "c-old"), "C");
  EXPECT_EQ(ReadFile(work + "/a2"), "in the working folder");
  EXPECT_FALSE(Exists("rel-escaped"));
  EXPECT_EQ(ReadFile(dir / "sub/b-new"), "B");
  EXPECT_FALSE(Exists("b-old"));
  // This is the name that would remain if the system cut the new name of pair 3 at its NUL. The
  // file must be neither moved nor changed.
  EXPECT_EQ(ReadFile(dir / "report"), "a shorter name");
  EXPECT_FALSE(Exists("original.txt"));
  EXPECT_EQ(ReadFile(dir / "d-new"), "D");
  EXPECT_FALSE(Exists("stray"));
  // The failed pairs stay in the file for another try.
  TUndoList rest;
  rest.LoadFromFile(dir / "undo.json");
  EXPECT_EQ(rest.GetCount(), 5);
}

// The content of the trashed file that came from path ("" when no trash holds it): the user's
// Trash, or the one at the top of the file system (where the desktop's rules send it).
std::string TrashedContent(const std::string& path) {
  // Every trash has two folders: info with one description per entry, and files with the content
  // under the same name. Looking through info finds the entry even if the trash had to store it
  // under another name.
  for (const std::string& trash :
       {platform::UserDataHome() + "Trash/", "/.Trash-" + std::to_string(::getuid()) + "/", std::string("/.Trash/")}) {
    // With the error code, a trash folder that does not exist gives a loop without entries and not
    // an exception, so the search goes on with the next one.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(trash + "info", ec)) {
      const std::string info = ReadFile(entry.path().string());
      // The line breaks on both sides demand the whole line, so a longer path that merely begins
      // alike does not match. The path is compared as plain text, which works only for names that
      // the trash writes without percent escapes.
      if (info.find("\nPath=" + path + "\n") == std::string::npos) continue;
      // stem takes off just the last extension: edited.txt.trashinfo becomes edited.txt, the name
      // of the content.
      return ReadFile(trash + "files/" + entry.path().stem().string());
    }
  }
  return "";
}

// Where no trash takes a copy, it stays, and the pair fails with a message and stays in the file.
TEST_F(UndoBatchTest, ACopyNoTrashTakesStaysAndItsPairFails) {
  std::filesystem::create_directories(platform::GetEnv("HOME"));
  WriteFile(dir / "share", "a file where the data folder should be");
  // The data folder now points at a regular file, so no Trash folder can be made in it. The
  // variable is set back when the scope ends.
  test::EnvScope dataHome("XDG_DATA_HOME", dir / "share");
  WriteFile(dir / "a.txt", "A");
  list.BatchMode = 2;
  Do("a.txt", "copy.txt");
  const std::string file = Save();
  std::filesystem::create_directories(dir / "copies-stay");
  std::vector<TUndoOutcome> outcomes;
  {
    // The working folder is an empty one of its own, so the later check would notice a trash
    // created by mistake relative to it.
    test::CwdScope here(dir / "copies-stay");
    outcomes = UndoBatch(list);
  }
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].Reverted);
  EXPECT_NE(outcomes[0].ErrorMessage.find("Trash"), std::string::npos) << outcomes[0].ErrorMessage;
  EXPECT_EQ(ReadFile(dir / "copy.txt"), "A");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "copies-stay"));
  TUndoList saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(saved.GetCount(), 1);
}

// This copy is confirmed, so its content is not compared with the original: it is undone although
// it was edited since. That it can be found in the trash is what keeps the edits from being lost.
TEST_F(UndoBatchTest, CopiesGoToTheTrash) {
  WriteFile(dir / "a.txt", "A");
  list.BatchMode = 2;
  Do("a.txt", "copies/edited.txt");
  WriteFile(dir / "copies/edited.txt", "edited since the batch");
  Save();

  for (const auto& o : UndoBatch(list)) EXPECT_TRUE(o.Reverted) << o.NewFileName << ": " << o.ErrorMessage;
  EXPECT_FALSE(Exists("copies/edited.txt"));
  EXPECT_EQ(TrashedContent(dir / "copies/edited.txt"), "edited since the batch");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
}

}  // namespace
}  // namespace zelv
