#include "metadata/qtff_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "counting_stream.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/xmp_reader.h"
#include "platform/system.h"
#include "qtff_test_builder.h"
#include "test_support.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using namespace test;

struct SeparatorGuard {
  explicit SeparatorGuard(const std::string& s) { platform::SetDecimalSeparatorOverride(s); }
  ~SeparatorGuard() { platform::SetDecimalSeparatorOverride(""); }
};

std::unique_ptr<TQtffMeta> Load(const std::string& bytes, int32_t priority = 0) {
  auto reader = std::make_unique<TQtffMeta>();
  reader->Priority = priority;
  TMemoryStream stream(bytes);
  try {
    reader->LoadFromStream(stream);
  } catch (const Exception&) {
  }
  return reader;
}

std::string VideoTrack(uint16_t width, uint16_t height, uint32_t timeScale = 30000,
                       std::vector<std::pair<uint32_t, uint32_t>> stts = {{10, 1001}}) {
  return Trak(Tkhd(width, height), "vide", timeScale,
              {Stsd("avc1", VideoFields(width, height, "Zelvan H.264", 12)), Stts(stts)});
}

std::string Movie(const std::vector<std::string>& children) { return Ftyp() + Box("moov", children); }

TEST(QtffReader, MovieAndVideoTrack) {
  const auto r = Load(Movie({Mvhd(600, 1500, 3786912000u + 3661, 3786912000u + 7200), VideoTrack(320, 240)}));
  EXPECT_EQ(r->GetValue("HeaderFileType"), "isom");
  EXPECT_EQ(r->GetValue("Duration"), "2");
  EXPECT_EQ(r->GetValue("CreationTime"), "2024-01-01 01:01:01");
  EXPECT_EQ(r->GetValue("ModifyTime"), "2024-01-01 02:00:00");
  EXPECT_EQ(r->GetValue("ImageWidth"), "320");
  EXPECT_EQ(r->GetValue("ImageHeight"), "240");
  EXPECT_EQ(r->GetValue("FrameRate"), "29.97");
  EXPECT_EQ(r->GetValue("CompressorID"), "avc1");
  EXPECT_EQ(r->GetValue("CompressorName"), "Zelvan H.264");
  EXPECT_EQ(r->GetValue("BitDepth"), "24");
  EXPECT_EQ(r->GetValue("XResolution"), "72");
}

TEST(QtffReader, MovieHeaderDurations) {
  struct Case {
    std::string mvhd;
    const char* duration;
    const char* created;
  } cases[] = {
      {Mvhd(600, 1500), "2", ""},
      {Mvhd(600, 2100), "4", ""},  // 3.5 to even
      {Mvhd(0, 2100), "", ""},
      {Mvhd(600, 0), "", ""},
      // The version-1 layout has 64-bit times and duration.
      {Mvhd1(1000, 7200500, 3786912000u, 0), "7200", "2024-01-01 00:00:00"},
      {Mvhd1(1, 1ull << 62, ~0ull, 0), "4611686018427387904", ""},
  };
  for (const auto& c : cases) {
    const auto r = Load(Movie({c.mvhd}));
    EXPECT_EQ(r->GetValue("Duration"), c.duration);
    EXPECT_EQ(r->GetValue("CreationTime"), c.created);
  }
}

TEST(QtffReader, FrameRates) {
  struct Case {
    uint32_t timeScale;
    std::vector<std::pair<uint32_t, uint32_t>> stts;
    const char* rate;
  } cases[] = {
      {30000, {{10, 1001}}, "29.97"},   {24000, {{10, 1001}}, "23.976"}, {25, {{25, 1}}, "25"},
      {2, {{1, 4}}, ""},                {240, {{240, 1}}, ""},           {0, {{1, 1}}, ""},
      {600, {{1, 0}}, ""},              {90000, {{5, 3000}, {5, 3003}}, "29.99"},
      {30000, {{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}}, ""},
  };
  for (const auto& c : cases) {
    const auto r = Load(Movie({VideoTrack(32, 24, c.timeScale, c.stts)}));
    EXPECT_EQ(r->GetValue("FrameRate"), c.rate) << c.timeScale;
  }
  SeparatorGuard comma(",");
  EXPECT_EQ(Load(Movie({VideoTrack(32, 24)}))->GetValue("FrameRate"), "29,97");
}

