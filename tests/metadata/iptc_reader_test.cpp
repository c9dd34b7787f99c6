/*
 * Feeds TIptc hand-built blocks of datasets and compares the values it stores. The builder calls
 * name a record, a dataset number and the data; IptcResource wraps such a run in a resource
 * header, and Load passes the bytes through LoadFromStream. Where Values.Count() is checked as
 * well, an unexpected extra value fails the test just as a missing one does. The last test reads
 * its block from a fixture file.
 */
#include "metadata/iptc_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/streams.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

// The stream dies when this returns, so the reader must hold its values itself by then. An error
// from LoadFromStream passes through to the caller, which the test of damaged blocks relies on.
std::unique_ptr<TIptc> Load(const std::string& bytes) {
  auto iptc = std::make_unique<TIptc>();
  TMemoryStream stream(bytes);
  iptc->LoadFromStream(stream);
  return iptc;
}

TEST(IptcReader, DatasetsBecomeValuesInReadableForm) {
  // Numbers come in two widths: 2:0 and 3:20 hold 16 bits, 3:55 a single byte. The trailing space
  // of "Jane Doe " is not expected back.
  const std::string block = Dataset(2, 0, Be16(4)) + Dataset(2, 25, "a") + Dataset(2, 25, "b") +
                            Dataset(2, 25, "c") + Dataset(2, 55, "20210304") + Dataset(2, 60, "101112+0100") +
                            Dataset(2, 35, "101112") + Dataset(2, 75, "p") + Dataset(2, 131, "L") +
                            Dataset(2, 80, "Jane Doe ") + Dataset(2, 90, "Berlin") + Dataset(3, 20, Be16(4000)) +
                            Dataset(3, 55, Bytes({7}));
  const auto iptc = Load(block);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"ApplicationRecordVersion", "4"},
      {"Keywords", "a, b, c"},
      {"DateCreated", "2021-03-04"},
      {"TimeCreated", "10:11:12+01:00"},
      {"ReleaseTime", "101112"},  // only the 11-character form is reformatted
      {"ObjectCycle", "evening"},
      {"ImageOrientation", "Landscape"},
      {"by-line", "Jane Doe"},
      {"City", "Berlin"},
      {"ImageWidth", "4000"},
      {"SupplementalType", "7"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(iptc->GetValue(name), value) << name;
  // The 13 datasets give 11 values, because the three of 2:25 are joined into one "a, b, c".
  EXPECT_EQ(iptc->Values.Count(), expected.size());
}

TEST(IptcReader, ResourceHeaderInFrontOfTheDatasetsIsPassedOver) {
  const std::string datasets = Dataset(2, 5, "Title") + Dataset(2, 25, "x");
  const auto bare = Load(datasets);
  const auto wrapped = Load(IptcResource(datasets));
  EXPECT_EQ(wrapped->GetValue("ObjectName"), "Title");
  // Compares everything stored, so the header may neither add a value nor change one.
  EXPECT_EQ(wrapped->Values.Items(), bare->Values.Items());

  // A block whose first resource is another one: its bytes stand where a dataset should.
  const auto other = Load(IptcResource(std::string(20, 'z'), 0x03ED) + IptcResource(datasets));
  // The second resource holds good datasets, yet none is read: the reader does not search ahead
  // for them.
  EXPECT_EQ(other->Values.Count(), 0u);
}

TEST(IptcReader, SkippedDatasetsLeaveTheFollowingOnesReadable) {
  // The caption is dropped for its 300 bytes; the short captions in the next test are kept. Each
  // skipped dataset must still be passed over by its full size, or "Paris" would be looked for at
  // the wrong place.
  const auto iptc = Load(Dataset(2, 120, std::string(300, 'c')) + Dataset(1, 90, "\x1B%G") +
                         Dataset(2, 199, "unnamed") + Dataset(2, 90, "Paris"));
  EXPECT_EQ(iptc->GetValue("Caption-Abstract"), "");
  EXPECT_EQ(iptc->GetValue("City"), "Paris");
  EXPECT_EQ(iptc->Values.Count(), 1u);
}

