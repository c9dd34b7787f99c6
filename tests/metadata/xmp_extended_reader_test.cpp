/*
 * Checks how TXmpExtended puts an XMP extension back together from pieces. The tests cut a text
 * into chunks, feed them one by one through LoadFromStream and then call MergeExtension, which
 * parses the gathered text into values. The GUID carried by the chunks is the MD5 of the whole
 * text, so a merge gives values when the announced length is filled and the digest fits. A text
 * with the right digest that is broken XML throws; incomplete or mismatched pieces just leave no
 * values.
 */
#include "metadata/xmp_extended_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/streams.h"
#include "metadata/xmp_reader.h"

namespace zelv {
namespace {

using namespace test;

// One chunk as the stream the JPEG reader hands over: after the segment's signature.
std::string Chunk(const std::string& guid, uint32_t fullLength, uint32_t offset, const std::string& bytes) {
  // The header is 40 bytes: 32 hex digits of GUID, then full length and offset as 4 big-endian
  // bytes each.
  return guid + Be32(fullLength) + Be32(offset) + bytes;
}

// The stream dies when this returns, and often the chunk string too, so the merge can rely just on
// what LoadFromStream has kept.
void AddChunk(TXmpExtended& extended, const std::string& chunk) {
  TMemoryStream stream(chunk);
  extended.LoadFromStream(stream);
}

const std::string kExtension =
    XmpDocument(Description("<dc:description>A long story</dc:description><dc:format>tiff</dc:format>"));

// The extension cut into three chunks, in order.
std::vector<std::string> ThreeChunks(const std::string& guid) {
  const uint32_t size = static_cast<uint32_t>(kExtension.size());
  // Integer division may leave uneven pieces, but they join without a gap: a size of 100 gives
  // 0-33, 33-66 and 66-100.
  const uint32_t a = size / 3, b = 2 * size / 3;
  return {Chunk(guid, size, 0, kExtension.substr(0, a)), Chunk(guid, size, a, kExtension.substr(a, b - a)),
          Chunk(guid, size, b, kExtension.substr(b))};
}

TEST(XmpExtended, ChunksInAnyOrderAndGuidInAnyCaseGiveTheValues) {
  for (bool upperCase : {true, false}) {
    std::vector<std::string> chunks = ThreeChunks(Md5Hex(kExtension, upperCase));
    // next_permutation returns false on wrapping round to sorted order, so starting sorted makes
    // the loop visit all 6 orders.
    std::sort(chunks.begin(), chunks.end());
    do {
      TXmpExtended extended;
      for (const auto& c : chunks) AddChunk(extended, c);
      extended.MergeExtension();
      EXPECT_EQ(extended.GetValue("Description"), "A long story");
      EXPECT_EQ(extended.GetValue("Format"), "tiff");
    } while (std::next_permutation(chunks.begin(), chunks.end()));
  }
}

TEST(XmpExtended, IncompleteOrMixedExtensionsStoreNothing) {
  const std::string guid = Md5Hex(kExtension, true);
  const auto chunks = ThreeChunks(guid);
  const uint32_t size = static_cast<uint32_t>(kExtension.size());
  struct TCase {
    const char* name;
    std::vector<std::string> chunks;
  };
  // The repeated middle chunk brings the byte total to the full length or one byte short of it, so
  // a plain count could take the extension for complete although its last third is a hole.
  const std::vector<TCase> cases = {
      {"last chunk missing", {chunks[0], chunks[1]}},
      {"middle chunk twice instead of the last", {chunks[0], chunks[1], chunks[1]}},
      {"wrong digest", {Chunk(std::string(32, '0'), size, 0, kExtension)}},
      {"announced length far beyond the data", {Chunk(guid, 0xFFFFFFFF, 0, kExtension)}},
      {"chunk too short for its header", {guid.substr(0, 20)}},
  };
  for (const auto& c : cases) {
    TXmpExtended extended;
    for (const auto& chunk : c.chunks) ASSERT_NO_THROW(AddChunk(extended, chunk)) << c.name;
    ASSERT_NO_THROW(extended.MergeExtension()) << c.name;
    EXPECT_EQ(extended.Values.Count(), 0u) << c.name;
  }
}

TEST(XmpExtended, BytesOutsideTheAnnouncedLengthAreIgnored) {
  const std::string guid = Md5Hex(kExtension, true);
  const uint32_t size = static_cast<uint32_t>(kExtension.size());
  TXmpExtended extended;
  AddChunk(extended, Chunk(guid, size, size + 100, "<junk/>"));  // starts past the end
  // This offset lies 16 below the 32-bit limit, far beyond the announced end.
  AddChunk(extended, Chunk(guid, size, 0xFFFFFFF0, "<junk/>"));
  AddChunk(extended, Chunk(guid, size, 0, kExtension + "trailing bytes past the length"));
  extended.MergeExtension();
  EXPECT_EQ(extended.GetValue("Format"), "tiff");
}

TEST(XmpExtended, ChunksThatDisagreeWithTheFirstAreNotGathered) {
  const std::string guid = Md5Hex(kExtension, true);
  const uint32_t size = static_cast<uint32_t>(kExtension.size());
  TXmpExtended extended;
  AddChunk(extended, Chunk(guid, size, 0, kExtension.substr(0, 10)));
  const uint64_t first = extended.BytesGathered();
  EXPECT_EQ(first, 10u);
  AddChunk(extended, Chunk(guid, size + 500, 10, kExtension.substr(10)));  // another full length
  AddChunk(extended, Chunk(Md5Hex("other", true), size, 10, kExtension.substr(10)));  // another GUID
  // With 10 bytes already held, another full-size chunk would make size + 10, so it is refused
  // whole. The chunk after the check brings exactly the missing size - 10 bytes.
  AddChunk(extended, Chunk(guid, size, 0, kExtension));  // more than the extension holds
  EXPECT_EQ(extended.BytesGathered(), first);
  AddChunk(extended, Chunk(guid, size, 10, kExtension.substr(10)));
  extended.MergeExtension();
  EXPECT_EQ(extended.GetValue("Format"), "tiff");
}

// The GUID is the true MD5 of the text, so the merge gets past the digest and fails in the parser,
// on the unclosed elements.
TEST(XmpExtended, AMatchingTextThatIsNoXmlRaisesTheParserError) {
  const std::string text = "<x:xmpmeta><rdf:RDF>";
  TXmpExtended extended;
  AddChunk(extended, Chunk(Md5Hex(text, true), static_cast<uint32_t>(text.size()), 0, text));
  EXPECT_THROW(extended.MergeExtension(), EXmpParseError);
}

}  // namespace
}  // namespace zelv
