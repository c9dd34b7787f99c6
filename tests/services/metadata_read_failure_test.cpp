// A file whose metadata the system could not read for a passing reason (no descriptors left, an
// I/O error) has values that are not known to be empty: a name, a condition or a date that asks
// one fails its item with the reason, never gives an empty value as the file's own. A file read
// whole, or a file that is not there or not the user's to read, answers as ever.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "core/utf8.h"
#include "items/ren_info.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "methods/method_condition.h"
#include "tags/prepared_tags.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

// While it lives, the file stream fails on path: its open (offset -1) or its reads, with error.
class TFault {
public:
  TFault(const std::string& path, bool open, int error) {
    SetFileStreamFaultHookForTesting([=](const std::string& fileName, int64_t offset, int& fault) {
      if (fileName == path && (offset < 0) == open) fault = error;
    });
  }
  ~TFault() { SetFileStreamFaultHookForTesting(nullptr); }
};

std::string Eval(const std::string& text, TRenInfo& item) {
  std::string out;
  ApplyTags(out, text, item, 0);
  return out;
}

TEST(MetadataReadFailure, AValueOfAFileTheSystemCouldNotReadFailsItsItem) {
  RegisterMetadataReaders();
  test::TempDir dir;
  const std::string photo = dir / "photo.jpg";
  fs::copy_file(test::FixturePath("jpeg/full_meta.jpg"), photo);
  TBatchMethodCondition condition;
  condition.Field = cfMetadata;
  condition.MetadataField = "Model";
  condition.SetPattern("JPEG");
  condition.SetMatch(cmStartsWith);
  condition.SetActive(true);

  const struct {
    const char* name;
    bool open;
    int error;
    const char* reason;
  } cases[] = {
      {"no descriptors left", true, EMFILE, "Too many open files"},
      {"no memory left", true, ENOMEM, "Cannot allocate memory"},
      {"a failing disk", false, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRenInfo item(photo, true);
    {
      const TFault fault(photo, c.open, c.error);
      item.LoadFileInfo();
    }
    item.SetError(stOK);
    EXPECT_EQ(Eval("<metadata:Model>", item), "");
    EXPECT_EQ(item.ErrorCode, stInvalidTag);
    EXPECT_NE(item.ErrorMessage.find(c.reason), std::string::npos) << item.ErrorMessage;
    EXPECT_NE(LowerCaseAscii(item.ErrorMessage.str()).find("model"), std::string::npos) << item.ErrorMessage;
    EXPECT_THROW(condition.Evaluate(item), EMetadataUnknownError);

    // Read again when the trouble has passed, the file gives its values.
    item.LoadFileInfo();
    item.SetError(stOK);
    EXPECT_EQ(Eval("<metadata:Model>", item), "JPEG Camera");
    EXPECT_EQ(item.ErrorCode, stOK) << item.ErrorMessage;
    EXPECT_TRUE(condition.Evaluate(item));
  }

  // A file that is not there, or that the user may not read, has no values, and says nothing more.
  for (const int error : {ENOENT, EACCES}) {
    SCOPED_TRACE(error);
    TRenInfo item(photo, true);
    {
      const TFault fault(photo, true, error);
      item.LoadFileInfo();
    }
    item.SetError(stOK);
    EXPECT_EQ(Eval("<metadata:Model>x", item), "x");
    EXPECT_EQ(item.ErrorCode, stOK) << item.ErrorMessage;
  }
}

// While it lives, the XML parser finds no memory for what it builds.
class TXmlOutOfMemory {
public:
  TXmlOutOfMemory() : allocate_(pugi::get_memory_allocation_function()) {
    pugi::set_memory_management_functions([](size_t) -> void* { return nullptr; },
                                          pugi::get_memory_deallocation_function());
  }
  ~TXmlOutOfMemory() { pugi::set_memory_management_functions(allocate_, pugi::get_memory_deallocation_function()); }

private:
  pugi::allocation_function allocate_;
};

// An XML part of a file that could not be parsed for want of memory is no damage of the file: its
// values fail the items that ask them, and the next reading gives them.
TEST(MetadataReadFailure, AnXmlPartParsedWithoutMemoryFailsItsItemAndIsReadAgain) {
  RegisterMetadataReaders();
  test::TempDir dir;
  const struct {
    const char* fixture;
    const char* name;
    const char* tag;
    const char* value;
  } cases[] = {
      {"png/exif_xmp.png", "exif_xmp.png", "<metadata:Title>", "PNG title"},
      {"office/notes.odt", "notes.odt", "<metadata:Title>", "Field Notes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = dir / c.name;
    fs::copy_file(test::FixturePath(c.fixture), path);
    TRenInfo item(path, true);
    {
      const TXmlOutOfMemory fault;
      item.LoadFileInfo();
    }
    item.SetError(stOK);
    EXPECT_EQ(Eval(c.tag, item), "");
    EXPECT_EQ(item.ErrorCode, stInvalidTag);
    EXPECT_NE(item.ErrorMessage.find("Cannot allocate memory"), std::string::npos) << item.ErrorMessage;

    item.LoadFileInfo();
    item.SetError(stOK);
    EXPECT_EQ(Eval(c.tag, item), c.value);
    EXPECT_EQ(item.ErrorCode, stOK) << item.ErrorMessage;
  }
}

}  // namespace
}  // namespace zelv
