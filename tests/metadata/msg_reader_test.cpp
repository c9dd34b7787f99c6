/*
 * Builds compound files in memory and checks how the MSG reader finds the mail headers in them.
 * CompoundFile lays out the sectors, both allocation tables and the directory from a list of
 * entries, and Headers makes the UTF-16 text of the header stream. Load then returns the reader
 * with what it found, along with the message of any exception. The tests cover short and long
 * streams in both sector sizes, the order of nested messages, damaged tables and the limit on
 * header streams.
 */
#include "metadata/msg_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/eml_reader.h"
#include "metadata/metadata_readers.h"

namespace zelv {
namespace {

using namespace test;

std::string L32(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)}; }

// Puts a zero byte after each character, which is right for ASCII text only.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// One directory entry. Its position in the list given to CompoundFile is its number, and entry 0
// must be the root.
struct TCfbEntry {
  std::string name;
  uint8_t type = 2;  // 1 storage, 2 stream, 5 root
  std::string data;
  // Numbers of other entries: left and right are siblings in the same storage, child is the top of
  // a storage's own tree. 0xFFFFFFFF means none.
  uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
  uint32_t sizeHigh = 0;  // garbage an old writer left in the high half of the size
};

// A compound file: header, one FAT sector, the directory, one mini FAT sector, the mini stream
// (streams below 4096 bytes), then the other streams. Sector shift 12 gives a version 4 file
// with 4096-byte sectors; any other shift is written into the header of a 512-byte layout.
std::string CompoundFile(std::vector<TCfbEntry> entries, uint16_t sectorShift = 9) {
  const bool large = sectorShift == 12;
  const uint32_t ss = large ? 4096 : 512;
  // One FAT sector is all there is, so a file with 512-byte sectors can have at most 128 of them,
  // and its mini stream at most 128 pieces of 64 bytes. Nothing checks this, so larger test data
  // would write past the vectors.
  std::vector<uint32_t> fat(ss / 4, 0xFFFFFFFF), miniFat(ss / 4, 0xFFFFFFFF);
  std::vector<std::string> sectors;  // sector contents, index = sector number
  // Appends the data as consecutive sectors, the last filled up with zeros, and links them in the
  // FAT: 1000 bytes in 512-byte sectors take two, the first pointing to the second and the second
  // marked 0xFFFFFFFE as the end. Returns the first sector's number.
  auto addChain = [&](const std::string& data) -> uint32_t {
    const uint32_t first = static_cast<uint32_t>(sectors.size());
    const size_t n = (data.size() + ss - 1) / ss;
    for (size_t i = 0; i < n; ++i) {
      std::string s = data.substr(i * ss, ss);
      s.resize(ss, '\0');
      sectors.push_back(s);
      fat[first + i] = i + 1 < n ? first + static_cast<uint32_t>(i) + 1 : 0xFFFFFFFE;
    }
    return first;
  };
  // The place is taken now so that the FAT gets number 0, but its content is known only after the
  // last chain has been added.
  sectors.push_back("");  // 0: FAT, filled at the end
  fat[0] = 0xFFFFFFFD;
  std::string mini;
  std::vector<uint32_t> starts(entries.size(), 0xFFFFFFFE);
  for (size_t i = 1; i < entries.size(); ++i) {
    const std::string& d = entries[i].data;
    // Streams of 4096 bytes or more go into regular sectors further down. The limit must match the
    // 4096 written into the header, or a reader would look in the wrong table.
    if (entries[i].type != 2 || d.empty() || d.size() >= 4096) continue;
    const uint32_t first = static_cast<uint32_t>(mini.size() / 64);
    const size_t n = (d.size() + 63) / 64;
    for (size_t k = 0; k < n; ++k) miniFat[first + k] = k + 1 < n ? first + static_cast<uint32_t>(k) + 1 : 0xFFFFFFFE;
    std::string padded = d;
    // Each stream is padded to whole 64-byte pieces, so that the length of the mini stream divided
    // by 64 is the number of the next free piece.
    padded.resize(n * 64, '\0');
    mini += padded;
    starts[i] = first;
  }
  std::string miniFatBytes;
  for (uint32_t v : miniFat) miniFatBytes += L32(v);
  const uint32_t miniFatStart = addChain(miniFatBytes);
  // The mini stream is itself an ordinary chain; its start and size are stored in the root entry.
  const uint32_t miniStart = mini.empty() ? 0xFFFFFFFE : addChain(mini);
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].type == 2 && entries[i].data.size() >= 4096) starts[i] = addChain(entries[i].data);
  std::string dir;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TCfbEntry& e = entries[i];
    std::string name = Utf16(e.name);
    // The stored length counts the two zero bytes that end the name, and the name field is always
    // 64 bytes, so a name may have at most 31 characters.
    const uint16_t nameLength = static_cast<uint16_t>(name.size() + 2);
    name.resize(64, '\0');
    const uint32_t start = i == 0 ? miniStart : starts[i];
    const uint32_t size = i == 0 ? static_cast<uint32_t>(mini.size()) : static_cast<uint32_t>(e.data.size());
    // Adds up to the 128 bytes of a directory entry: 64 for the name, 2 for its length, 2 for type
    // and colour, 12 for the links, 36 zeros and 12 for start and size.
    dir += name + Le16(nameLength) + std::string{char(i == 0 ? 5 : e.type), 1} + L32(e.left) + L32(e.right) +
           L32(e.child) + std::string(36, '\0') + L32(start) + L32(size) + L32(e.sizeHigh);
  }
  const uint32_t dirStart = addChain(dir);
  // Must come after the directory's chain, the last one added, because each chain changes the FAT.
  std::string fatBytes;
  for (uint32_t v : fat) fatBytes += L32(v);
  sectors[0] = fatBytes;
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + Le16(0x3E) + Le16(large ? 4 : 3) +
                       Le16(0xFFFE) + Le16(sectorShift) + Le16(6) + std::string(6, '\0') + L32(0) + L32(1) +
                       L32(dirStart) + L32(0) + L32(4096) + L32(miniFatStart) + L32(1) + L32(0xFFFFFFFE) + L32(0);
  // The list of FAT sectors starts here: the first is sector 0, and the remaining places up to
  // byte 512 are marked unused.
  header += L32(0);
  while (header.size() < 512) header += L32(0xFFFFFFFF);
  header.resize(ss, '\0');  // the header takes a whole sector
  std::string out = header;
  for (const auto& s : sectors) out += s;
  return out;
}