TEST(QtffReader, LargestPictureSizeWins) {
  const std::string big = VideoTrack(1920, 1080), small = VideoTrack(640, 480);
  const std::string audio = Trak(Tkhd(0, 0), "soun", 44100, {});
  for (const auto& tracks : {std::vector<std::string>{big, small, audio}, std::vector<std::string>{audio, small, big}}) {
    const auto r = Load(Movie(tracks));
    EXPECT_EQ(r->GetValue("ImageWidth"), "1920");
    EXPECT_EQ(r->GetValue("ImageHeight"), "1080");
  }
  // A 96-byte (version-1) track header gives no size.
  const std::string tkhd96 = Box("tkhd", std::string(88, '\0') + Be16(640) + Be16(0) + Be16(480) + Be16(0));
  EXPECT_EQ(Load(Movie({Box("trak", {tkhd96})}))->GetValue("ImageWidth"), "");
}

TEST(QtffReader, AudioTrack) {
  const auto withEsds = [](uint32_t maxRate, uint32_t avgRate, std::vector<std::string> extra = {}) {
    std::vector<std::string> stbl = {Stsd("mp4a", AudioFields(2, 16, 44100, Esds(maxRate, avgRate)))};
    for (auto& e : extra) stbl.push_back(e);
    return Movie({Mvhd(1000, 60000), Trak(Tkhd(0, 0), "soun", 44100, stbl)});
  };
  auto r = Load(withEsds(128000, 0));
  EXPECT_EQ(r->GetValue("AudioFormat"), "mp4a");
  EXPECT_EQ(r->GetValue("AudioChannels"), "2");
  EXPECT_EQ(r->GetValue("AudioSampleType"), "16bit");
  EXPECT_EQ(r->GetValue("AudioSampleRate"), "44100");
  EXPECT_EQ(r->GetValue("AudioBitrate"), "128000");
  EXPECT_EQ(Load(withEsds(128000, 96000))->GetValue("AudioBitrate"), "96000");
  // No rate in the descriptor: the sample sizes over the duration.
  const std::string stsz = FullBox("stsz", 0, Be32(960) + Be32(1000));
  EXPECT_EQ(Load(withEsds(0, 0, {stsz}))->GetValue("AudioBitrate"), "128000");
  // Rates beyond the signed 32-bit range keep their own value.
  EXPECT_EQ(Load(withEsds(0, 3000000000u))->GetValue("AudioBitrate"), "3000000000");
  // The largest total: no overflow, and the table entries after a short table are not added.
  const std::string huge = FullBox("stsz", 0, Be32(0xFFFFFFFF) + Be32(0xFFFFFFFF));
  EXPECT_EQ(Load(withEsds(0, 0, {huge}))->GetValue("AudioBitrate"), "2459565875349282304");
  const std::string shortTable = FullBox("stsz", 0, Be32(0) + Be32(4) + Be32(7500) + Be32(7500));
  EXPECT_EQ(Load(withEsds(0, 0, {shortTable, Box("free", Be32(0x7FFFFFFF))}))->GetValue("AudioBitrate"), "2000");
  const std::string btrt = Box("btrt", Be32(0) + Be32(256000) + Be32(0));
  EXPECT_EQ(Load(Movie({Trak(Tkhd(0, 0), "soun", 8000, {Stsd("alac", AudioFields(1, 0, 8000, btrt))})}))
                ->GetValue("AudioBitrate"),
            "256000");
}

TEST(QtffReader, FileHeaders) {
  const std::string moov = Box("moov", {Mvhd(600, 1200)});
  EXPECT_EQ(Load(Ftyp("qt  ") + moov)->GetValue("HeaderFileType"), "qt");
  EXPECT_EQ(Load(Ftyp("qt  ") + moov)->GetValue("Duration"), "2");
  EXPECT_EQ(Load(Box("pnot", std::string(12, '\0')) + moov)->GetValue("Duration"), "2");
  // A "moov" box handed over on its own, as the JPEG 2000 reader does with a child.
  EXPECT_EQ(Load(moov, kQtffPriority)->GetValue("Duration"), "2");
  for (const char* first : {"wide", "free", "mdat"}) {
    const auto r = Load(Box(first, "") + Ftyp() + moov);
    EXPECT_EQ(r->Values.Count(), 0u) << first;
  }
  // A tiny ftyp does not send the walk backwards.
  EXPECT_EQ(Load(Be32(4) + "ftyp" + "isom" + moov)->GetValue("Duration"), "2");
  EXPECT_EQ(Load(Be32(4) + "pnot" + moov)->GetValue("Duration"), "2");
  EXPECT_EQ(Load("")->Values.Count(), 0u);
}

