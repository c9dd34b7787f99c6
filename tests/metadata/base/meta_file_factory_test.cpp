/*
 * Checks how the reader factory turns a file name into a reader class, a set of file types and a
 * readable type name. The main test walks a hand-written table and asks the factory about each
 * extension in it. The fixture first registers a probe reader under the class names in that table,
 * so a test can see which class was picked from the probe it gets back. Registrations and the
 * description provider are static state shared by the whole test program, so whatever a test
 * installs has to be removed again before the next one runs.
 */
#include "metadata/base/meta_file_factory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace zelv {
namespace {

// File types form a bit set, so values combine with the | operator, as for .mp4, which is both
// video and audio. The tests compare whole sets, so a surplus bit fails as surely as a missing
// one.
constexpr TMetaFileTypes kUnknown = MetaFileTypeBit(mftUnknown);
constexpr TMetaFileTypes kOther = MetaFileTypeBit(mftOther);
constexpr TMetaFileTypes kImage = MetaFileTypeBit(mftImage);
constexpr TMetaFileTypes kVideo = MetaFileTypeBit(mftVideo);
constexpr TMetaFileTypes kAudio = MetaFileTypeBit(mftAudio);
constexpr TMetaFileTypes kDocument = MetaFileTypeBit(mftDocument);

// One row stands for extensions that share both reader and types. A reader class appears in
// several rows when its types differ, as TRiffMeta does for .avi, .webp and .wav. An empty
// readerClass marks extensions that have types but no reader.
struct TExpectedGroup {
  std::vector<std::string> extensions;
  std::string readerClass;
  TMetaFileTypes types;
};

// Written out independently of the factory's own table, in registration order.
const std::vector<TExpectedGroup> kExpected = {
    {{".jpg", ".jpeg", ".jpe", ".jif", ".jfif", ".jfi", ".mpo", ".jps"}, "TJpegMeta", kImage},
    {{".png", ".apng"}, "TPngMeta", kImage},
    {{".gif"}, "TGifMeta", kImage},
    {{".bmp"}, "TBmpMeta", kImage},
    {{".tiff", ".tif", ".dng", ".cr2", ".3fr", ".arw", ".srf", ".sr2", ".pef", ".dcr", ".kdc", ".erf", ".nrw",
      ".nef", ".fff", ".srw"},
     "TTiffMeta", kImage},
    {{".orf"}, "TOrfMeta", kImage},
    {{".rw2", ".rwl"}, "TRW2Meta", kImage},
    {{".wmv", ".asf"}, "TAsfMeta", kVideo},
    {{".wma"}, "TAsfMeta", kAudio},
    {{".avi"}, "TRiffMeta", kVideo},
    {{".webp"}, "TRiffMeta", kImage},
    {{".wav", ".wave"}, "TRiffMeta", kAudio},
    {{".mov", ".m4v", ".qt"}, "TQtffMeta", kVideo},
    {{".m4a", ".m4b", ".m4p", ".aax"}, "TQtffMeta", kAudio},
    {{".heic", ".cr3", ".heif", ".hif", ".avci", ".avif"}, "TQtffMeta", kImage},
    {{".mp4"}, "TQtffMeta", kVideo | kAudio},
    {{".ico", ".cur"}, "TIcoMeta", kImage},
    {{".psd"}, "TPsdMeta", kImage},
    {{".mp3"}, "TMp3Meta", kAudio},
    {{".xcf"}, "TXcfMeta", kImage},
    {{".svg"}, "TSvgMeta", kImage},
    {{".flac"}, "TFlacMeta", kAudio},
    {{".docx", ".docm", ".pptx", ".pptm", ".xlsx", ".xlsm"}, "TOOXmlMeta", kDocument},
    {{".odt", ".odp", ".ods"}, "TOdfMeta", kDocument},
    {{".aif", ".aiff", ".aifc"}, "TAiffMeta", kAudio},
    {{".exe"}, "TExeMeta", kOther},
    {{".otf", ".ttf"}, "TOtfMeta", kOther},
    {{".jp2", ".jxl", ".jpf", ".jpx", ".jpm"}, "TJpeg2000Meta", kImage},
    {{".mj2", ".mjp2"}, "TJpeg2000Meta", kVideo},
    {{".ogg", ".opus"}, "TOggMeta", kAudio},
    {{".ogv"}, "TOggMeta", kVideo},
    {{".mkv", ".webm"}, "TMatroskaMeta", kVideo},
    {{".mka"}, "TMatroskaMeta", kAudio},
    {{".mpg", ".mpeg", ".m2v"}, "TMpegMeta", kVideo},
    {{".ivf"}, "TIvfMeta", kVideo},
    {{".epub"}, "TEPubMeta", kDocument},
    {{".eml"}, "TEmlMeta", kDocument},
    {{".msg"}, "TMsgMeta", kDocument},
    {{".raf"}, "TRafMeta", kImage},
    {{".pdf"}, "TPdfMeta", kDocument},
    {{".ai", ".arq", ".bpg", ".ciff", ".crw", ".flif", ".k25", ".lif", ".mrw", ".pcd", ".pct", ".pcx", ".psp",
      ".rwz"},
     "TExifToolMeta", kImage},
    {{".aa", ".ape", ".wv"}, "TExifToolMeta", kAudio},
    {{".crm", ".mts", ".m2ts"}, "TExifToolMeta", kVideo},
    {{".doc", ".xls", ".ppt", ".dot", ".rtf"}, "TExifToolMeta", kDocument},
    {{".txt", ".csv"}, "", kDocument},
};

// Remembers which class name it was created for, so the factory's choice can be checked
// before the real readers exist.
class TProbeReader : public TMetaData {
public:
  explicit TProbeReader(std::string className) : ClassName(std::move(className)) {}
  std::string ClassName;
};

// The set folds repeated classes, so TQtffMeta is registered once although four rows name it.
// TExifToolMeta is left out because the factory can create it without a registration, and the
// tests expect the real class there.
std::set<std::string> ProbedClassNames() {
  std::set<std::string> names;
  for (const auto& g : kExpected)
    if (!g.readerClass.empty() && g.readerClass != "TExifToolMeta") names.insert(g.readerClass);
  return names;
}

class MetaFileFactoryTest : public testing::Test {
protected:
  // The lambda copies the name because the factory keeps it after this loop, when the set of names
  // is gone. A captured reference would dangle by the time a reader is created.
  void SetUp() override {
    for (const auto& name : ProbedClassNames())
      TMetaFileFactory::RegisterReaderClass(name, [name] { return std::make_unique<TProbeReader>(name); });
  }
  // Registering nullptr takes the probe out again. OnlyRegisteredReaderClassesAreCreated runs
  // without this fixture and expects no reader for .jpg, so a leftover probe would make its result
  // depend on test order.
  void TearDown() override {
    for (const auto& name : ProbedClassNames()) TMetaFileFactory::RegisterReaderClass(name, nullptr);
    TMetaFileFactory::SetTypeDescriptionProvider(nullptr);
  }
};

TEST_F(MetaFileFactoryTest, EveryExtensionGetsItsGroupsReaderAndFileTypes) {
  std::vector<std::string> all;
  for (const auto& group : kExpected) {
    for (const auto& ext : group.extensions) {
      SCOPED_TRACE(ext);
      // Collected in table order for the comparison with GetKnownExtensions at the end, which
      // checks order as well as content.
      all.push_back(ext);
      EXPECT_EQ(TMetaFileFactory::GetReaderClassName(ext), group.readerClass);
      EXPECT_EQ(TMetaFileFactory::GetFileTypes(ext), group.types);
      EXPECT_EQ(TMetaFileFactory::GetFileTypes(UpperCaseAscii(ext)), group.types);
      // Through a file name with the extension in upper case.
      auto reader = TMetaFileFactory::CreateReader("/some.folder/Name" + UpperCaseAscii(ext));
      // For .txt and .csv the types are still reported, but creation gives nullptr. The loop must
      // move on here, as the checks below dereference the reader.
      if (group.readerClass.empty()) {
        EXPECT_EQ(reader, nullptr);
        continue;
      }
      ASSERT_NE(reader, nullptr);
      // No probe stands in for this class, so its real type is checked instead of a remembered
      // name.
      if (group.readerClass == "TExifToolMeta") {
        EXPECT_NE(dynamic_cast<TExifToolMeta*>(reader.get()), nullptr);
      } else {
        auto* probe = dynamic_cast<TProbeReader*>(reader.get());
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->ClassName, group.readerClass);
      }
      // The types are held twice, on the reader and in its Values, and both copies must be set by
      // the time CreateReader returns.
      EXPECT_EQ(reader->FileTypes, group.types);
      EXPECT_EQ(reader->Values.FileTypes, group.types);
      EXPECT_EQ(reader->Priority, 0);
    }
  }
  // Both totals change with the table: a new extension in an existing row raises only the second,
  // a new row raises both.
  EXPECT_EQ(kExpected.size(), 45u);
  EXPECT_EQ(all.size(), 123u);
  // Nothing more in the table than listed here, in the same order.
  EXPECT_EQ(TMetaFileFactory::GetKnownExtensions(), all);
}