TEST(IptcReader, TextIsReadAsUsAscii) {
  // Neither a UTF-8 caption nor one in an 8-bit code page keeps its accented letter.
  const auto utf8 = Load(Dataset(2, 120, "Caf\xC3\xA9"));
  const auto latin1 = Load(Dataset(2, 120, "Caf\xE9"));
  EXPECT_EQ(utf8->GetValue("Caption-Abstract"), "Caf??");
  EXPECT_EQ(latin1->GetValue("Caption-Abstract"), "Caf?");
}

TEST(IptcReader, RepeatedDatasetsAddToValuesOfAnEarlierBlock) {
  TIptc iptc;
  TMemoryStream first(Dataset(2, 25, "one"));
  iptc.LoadFromStream(first);
  TMemoryStream second(Dataset(2, 25, "two") + Dataset(2, 25, "three"));
  // Loading again into the same reader must not clear it first; a reset would leave "two, three".
  iptc.LoadFromStream(second);
  EXPECT_EQ(iptc.GetValue("Keywords"), "one, two, three");
}

TEST(IptcReader, DamagedBlocksEndTheReadingQuietly) {
  const std::string city = Dataset(2, 90, "Rome");
  struct TCase {
    const char* name;
    std::string block;
    std::vector<std::pair<const char*, const char*>> values;
  };
  // A size with its high bit set is extended: 0x80 0x04 says that the real size follows in 4
  // bytes, here 0xFFFFFFF0. Such a dataset is dropped when it runs past the block, whereas a plain
  // size of 200 with 3 bytes left still gives "Ita".
  const std::vector<TCase> cases = {
      {"empty block", "", {}},
      {"resource header only", IptcResource(""), {}},
      {"stray byte ends it", city + "x" + Dataset(2, 95, "Lazio"), {{"City", "Rome"}}},
      {"extended size beyond the block", city + Bytes({0x1C, 2, 101, 0x80, 4}) + Be32(0xFFFFFFF0) + "Italy",
       {{"City", "Rome"}}},
      {"extended size with its bytes missing", city + Bytes({0x1C, 2, 101, 0x80, 4, 0}), {{"City", "Rome"}}},
      {"text cut short keeps the bytes there", city + Bytes({0x1C, 2, 101}) + Be16(200) + "Ita",
       {{"City", "Rome"}, {"Country-PrimaryLocationName", "Ita"}}},
      {"number too short for its size", Dataset(2, 0, Bytes({4})) + city, {{"City", "Rome"}}},
      {"number of size 0", Dataset(3, 20, "") + city, {{"City", "Rome"}}},
      {"number cut short", city + Bytes({0x1C, 3, 20}) + Be16(2) + Bytes({0x10}), {{"City", "Rome"}}},
      {"binary dataset longer than its number", Dataset(3, 55, Bytes({9, 9, 9})) + city,
       {{"SupplementalType", "9"}, {"City", "Rome"}}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TIptc> iptc;
    // The assignment happens inside the macro. After an exception iptc would still be null, so
    // this must end the test before the lines below use it.
    ASSERT_NO_THROW(iptc = Load(c.block)) << c.name;
    for (const auto& [name, value] : c.values) EXPECT_EQ(iptc->GetValue(name), value) << c.name;
    EXPECT_EQ(iptc->Values.Count(), c.values.size()) << c.name;
  }
}

TEST(IptcReader, BlockFromTheFixtures) {
  // No count is checked here, so the fixture may hold datasets that are not listed.
  TIptc iptc;
  TFileStream stream(FixturePath("iptc/keywords.iptc"));
  iptc.LoadFromStream(stream);
  EXPECT_EQ(iptc.GetValue("Keywords"), "red, blue");
  EXPECT_EQ(iptc.GetValue("City"), "Oslo");
  EXPECT_EQ(iptc.GetValue("DateCreated"), "2021-03-04");
  EXPECT_EQ(iptc.GetValue("TimeCreated"), "10:11:12+01:00");
}

}  // namespace
}  // namespace zelv