TEST(QtffReader, BoxSizes) {
  const std::string moov = Box("moov", {Mvhd(600, 1200)});
  // A 64-bit mdat size is walked past.
  const std::string mdat64 = Be32(1) + "mdat" + Be64(16 + 5) + "12345";
  EXPECT_EQ(Load(Ftyp() + mdat64 + moov)->GetValue("Duration"), "2");
  struct Case {
    std::string box;
  } broken[] = {
      {Be32(1) + "mdat" + Be64(15)},                    // below its header
      {Be32(1) + "mdat" + Be64(~0ull)},                 // 2^64 - 1
      {Be32(1) + "mdat" + Be64(1ull << 63)},            // past the file
      {Be32(0) + "mdat"},                               // to the end of the file
      {Be32(5) + "mdat"},                               // below its header
      {Be32(0x7FFFFFFF) + "mdat"},                      // past the file
  };
  for (const auto& c : broken) {
    const auto r = Load(Ftyp() + c.box + moov);
    EXPECT_EQ(r->GetValue("HeaderFileType"), "isom");
    EXPECT_EQ(r->GetValue("Duration"), "");
  }
  // A child running past its parent ends the parent's walk only.
  const std::string bad = Be32(100) + "trak";
  EXPECT_EQ(Load(Ftyp() + Box("moov", {Box("trak", bad)}) + Box("moov", {Mvhd(600, 1200)}))->GetValue("Duration"),
            "2");
}

TEST(QtffReader, DeepNestingIsCut) {
  // 100,000 nested trak boxes: a deep box is passed over, the stack is not exhausted.
  constexpr int kDepth = 100000;
  std::string inner = Mvhd(600, 1200);
  std::string bytes;
  bytes.reserve(kDepth * 8 + 200);
  for (int i = kDepth; i > 0; --i) {
    bytes.append(Be32(static_cast<uint32_t>(8 * i + inner.size()))).append("trak");
  }
  const auto r = Load(Ftyp() + bytes + inner + Box("moov", {Mvhd(600, 2400)}));
  EXPECT_EQ(r->GetValue("Duration"), "4");
}

TEST(QtffReader, SampleEntriesOutOfShape) {
  // An entry smaller than its header, or a name length past its field.
  const std::string tiny = FullBox("stsd", 0, Be32(1) + Be32(4) + "avc1" + std::string(8, '\0'));
  auto r = Load(Movie({Trak(Tkhd(32, 24), "vide", 25, {tiny}), Mvhd(600, 1200)}));
  EXPECT_EQ(r->GetValue("CompressorID"), "");
  EXPECT_EQ(r->GetValue("Duration"), "2");
  const std::string longName(40, 'N');
  r = Load(Movie({Trak(Tkhd(32, 24), "vide", 25, {Stsd("avc1", VideoFields(32, 24, longName, 255))})}));
  EXPECT_EQ(r->GetValue("CompressorName"), std::string(31, 'N'));
  EXPECT_EQ(r->GetValue("BitDepth"), "24");
  // A truncated descriptor does not stop the walk.
  const std::string esds = FullBox("esds", 0, Bytes({3, 0x80, 0x80}));
  r = Load(Movie({Trak(Tkhd(0, 0), "soun", 8000, {Stsd("mp4a", AudioFields(1, 8, 8000, esds))}), Mvhd(600, 1200)}));
  EXPECT_EQ(r->GetValue("AudioSampleRate"), "8000");
  EXPECT_EQ(r->GetValue("Duration"), "2");
}

std::string Meta(const std::vector<std::string>& children, bool iso = true) {
  std::string body = iso ? Be32(0) : std::string();
  body += Hdlr("mdir");
  for (const auto& c : children) body += c;
  return Box("meta", body);
}