// padTo is the wanted size in bytes of the UTF-16 text, reached with an extra header of p
// characters. It must be even and no smaller than the unpadded text: the Ann and Hello headers
// need 112 bytes, so 200 adds 44 characters. A smaller size would make the subtraction wrap
// around.
std::string Headers(const std::string& from, const std::string& subject, size_t padTo = 0) {
  std::string text = "From: " + from + "\r\nSubject: " + subject + "\r\n";
  std::string pad;
  if (padTo) {
    const size_t base = Utf16(text + "X-Pad: \r\n\r\n").size();
    pad = "X-Pad: " + std::string((padTo - base) / 2, 'p') + "\r\n";
  }
  return Utf16(text + pad + "\r\n");
}

std::unique_ptr<TMsgMeta> Load(const std::string& bytes, std::string* error = nullptr) {
  auto reader = std::make_unique<TMsgMeta>();
  TMemoryStream stream(bytes);
  try {
    reader->LoadFromStream(stream);
  } catch (const Exception& e) {
    if (error) *error = e.what();
  }
  return reader;
}

// The reader matches this name exactly, including case, as the tests for files without values
// show.
const char kName[] = "__substg1.0_007D001F";

TEST(MsgReader, FilesWith4096ByteSectors) {
  // 200 bytes lie in the mini stream, 4096 fill exactly one large sector and 9000 need a chain of
  // three.
  for (size_t size : {size_t{200}, size_t{4096}, size_t{9000}}) {
    const auto r = Load(CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1},
                                      {kName, 2, Headers("Ann <ann@example.org>", "Hello", size)}},
                                     12));
    EXPECT_EQ(r->GetValue("FromName"), "Ann") << size;
    EXPECT_EQ(r->GetValue("Subject"), "Hello") << size;
  }
}

TEST(MsgReader, TransportHeadersFromMiniAndRegularSectors) {
  // 4094 is the largest even size still kept in the mini stream and 4096 the first in regular
  // sectors, so the two sides of the limit are both read.
  for (size_t size : {size_t{200}, size_t{4094}, size_t{4096}, size_t{9000}}) {
    const std::string stream = Headers("Ann <ann@example.org>", "Hello", size);
    // Makes sure the padding hit the size exactly; otherwise the cases around the limit would test
    // something else.
    ASSERT_EQ(stream.size(), size);
    const auto r = Load(CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 2, stream}}));
    EXPECT_EQ(r->GetValue("FromName"), "Ann") << size;
    EXPECT_EQ(r->GetValue("Subject"), "Hello") << size;
    ASSERT_NE(r->Children.FindChild<TEmlMeta>(), nullptr);
    // The headers name no priority, so this is the value a mail gets without one.
    EXPECT_EQ(r->Children.FindChild<TEmlMeta>()->Priority, 1);
  }
}

