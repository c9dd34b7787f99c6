#include "metadata/base/meta_key_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_data.h"

namespace zelv {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr TMetaFileTypes kImage = MetaFileTypeBit(mftImage);
constexpr TMetaFileTypes kAudio = MetaFileTypeBit(mftAudio);
constexpr TMetaFileTypes kExifTool = MetaFileTypeBit(mftExifTool);

// Each test starts from an empty registry under caps of its own, and leaves the registry empty
// under the program's caps.
class MetaKeyRegistryCaps : public testing::Test {
protected:
  void SetUp() override {
    ClearMetaKeyRegistry();
    saved_ = MetaKeyLimits();
  }
  void TearDown() override {
    SetMetaKeyLimits(saved_);
    ClearMetaKeyRegistry();
  }

  // Reads one "file": a reader of its own that stores count values under names made of prefix,
  // the number and padding up to length characters.
  static std::unique_ptr<TMetaData> ReadFile(const std::string& prefix, size_t count, size_t length = 0,
                                             TMetaFileTypes types = kImage) {
    auto reader = std::make_unique<TMetaData>();
    reader->SetFileTypes(types);
    const TMetaFileRead read;
    for (size_t i = 0; i < count; ++i) reader->AddValue(Name(prefix, i, length), "v" + std::to_string(i));
    return reader;
  }
  static std::string Name(const std::string& prefix, size_t i, size_t length) {
    std::string name = prefix + std::to_string(i);
    if (name.size() < length) name.append(length - name.size(), 'X');
    return name;
  }

private:
  TMetaKeyLimits saved_;
};

TEST_F(MetaKeyRegistryCaps, ManyFilesOfManyNamesStayWithinTheCapsAndKeepTheirOwnValues) {
  const size_t kCost = MetaKeyCost(std::string(400, 'x'), std::string(400, 'X'));  // a name of 400 characters
  struct Case {
    const char* what;
    TMetaKeyLimits limits;
    size_t files, names, length;
    size_t kept;  // names the registry holds afterwards
  };
  const Case cases[] = {
      {"names from one file", {5, 1 << 20, 1000, 1 << 20}, 4, 20, 0, 4 * 5},
      {"names in all", {1000, 1 << 20, 30, 1 << 20}, 10, 10, 0, 30},
      {"bytes from one file", {1000, 2 * kCost, 1000, 1 << 20}, 4, 20, 400, 4 * 2},
      {"bytes in all", {1000, 1 << 20, 1000, 5 * kCost + 10}, 4, 20, 400, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMetaKeyRegistry();
    SetMetaKeyLimits(c.limits);
    std::vector<std::unique_ptr<TMetaData>> readers;
    for (size_t f = 0; f < c.files; ++f) {
      const size_t before = MetaKeyRegistry().size();
      readers.push_back(ReadFile("Cap" + std::to_string(f) + "Name", c.names, c.length));
      EXPECT_LE(MetaKeyRegistry().size() - before, c.limits.FileKeys);
    }
    EXPECT_EQ(MetaKeyRegistry().size(), c.kept);
    EXPECT_EQ(TMetaDataDictionary::GetAllKeyNames().size(), c.kept);
    // What the registry keeps is counted by what it holds, and stays within the cap.
    size_t bytes = 0;
    for (const auto& [key, entry] : MetaKeyRegistry()) bytes += MetaKeyCost(key, entry.Name);
    EXPECT_EQ(MetaKeyRegistryBytes(), bytes);
    EXPECT_LE(bytes, c.limits.Bytes);
    // Each file still has every one of its values, under its own spelling.
    for (size_t f = 0; f < c.files; ++f) {
      const TMetaData& reader = *readers[f];
      EXPECT_EQ(reader.Values.Count(), c.names);
      const std::string last = Name("Cap" + std::to_string(f) + "Name", c.names - 1, c.length);
      EXPECT_EQ(reader.GetValue(last), "v" + std::to_string(c.names - 1));
      const std::vector<std::string> list = reader.Values.GetNameValueList();
      ASSERT_EQ(list.size(), c.names);
      EXPECT_THAT(list, testing::Contains(last + "=v" + std::to_string(c.names - 1)));
    }
  }
}

TEST_F(MetaKeyRegistryCaps, NamesRegisteredOutsideAFilesReadingAnswerToTheWholeCapsOnly) {
  SetMetaKeyLimits({2, 1 << 20, 20, 1 << 20});
  TMetaDataDictionary values;
  for (int i = 0; i < 8; ++i) values.AddValue("Loose" + std::to_string(i), "x");
  EXPECT_EQ(MetaKeyRegistry().size(), 8u);
  {
    const TMetaFileRead outer;
    values.AddValue("OuterA", "x");
    {
      // A reading opened inside another is another file's, with a share of its own.
      const TMetaFileRead inner;
      for (const char* name : {"InnerA", "InnerB", "InnerC"}) values.AddValue(name, "x");
    }
    values.AddValue("OuterB", "x");
    values.AddValue("OuterC", "x");
  }
  for (const char* key : {"innera", "innerb", "outera", "outerb"}) EXPECT_EQ(MetaKeyRegistry().count(key), 1u) << key;
  EXPECT_EQ(MetaKeyRegistry().size(), 12u);
  EXPECT_EQ(values.Count(), 14u);
  EXPECT_EQ(values.NameOf("innerc"), "InnerC");
}

TEST_F(MetaKeyRegistryCaps, AKnownNameGainsFileTypesWhenTheRegistryIsFull) {
  SetMetaKeyLimits({1000, 1 << 20, 1, 1 << 20});
  TMetaDataDictionary image;
  image.FileTypes = kImage;
  image.AddValue("Shared", "1");
  TMetaDataDictionary audio;
  audio.FileTypes = kAudio;
  audio.AddValue("shared", "2");
  audio.AddValue("AudioOnly", "3");
  EXPECT_EQ(MetaKeyRegistry().at("shared").FileTypes, kImage | kAudio);
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftAudio), ElementsAre("Shared"));
  EXPECT_THAT(audio.GetNameValueList(), ElementsAre("AudioOnly=3", "Shared=2"));
  EXPECT_EQ(audio.NameOf("audioonly"), "AudioOnly");
}