TEST(QtffReader, ItemList) {
  const std::string ilst = Box("ilst", {
      Item("\xA9nam", 1, "  Title Text \n"),
      Item("trkn", 0, Be16(0) + Be16(3) + Be16(12) + Be16(0)),
      Item("disk", 0, Be16(0) + Be16(1) + Be16(0)),
      Item("\xA9" "day", 1, "2024"),
      Item("covr", 13, "JPEG"),
      Item("\xA9" "ART", 1, "Other locale", 7),
      Item("\xA9" "ART", 1, "Artist Text"),
      Item("\xA9" "alb", 2, "not text"),
      Item("aART", 0, Be16(0) + Be16(5)),  // only 4 bytes: no number for others than trkn/disk
  });
  for (bool iso : {true, false}) {
    const auto r = Load(Movie({Box("udta", {Meta({ilst}, iso)})}));
    EXPECT_EQ(r->GetValue("Title"), "Title Text");
    EXPECT_EQ(r->GetValue("Track"), "3 of 12");
    EXPECT_EQ(r->GetValue("Disk"), "1 of 0");
    EXPECT_EQ(r->GetValue("Artist"), "Artist Text");
    EXPECT_EQ(r->GetValue("Album"), "");
    EXPECT_EQ(r->GetValue("AlbumArtist"), "");
    EXPECT_EQ(r->Values.Find("Day"), nullptr);
    // The release date makes no field; it is kept beside them for the item's year.
    EXPECT_EQ(r->GetFormatValue("\xA9" "day"), "2024");
  }
  // trkn data too short for a number, or for a total: the next item's bytes are not read.
  struct Case {
    std::string payload;
    const char* track;
  } cases[] = {{Be16(0), ""}, {Be16(0) + Be16(7), "7"}, {Be16(0) + Be16(7) + Be16(9), "7 of 9"}};
  for (const auto& c : cases) {
    const std::string list = Box("ilst", {Item("trkn", 0, c.payload), Item("\xA9nam", 1, "After")});
    const auto r = Load(Movie({Meta({list})}));
    EXPECT_EQ(r->GetValue("Track"), c.track);
    EXPECT_EQ(r->GetValue("Title"), "After");
  }
}

TEST(QtffReader, MalformedItemsEnd) {
  // An item of size 0 (once endless), an item past the list, a data child past its item.
  const std::string zero = Box("ilst", Be32(0) + "\xA9nam" + std::string(16, '\0'));
  auto r = Load(Movie({Meta({zero}), Mvhd(600, 1200)}));
  EXPECT_EQ(r->GetValue("Duration"), "2");
  const std::string past = Box("ilst", Be32(1000) + "\xA9nam" + Box("data", Be32(1) + Be32(0) + "x"));
  r = Load(Movie({Meta({past}), Mvhd(600, 1200)}));
  EXPECT_EQ(r->GetValue("Title"), "");
  EXPECT_EQ(r->GetValue("Duration"), "2");
  // A meta child of size 1 to 8 is passed by its size, 0 by 4 bytes: the walk always moves on.
  r = Load(Movie({Box("meta", Be32(0) + Be32(1) + Be32(8) + "free" + Box("ilst", {Item("\xA9nam", 1, "T")}))}));
  EXPECT_EQ(r->GetValue("Title"), "");
  r = Load(Movie({Box("meta", Be32(0) + Box("ilst", {Item("\xA9nam", 1, "T")}))}));
  EXPECT_EQ(r->GetValue("Title"), "T");
}

TEST(QtffReader, QuickTimeKeys) {
  const std::string keys = Keys({"com.apple.quicktime.make", "com.apple.quicktime.location.ISO6709",
                                 "com.android.version", "com.apple.quicktime.creationdate"});
  const std::string ilst = Box("ilst", {
      Item(Be32(1), 1, "Zelvan"),
      Item(Be32(2), 1, "+35.6895+139.6917+040.000/"),
      Item(Be32(3), 1, "13"),
      Item(Be32(0), 1, "index 0"),
      Item(Be32(5), 1, "index past the keys"),
      Item(Be32(1000), 1, "four digits: looked up as an item type"),
  });
  const auto r = Load(Movie({Meta({keys, ilst}, false)}));
  EXPECT_EQ(r->GetValue("Make"), "Zelvan");
  EXPECT_EQ(r->GetValue("ComAndroidVersion"), "13");
  EXPECT_EQ(r->GetValue("GPSLatitude"), "35 deg 41' 22.20\" N");
  EXPECT_EQ(r->GetValue("GPSLongitude"), "139 deg 41' 30.12\" E");
  EXPECT_EQ(r->GetValue("GPSAltitude"), "40.000");
  EXPECT_EQ(r->Values.Find("LocationISO6709"), nullptr);
  EXPECT_EQ(r->Values.Count(), 6u);  // HeaderFileType, Make, version, three GPS values
  // A key shorter than its header ends the key list; a non-zero version skips it.
  const std::string badKeys = Box("keys", Be32(0) + Be32(2) + Be32(4) + "mdta" + Be32(12) + "mdtamake");
  EXPECT_EQ(Load(Movie({Meta({badKeys, ilst}, false)}))->Values.Count(), 1u);
  const std::string versioned = Box("keys", Be32(1) + Be32(1) + Be32(12) + "mdtamake");
  EXPECT_EQ(Load(Movie({Meta({versioned, ilst}, false)}))->Values.Count(), 1u);
}