// Apart from notes.txt, whose type is known but has no reader, these names yield no usable
// extension or one the table lacks. GetFileTypes takes an extension and not a file name, hence the
// call to ExtractExt first.
TEST_F(MetaFileFactoryTest, NamesWithoutAKnownExtension) {
  const struct {
    const char* fileName;
    TMetaFileTypes types;
  } cases[] = {
      {"notes.txt", kDocument},
      {"archive.zip", kUnknown},
      {"README", kUnknown},
      {"/photos.jpg/README", kUnknown},  // the dot is in a folder name
      {"trailing.", kUnknown},
      {"/photos/.jpg", kUnknown},  // a hidden file, not a picture
      {"..jpg", kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(TMetaFileFactory::CreateReader(c.fileName), nullptr);
    EXPECT_EQ(TMetaFileFactory::GetFileTypes(TMetaFileFactory::ExtractExt(c.fileName)), c.types);
  }
  // The content is never looked at: a name decides alone.
  auto reader = TMetaFileFactory::CreateReader("archive.tar.JPG");
  ASSERT_NE(reader, nullptr);
  // The unchecked cast relies on the fixture having registered a probe for TJpegMeta. Only the
  // last dot counts, so .tar is ignored and .JPG decides.
  EXPECT_EQ(static_cast<TProbeReader&>(*reader).ClassName, "TJpegMeta");
}

// Uses TEST and not TEST_F so that no probes are registered. File types come from the table alone
// and are known even when no reader can be created.
TEST(MetaFileFactory, OnlyRegisteredReaderClassesAreCreated) {
  // Without a registered TJpegMeta there is no reader yet; the base's own TExifToolMeta exists.
  EXPECT_EQ(TMetaFileFactory::CreateReaderForExtension(".jpg"), nullptr);
  EXPECT_EQ(TMetaFileFactory::GetFileTypes(".jpg"), kImage);
  auto crw = TMetaFileFactory::CreateReader("image.crw");
  ASSERT_NE(crw, nullptr);
  EXPECT_NE(dynamic_cast<TExifToolMeta*>(crw.get()), nullptr);
  EXPECT_EQ(crw->FileTypes, kImage);
}

// Covers the order of the sources: the provider's description, then a built-in name, then the
// extension in upper case, and empty text when there is no extension. The first loop runs with no
// provider set, so it sees only the later steps.
TEST_F(MetaFileFactoryTest, TypeNames) {
  const struct {
    const char* fileName;
    const char* name;
  } fallbacks[] = {
      {"pair.jps", "JPEG Stereo image"},
      {"PAIR.JPS", "JPEG Stereo image"},
      {"data.xyz", ".XYZ"},
      {"Data.Xyz", ".XYZ"},
      {"noextension", ""},
  };
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(TMetaFileFactory::GetTypeName(c.fileName), c.name);
  }

  std::string asked;
  std::string description;
  // Both variables are captured by reference, so each assignment to description below changes the
  // provider's next answer without installing it again.
  TMetaFileFactory::SetTypeDescriptionProvider([&](const std::string& fileName) {
    asked = fileName;
    return description;
  });
  description = "JPEG image";
  EXPECT_EQ(TMetaFileFactory::GetTypeName("/a/photo.jpg"), "JPEG image");
  // The provider receives the full path as given, not just the extension.
  EXPECT_EQ(asked, "/a/photo.jpg");
  description = "";  // the platform knows nothing: the later steps apply
  EXPECT_EQ(TMetaFileFactory::GetTypeName("pair.jps"), "JPEG Stereo image");
  // Long descriptions are cut to 79 characters, not bytes.
  std::string longText;
  // Each pass adds one character of two bytes. The expected cut is therefore 79 * 2 = 158 bytes,
  // while a cut at 79 bytes would split the 40th character.
  for (int i = 0; i < 100; ++i) longText += "\xC3\xA9";
  description = longText;
  EXPECT_EQ(TMetaFileFactory::GetTypeName("x.abc"), longText.substr(0, 79 * 2));
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// The wording of a desktop description varies between systems, so .jpg is only required to give
// something other than the .JPG fallback. The made-up extension has no description and falls
// through to upper case. There is no fixture here, so the test removes the provider itself.
TEST(MetaFileFactoryDesktop, DesktopDescriptionsComeFirstAndTheTablesAfter) {
  TMetaFileFactory::UseDesktopTypeDescriptions();
  EXPECT_NE(TMetaFileFactory::GetTypeName("/p/photo.jpg"), ".JPG");
  EXPECT_FALSE(TMetaFileFactory::GetTypeName("/p/photo.jpg").empty());
  EXPECT_EQ(TMetaFileFactory::GetTypeName("/p/data.zzqqxx"), ".ZZQQXX");
  TMetaFileFactory::SetTypeDescriptionProvider(nullptr);
}

}  // namespace
}  // namespace zelv