TEST(MsgReader, WhatGivesNoValues) {
  const std::string stream = Headers("a@example.org", "x");
  // The first three files are sound and differ only in the entry's name or type. The two odd
  // sector shifts change only the header field; a shift of 64 is also more than an integer can be
  // shifted by.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"no header stream", CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {"__substg1.0_0037001F", 2, stream}})},
      {"other case", CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {"__SUBSTG1.0_007D001F", 2, stream}})},
      {"a storage of that name", CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 1, ""}})},
      {"sector shift 16", CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 2, stream}}, 16)},
      {"sector shift 64", CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 2, stream}}, 64)},
      {"not a compound file", std::string(1024, 'x')},
      {"short", std::string("\xD0\xCF\x11\xE0", 4)},
  };
  // Only the missing subject counts here; Load catches an Exception and drops its message.
  for (const auto& c : cases) EXPECT_EQ(Load(c.bytes)->GetValue("Subject"), "") << c.label;
}

TEST(MsgReader, TheMessagesOwnHeadersComeFirst) {
  // Directory order: the attachment's storage and its header stream come before the message's.
  const auto r = Load(CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 3},
                                    {"__attach_version1.0_#00000000", 1, "", 0xFFFFFFFF, 0xFFFFFFFF, 2},
                                    {kName, 2, Headers("inner@example.org", "Attached")},
                                    {kName, 2, Headers("outer@example.org", "Outer"), 1, 0xFFFFFFFF}}));
  // The root's child is entry 3, whose left sibling is the attachment's storage, and entry 2 lies
  // inside that storage. A reader that simply took the first matching directory entry would answer
  // with the attached mail.
  EXPECT_EQ(r->GetValue("FromEmail"), "outer@example.org");
  EXPECT_EQ(r->GetValue("Subject"), "Outer");
}

TEST(MsgReader, DamagedTables) {
  const std::string stream = Headers("a@example.org", "Kept");
  // A size whose high half holds garbage, in a file with 512-byte sectors, reads as its low half.
  std::vector<TCfbEntry> e = {{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 2, stream}};
  e[1].sizeHigh = 0xDEADBEEF;
  EXPECT_EQ(Load(CompoundFile(e))->GetValue("Subject"), "Kept");
  // A directory chain that loops on itself ends.
  std::string looped = CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 2, stream}});
  // Sector 0 is the FAT; point every used sector at sector 1 to make loops everywhere.
  for (size_t i = 1; i < 5; ++i) looped.replace(512 + 4 * i, 4, L32(1));
  std::string error;
  // There is nothing to compare: the test passes this point as soon as the call returns.
  Load(looped, &error);  // ends, with or without values
  // A root whose child tree loops still finds nothing wrong.
  EXPECT_EQ(Load(CompoundFile({{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}, {kName, 2, stream, 1, 1}}))
                ->GetValue("Subject"),
            "Kept");
}

TEST(MsgReader, HeaderStreamsAreLimitedPerFile) {
  // 70 header streams: the first 64 are read; a field only the later ones hold stays empty.
  std::vector<TCfbEntry> e = {{"Root Entry", 5, "", 0xFFFFFFFF, 0xFFFFFFFF, 1}};
  for (int i = 1; i <= 70; ++i) {
    // Streams 64 and 65 sit on either side of the limit and each holds a field found nowhere else,
    // so the checks below show exactly where reading stopped.
    e.push_back({kName, 2, Utf16(i == 64 ? "Cc: c@x.org\r\n\r\n" : i == 65 ? "To: t@x.org\r\n\r\n" : "Subject: s\r\n\r\n")});
    // Each entry is the right sibling of the one before, so the tree is a single chain and its
    // order is the order of the list.
    if (i < 70) e.back().right = static_cast<uint32_t>(i + 1);
  }
  const auto r = Load(CompoundFile(e));
  EXPECT_EQ(r->GetValue("Subject"), "s");
  EXPECT_EQ(r->GetValue("CcEmail"), "c@x.org");
  EXPECT_EQ(r->GetValue("ToEmail"), "");
}

TEST(MsgReader, RegisteredForMsgFiles) {
  RegisterMetadataReaders();
  EXPECT_NE(dynamic_cast<TMsgMeta*>(TMetaFileFactory::CreateReader("/x/mail.msg").get()), nullptr);
}

}  // namespace
}  // namespace zelv