TEST(QtffReader, Iso6709) {
  struct Case {
    const char* text;
    bool matches;
    const char* latitude;
    const char* longitude;
    const char* altitude;
  } cases[] = {
      {"+35.6895+139.6917+040.000/", true, "35 deg 41' 22.20\" N", "139 deg 41' 30.12\" E", "40.000"},
      {"+40.4462-074.0060/", true, "40 deg 26' 46.32\" N", "74 deg 0' 21.60\" W", ""},
      {"+4026.7717-07400.360/", true, "40 deg 26' 46.30\" N", "74 deg 0' 21.60\" W", ""},
      {"-402646.32+0740021.6-012.5/", true, "40 deg 26' 46.32\" S", "74 deg 0' 21.60\" E", "-12.5"},
      {"+12.5+013.25+000/", true, "12 deg 30' 0.00\" N", "13 deg 15' 0.00\" E", ""},
      {"+40.4.46-074.0060/", true, "", "74 deg 0' 21.60\" W", ""},
      {"40.4462-074.0060/", false, "", "", ""},
      {"+\xD9\xA4\xD9\xA0.5+10.0/", false, "", "", ""},  // Arabic-Indic digits are no ISO 6709 digits
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    std::string lat, lon, alt;
    EXPECT_EQ(ParseISO6709(c.text, lat, lon, alt), c.matches) << c.text;
    EXPECT_EQ(lat, c.latitude) << c.text;
    EXPECT_EQ(lon, c.longitude) << c.text;
    EXPECT_EQ(alt, c.altitude) << c.text;
  }
  // Numbers in the text always use '.'; the seconds take the user's separator.
  SeparatorGuard comma(",");
  std::string lat, lon, alt;
  ASSERT_TRUE(ParseISO6709("+40.4462-074.0060/", lat, lon, alt));
  EXPECT_EQ(lat, "40 deg 26' 46,32\" N");
  EXPECT_EQ(lon, "74 deg 0' 21,60\" W");
}

TEST(QtffReader, KeyNormalisation) {
  EXPECT_EQ(NormalizeQtffKey("com.apple.quicktime.location.ISO6709"), "LocationISO6709");
  EXPECT_EQ(NormalizeQtffKey("com.apple.quicktime.make"), "Make");
  EXPECT_EQ(NormalizeQtffKey("com.apple.quicktime.creationdate"), "Creationdate");
  EXPECT_EQ(NormalizeQtffKey("com.android.version"), "ComAndroidVersion");
}

TEST(QtffReader, UserDataTextRecords) {
  // Language codes from 0x400 are packed ISO 639 codes with UTF-8 text; below, Mac Roman.
  const std::string udta = Box("udta", {
      UdtaText("\xA9nam", "Caf\xC3\xA9", 0x55C4),
      UdtaText("\xA9" "ART", "Caf\x8E", 0),
      // Two records in one box; the second must not be read as a box header.
      Box("\xA9" "cmt", Be16(3) + Be16(0) + "one" + Be16(3) + Be16(0) + "two"),
      // A text length past its box.
      Box("\xA9" "alb", Be16(200) + Be16(0) + "Album"),
      UdtaText("\xA9xyz", "+40.4462-074.0060/", 0x15C7),
      UdtaText("\xA9" "day", "2023-04-05", 0x55C4),
      // A date longer than its box.
      Box("\xA9" "day", Be16(50) + Be16(0) + "1999"),
  });
  const auto r = Load(Movie({udta, Mvhd(600, 1200)}));
  EXPECT_EQ(r->GetFormatValue("\xA9" "day"), "2023-04-05");
  EXPECT_EQ(r->GetValue("Date"), "");
  EXPECT_EQ(r->GetValue("Title"), "Caf\xC3\xA9");
  EXPECT_EQ(r->GetValue("Artist"), "Caf\xC3\xA9");
  EXPECT_EQ(r->GetValue("Comment"), "one");
  EXPECT_EQ(r->GetValue("Album"), "Album");
  EXPECT_EQ(r->GetValue("GPSLatitude"), "40 deg 26' 46.32\" N");
  EXPECT_EQ(r->GetValue("GPSAltitude"), "");
  EXPECT_EQ(r->GetValue("Duration"), "2");
}

// ---- HEIF and CR3 ----

std::string ExifTiff(const std::string& make, const std::string& model = "") {
  TTiffBuilder tiff;
  const int ifd0 = tiff.AddIfd();
  tiff.Ascii(ifd0, 0x010F, make);
  if (!model.empty()) tiff.Ascii(ifd0, 0x0110, model);
  return tiff.Build();
}