TEST_F(MetaKeyRegistryCaps, ListsAreReadWithoutBeingPutTogetherAgain) {
  for (int p = 0; p < 7; ++p) ReadFile("List" + std::to_string(p) + "Name", 3);
  const TMetaKeyNames first = TMetaDataDictionary::GetAllKeyNames();
  const uint64_t builds = MetaKeyListBuilds();
  for (int i = 0; i < 100; ++i) {
    const TMetaKeyNames again = TMetaDataDictionary::GetAllKeyNames();
    ASSERT_TRUE(again.SameSnapshot(first));
  }
  // Names already known change nothing.
  ReadFile("List3Name", 3);
  EXPECT_TRUE(TMetaDataDictionary::GetAllKeyNames().SameSnapshot(first));
  EXPECT_EQ(MetaKeyListBuilds(), builds);

  // A new name joins in its place; the snapshot read before stays as it was.
  ReadFile("list0namf", 1);
  const TMetaKeyNames next = TMetaDataDictionary::GetAllKeyNames();
  EXPECT_FALSE(next.SameSnapshot(first));
  EXPECT_EQ(MetaKeyListBuilds(), builds + 1);
  EXPECT_EQ(first.size(), 7u * 3);
  EXPECT_EQ(next.size(), 7u * 3 + 1);
  std::vector<std::string> expected;
  for (int p = 0; p < 7; ++p) {
    for (int i = 0; i < 3; ++i) expected.push_back("List" + std::to_string(p) + "Name" + std::to_string(i));
    if (p == 0) expected.push_back("list0namf0");
  }
  EXPECT_THAT(next, ElementsAreArray(expected));
}

TEST_F(MetaKeyRegistryCaps, ListsFollowTheFileTypesOfTheirNames) {
  TMetaDataDictionary exifTool;
  exifTool.FileTypes = kExifTool;
  exifTool.AddValue("Zeta", "x");
  exifTool.AddValue("Alpha", "x");
  TMetaDataDictionary untyped;
  untyped.AddValue("Beta", "x");
  EXPECT_THAT(TMetaDataDictionary::GetAllKeyNames(), ElementsAre("Beta"));
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftExifTool), ElementsAre("Alpha", "Zeta"));
  // Seen in an image: the name joins the general list and the image list.
  TMetaDataDictionary image;
  image.FileTypes = kImage;
  image.AddValue("zeta", "y");
  EXPECT_THAT(TMetaDataDictionary::GetAllKeyNames(), ElementsAre("Beta", "Zeta"));
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftImage), ElementsAre("Zeta"));
  // A name without types seen in ExifTool output alone is seen only there: it leaves the list.
  exifTool.AddValue("Beta", "x");
  EXPECT_THAT(TMetaDataDictionary::GetAllKeyNames(), ElementsAre("Zeta"));
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftExifTool), ElementsAre("Alpha", "Beta", "Zeta"));
  EXPECT_TRUE(TMetaDataDictionary::GetKeyNamesOfType(mftVideo).empty());
}

}  // namespace
}  // namespace zelv