// An item-information entry of version 2 (16-bit id) or 3 (32-bit id): the four-character
// type, the item name, then what the type adds.
std::string Infe(uint32_t id, const std::string& type, const std::string& name = "", const std::string& extra = "",
                 uint8_t version = 2) {
  const std::string idField = version == 3 ? Be32(id) : Be16(static_cast<uint16_t>(id));
  return FullBox("infe", version, idField + Be16(0) + type + name + std::string(1, '\0') + extra);
}

const std::string kXmpContent = Z("application/rdf+xml") + Z("");

struct TExtent {
  uint32_t Offset;
  uint32_t Length;
};

// iloc version 1 with 4-byte offsets and lengths, no base offset.
std::string Iloc(const std::vector<std::pair<uint16_t, std::vector<TExtent>>>& items, uint8_t version = 1) {
  std::string body = Be16(0x4400) + Be16(static_cast<uint32_t>(items.size()));
  for (const auto& [id, extents] : items) {
    body += Be16(id) + Be16(0) + Be16(0) + Be16(static_cast<uint32_t>(extents.size()));
    for (const auto& e : extents) body += Be32(e.Offset) + Be32(e.Length);
  }
  return FullBox("iloc", version, body);
}

std::string Ispe(uint32_t width, uint32_t height) { return FullBox("ispe", 0, Be32(width) + Be32(height)); }

// A HEIF file: ftyp, meta (iinf, iloc, iprp), then mdat with the items' bytes. The offsets of
// the extents are relative to the mdat body and are fixed up here.
std::string Heif(const std::string& exifPayload, const std::string& xmp, bool splitExif,
                 const std::vector<std::string>& properties, uint8_t ilocVersion = 1,
                 const std::string& entries = Infe(1, "Exif") + Infe(2, "mime", "", kXmpContent) + Infe(3, "hvc1")) {
  const std::string iinf = FullBox("iinf", 0, Be16(3) + entries);
  const std::string iprp = Box("iprp", {Box("ipco", properties)});
  const auto build = [&](uint32_t mdatBody) {
    std::vector<TExtent> exif;
    if (splitExif) {
      const uint32_t half = static_cast<uint32_t>(exifPayload.size() / 2);
      exif = {{mdatBody, half}, {mdatBody + half, static_cast<uint32_t>(exifPayload.size()) - half}};
    } else {
      exif = {{mdatBody, static_cast<uint32_t>(exifPayload.size())}};
    }
    const std::vector<TExtent> xmpExtent = {{mdatBody + static_cast<uint32_t>(exifPayload.size()),
                                             static_cast<uint32_t>(xmp.size())}};
    const std::string iloc = Iloc({{1, exif}, {2, xmpExtent}}, ilocVersion);
    return Ftyp("heic") + FullBox("meta", 0, Hdlr("pict") + iinf + iloc + iprp);
  };
  const size_t headLength = build(0).size();
  return build(static_cast<uint32_t>(headLength + 8)) + Box("mdat", exifPayload + xmp);
}

std::string XmpPacketWithTitle(const std::string& title) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
         "<rdf:li xml:lang='x-default'>" +
         title + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

TEST(QtffReader, HeifItems) {
  const std::string exif = Be32(6) + std::string("Exif\0\0", 6) + ExifTiff("Zelvan", "Heif Camera");
  const std::string xmp = XmpPacketWithTitle("Heif Title");
  for (bool split : {false, true}) {
    const auto r = Load(Heif(exif, xmp, split, {Ispe(320, 240), Ispe(4032, 3024)}));
    EXPECT_EQ(r->GetValue("HeaderFileType"), "heic");
    EXPECT_EQ(r->GetValue("Make"), "Zelvan") << split;
    EXPECT_EQ(r->GetValue("Model"), "Heif Camera");
    EXPECT_EQ(r->GetValue("Title"), "Heif Title");
    EXPECT_EQ(r->GetValue("ImageWidth"), "4032");
    EXPECT_EQ(r->GetValue("ImageHeight"), "3024");
    ASSERT_NE(r->Children.FindChild<TExif>(), nullptr);
    EXPECT_EQ(r->Children.FindChild<TExif>()->Priority, kExifPriority);
    EXPECT_EQ(r->Children.FindChild<TXmp>()->Priority, kXmpPriority);
  }
  // The primary image's extents win in either order; widths past 2^31 keep their value.
  auto r = Load(Heif(exif, xmp, false, {Ispe(4032, 3024), Ispe(320, 240)}));
  EXPECT_EQ(r->GetValue("ImageWidth"), "4032");
  r = Load(Heif(exif, xmp, false, {Ispe(3000000000u, 2)}));
  EXPECT_EQ(r->GetValue("ImageWidth"), "3000000000");
  // A TIFF header straight after an offset of 0.
  r = Load(Heif(Be32(0) + ExifTiff("Direct"), xmp, false, {}));
  EXPECT_EQ(r->GetValue("Make"), "Direct");
  // Version 3 item locations are not read: no item is extracted.
  r = Load(Heif(exif, xmp, false, {Ispe(64, 48)}, 3));
  EXPECT_EQ(r->GetValue("Make"), "");
  EXPECT_EQ(r->GetValue("ImageWidth"), "64");
}

TEST(QtffReader, HeifItemTypesAreFourCharacterCodes) {
  const std::string exif = Be32(6) + std::string("Exif\0\0", 6) + ExifTiff("Zelvan");
  const std::string xmp = XmpPacketWithTitle("Heif Title");
  struct Case {
    const char* what;
    std::string entries;
    const char* make;
    const char* title;
  };
  const Case cases[] = {
      // As heif-enc writes them: empty names, the XMP content type after the name.
      {"unnamed", Infe(1, "Exif") + Infe(2, "mime", "", kXmpContent), "Zelvan", "Heif Title"},
      {"named", Infe(1, "Exif", "ExifData") + Infe(2, "mime", "XMP", kXmpContent), "Zelvan", "Heif Title"},
      {"version 3, no encoding text", Infe(1, "Exif", "", "", 3) + Infe(2, "mime", "", Z("application/rdf+xml"), 3),
       "Zelvan", "Heif Title"},
      {"other content type", Infe(1, "Exif") + Infe(2, "mime", "", Z("text/xml") + Z("")), "Zelvan", ""},
      // A padded code is trimmed: a "uri " item is not taken for anything read.
      {"uri item", Infe(1, "uri ", "", Z("urn:example")) + Infe(2, "mime", "", kXmpContent), "", "Heif Title"},
      // Versions 0 and 1 have no item type at all.
      {"version 1", FullBox("infe", 1, Be16(1) + Be16(0) + Z("Exif") + Z("") + Z("")) + Infe(2, "mime", "", kXmpContent),
       "", "Heif Title"},
  };
  for (const auto& c : cases) {
    const auto r = Load(Heif(exif, xmp, false, {}, 1, c.entries));
    EXPECT_EQ(r->GetValue("Make"), c.make) << c.what;
    EXPECT_EQ(r->GetValue("Title"), c.title) << c.what;
  }
}

// A HEIF file of count Exif items, each placed by extentOf(item index) in an mdat of mdatBody;
// the extent offsets are relative to the mdat body.
std::string HeifOfManyItems(uint16_t count, const std::string& mdatBody, const std::function<TExtent(uint16_t)>& extentOf) {
  std::string entries;
  for (uint16_t i = 0; i < count; ++i) entries += Infe(i + 1u, "Exif");
  const std::string iinf = FullBox("iinf", 0, Be16(count) + entries);
  const auto build = [&](uint32_t mdatStart) {
    std::vector<std::pair<uint16_t, std::vector<TExtent>>> items;
    for (uint16_t i = 0; i < count; ++i) {
      TExtent e = extentOf(i);
      e.Offset += mdatStart;
      items.push_back({static_cast<uint16_t>(i + 1), {e}});
    }
    return Ftyp("heic") + FullBox("meta", 0, Hdlr("pict") + iinf + Iloc(items));
  };
  const size_t headLength = build(0).size();
  return build(static_cast<uint32_t>(headLength + 8)) + Box("mdat", mdatBody);
}

TEST(QtffReader, HeifItemsCopyBoundedBytes) {
  // A 1 MiB Exif block that 4000 items name: it is copied and read once, not 4000 times.
  std::string block = Be32(6) + std::string("Exif\0\0", 6) + ExifTiff("Zelvan");
  block.resize(1 << 20, '\0');
  const uint16_t count = 4000;
  const std::string shared = HeifOfManyItems(count, block, [&](uint16_t) { return TExtent{0, 1u << 20}; });
  test::TCountingStream sharedStream(shared);
  TQtffMeta reader;
  reader.LoadFromStream(sharedStream);
  EXPECT_EQ(reader.GetValue("Make"), "Zelvan");
  EXPECT_LT(sharedStream.BytesRead, static_cast<int64_t>(shared.size()) + (1 << 20));

  // Blocks that differ by one byte each share nothing: the bytes of all items together are
  // bounded, and the items read before the bound keep their values.
  block.resize((1 << 20) + count, '\0');
  const std::string shifted = HeifOfManyItems(count, block, [&](uint16_t i) { return TExtent{i, 1u << 20}; });
  test::TCountingStream shiftedStream(shifted);
  TQtffMeta shiftedReader;
  try {
    shiftedReader.LoadFromStream(shiftedStream);
  } catch (const Exception&) {
    // Blocks that start inside the first one are no Exif blocks: their child's error is raised.
  }
  EXPECT_EQ(shiftedReader.GetValue("Make"), "Zelvan");
  EXPECT_LT(shiftedStream.BytesRead, (80 << 20));
}

TEST(QtffReader, HeifMalformedItems) {
  const std::string iinfZero = FullBox("iinf", 0, Be16(2) + Be32(0) + "infe" + std::string(32, '\0'));
  auto r = Load(Ftyp("heic") + FullBox("meta", 0, iinfZero) + Box("moov", {Mvhd(600, 1200)}));
  EXPECT_EQ(r->GetValue("Duration"), "2");
  // Extents outside the file, overflowing, or an extent count far beyond the box's bytes.
  const std::string iinf = FullBox("iinf", 0, Be16(1) + Infe(1, "Exif"));
  const std::string outside = Iloc({{1, {{0x7FFFFFF0, 0x100}}}});
  const std::string overflow =
      FullBox("iloc", 1, Be16(0x8880) + Be16(1) + Be16(1) + Be16(0) + Be16(0) + Be64(~0ull) + Be16(1) +
                             Be64(16) + Be64(16));
  const std::string manyExtents = FullBox("iloc", 1, Be16(0x0000) + Be16(1) + Be16(1) + Be16(0) + Be16(0) + Be16(65535));
  const std::string hugeCount = FullBox("iloc", 2, Be16(0x4400) + Be32(0xFFFFFFFF) + Be32(1));
  for (const auto& iloc : {outside, overflow, manyExtents, hugeCount}) {
    r = Load(Ftyp("heic") + FullBox("meta", 0, iinf + iloc) + Box("moov", {Mvhd(600, 1200)}));
    EXPECT_EQ(r->Children.Count(), 0u);
    EXPECT_EQ(r->GetValue("Duration"), "2");
  }
}

// A CR3 file: ftyp "crx ", a moov with the Canon uuid box holding CMT1, CMT2 and THMB.
std::string Cr3(const std::string& thmb) {
  TTiffBuilder cmt2;
  cmt2.Ascii(cmt2.AddIfd(), 0x9003, "2024:05:06 07:08:09");
  const std::string canon = Bytes({0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0, 0x81, 0x11, 0xF4, 0xCE, 0x46,
                                   0x2B, 0x6A, 0x48});
  return Ftyp("crx ") + Box("moov", {Box("uuid", canon + Box("CMT1", ExifTiff("Canon", "EOS R")) +
                                                     Box("CMT2", cmt2.Build()) + thmb),
                                     Mvhd(600, 1200)});
}

TEST(QtffReader, CanonRaw) {
  const std::string jpeg = "\xFF\xD8 preview \xFF\xD9";
  const std::string thmb = Box("THMB", std::string(16, 'h') + jpeg);
  const std::string file = Cr3(thmb);
  auto r = Load(file);
  EXPECT_EQ(r->GetValue("HeaderFileType"), "crx");
  EXPECT_EQ(r->GetValue("Make"), "Canon");
  EXPECT_EQ(r->GetValue("Model"), "EOS R");
  EXPECT_EQ(r->GetValue("DateTimeOriginal"), "2024:05:06 07:08:09");
  EXPECT_EQ(r->GetValue("Duration"), "2");
  ASSERT_TRUE(r->HasEmbeddedImage());
  EXPECT_EQ(file.substr(static_cast<size_t>(r->EmbeddedOffset), static_cast<size_t>(r->EmbeddedLength)), jpeg);
  // A child reading a memory copy records no preview.
  EXPECT_FALSE(Load(file, kQtffPriority)->HasEmbeddedImage());
  // A THMB body of 16 bytes or less has no preview.
  for (size_t n : {0u, 8u, 16u}) EXPECT_FALSE(Load(Cr3(Box("THMB", std::string(n, 'h'))))->HasEmbeddedImage()) << n;
}

TEST(QtffReader, FactoryMakesTheReader) {
  RegisterMetadataReaders();
  for (const char* name : {"a.mov", "a.mp4", "a.m4a", "a.heic", "a.avif", "a.cr3", "a.m4v", "a.hif"})
    EXPECT_NE(dynamic_cast<TQtffMeta*>(TMetaFileFactory::CreateReader(name).get()), nullptr) << name;
}

}  // namespace
}  // namespace zelv
