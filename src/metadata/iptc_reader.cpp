/*
 * Walks the datasets of one IPTC block and turns those it has names for into text values. A
 * dataset's record and number give its name and its kind, which decides whether the bytes are read
 * as a big-endian number or as text; dates, times and a few codes are then rewritten. Values are
 * gathered by name during the walk and written to Values when it ends, even if an exception ends
 * it. Text from an earlier block is extended, not replaced.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/iptc_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metadata/base/stream_helpers.h"

namespace zelv {

namespace {

constexpr uint8_t kDatasetMarker = 0x1C;
// The Photoshop image resource header ("8BIM", number, empty name, size) in front of the
// datasets of an APP13 segment.
constexpr int64_t kResourceHeaderSize = 12;
// Longer text datasets are passed over rather than stored.
constexpr uint64_t kMaxTextLength = 255;

// How a dataset's bytes are read: the two binary kinds are printed in decimal, so the bytes 01 2C
// of a Binary16 give "300".
enum class TDatasetKind : uint8_t { Text, Binary8, Binary16 };

struct TDataset {
  uint8_t Number;
  const char* Name;
};

const TDataset kApplicationRecord[] = {
    {0, "ApplicationRecordVersion"}, {3, "ObjectTypeReference"}, {4, "ObjectAttributeReference"},
    {5, "ObjectName"}, {7, "EditStatus"}, {8, "EditorialUpdate"}, {10, "Urgency"},
    {12, "SubjectReference"}, {15, "Category"}, {20, "SupplementalCategories"},
    {22, "FixtureIdentifier"}, {25, "Keywords"}, {26, "ContentLocationCode"},
    {27, "ContentLocationName"}, {30, "ReleaseDate"}, {35, "ReleaseTime"},
    {37, "ExpirationDate"}, {38, "ExpirationTime"}, {40, "SpecialInstructions"},
    {42, "ActionAdvised"}, {45, "ReferenceService"}, {47, "ReferenceDate"},
    {50, "ReferenceNumber"}, {55, "DateCreated"}, {60, "TimeCreated"},
    {62, "DigitalCreationDate"}, {63, "DigitalCreationTime"}, {65, "OriginatingProgram"},
    {70, "ProgramVersion"}, {75, "ObjectCycle"}, {80, "By-line"}, {85, "By-lineTitle"},
    {90, "City"}, {92, "Sub-location"}, {95, "Province-State"},
    {100, "Country-PrimaryLocationCode"}, {101, "Country-PrimaryLocationName"},
    {103, "OriginalTransmissionReference"}, {105, "Headline"}, {110, "Credit"}, {115, "Source"},
    {116, "CopyrightNotice"}, {118, "Contact"}, {120, "Caption-Abstract"}, {121, "LocalCaption"},
    {122, "Writer-Editor"}, {130, "ImageType"}, {131, "ImageOrientation"},
    {135, "LanguageIdentifier"}, {150, "AudioType"}, {151, "AudioSamplingRate"},
    {152, "AudioSamplingResolution"}, {153, "AudioDuration"}, {154, "AudioOutcue"},
    {184, "JobID"}, {185, "MasterDocumentID"}, {186, "ShortDocumentID"},
    {187, "UniqueDocumentID"}, {188, "OwnerID"}, {221, "Prefs"}, {225, "ClassifyState"},
    {228, "SimilarityIndex"}, {230, "DocumentNotes"}, {231, "DocumentHistory"},
    {232, "ExifCameraInfo"},
};

const TDataset kNewsPhotoRecord[] = {
    {0, "NewsPhotoVersion"}, {10, "PictureNumber"}, {20, "ImageWidth"}, {30, "ImageHeight"},
    {40, "PixelWidth"}, {50, "PixelHeight"}, {55, "SupplementalType"},
    {60, "ColorRepresentation"}, {64, "InterchangeColorSpace"}, {65, "ColorSequence"},
    {84, "NumIndexEntries"}, {86, "BitsPerSample"}, {90, "SampleStructure"},
    {100, "ScanningDirection"}, {102, "ImageRotation"}, {120, "QuantizationMethod"},
    {130, "ExcursionTolerance"}, {135, "BitsPerComponent"}, {140, "MaximumDensityRange"},
    {145, "GammaCompensatedValue"},
};

// Names by dataset number, one array per record that has names (2 and 3).
struct TRecordTables {
  // One slot for each value of a uint8_t, so the lookup needs no range check; numbers without a
  // name stay null and their datasets are passed over.
  std::array<const char*, 256> Application{};
  std::array<const char*, 256> NewsPhoto{};
  TRecordTables() {
    for (const auto& d : kApplicationRecord) Application[d.Number] = d.Name;
    for (const auto& d : kNewsPhotoRecord) NewsPhoto[d.Number] = d.Name;
  }
};

const char* DatasetName(uint8_t record, uint8_t dataset) {
  static const TRecordTables tables;
  if (record == 2) return tables.Application[dataset];
  if (record == 3) return tables.NewsPhoto[dataset];
  return nullptr;
}

// Number 0 holds the record's version and is binary even in record 2, where the other datasets are
// text, so it is tested before the record.
TDatasetKind KindOf(uint8_t record, uint8_t dataset) {
  if (dataset == 0) return TDatasetKind::Binary16;
  if (record != 3) return TDatasetKind::Text;
  switch (dataset) {
    case 20: case 30: case 40: case 50: case 60: case 84: case 86: case 140: case 145:
      return TDatasetKind::Binary16;
    case 55: case 64: case 65: case 90: case 100: case 102: case 120: case 130: case 135:
      return TDatasetKind::Binary8;
    default:
      return TDatasetKind::Text;
  }
}

// The application record's dates, times and codes in readable form.
std::string ReformatApplicationValue(uint8_t dataset, const std::string& value) {
  // Length is the only test before a date or time is cut up; a value of another length, or a code
  // not listed, comes back unchanged.
  const std::string_view v = value;
  switch (dataset) {
    case 30: case 37: case 55: case 62:  // YYYYMMDD
      // "20240131" becomes "2024-01-31".
      if (v.size() == 8) {
        std::string date;
        date.append(v.substr(0, 4)).append("-").append(v.substr(4, 2)).append("-").append(v.substr(6));
        return date;
      }
      break;
    case 35: case 38: case 60: case 63:  // HHMMSS+HHMM
      // "143005+0200" becomes "14:30:05+02:00": the five characters from position 4 are the
      // seconds, the sign and the zone's hours together.
      if (v.size() == 11) {
        std::string time;
        time.append(v.substr(0, 2)).append(":").append(v.substr(2, 2)).append(":").append(v.substr(4, 5));
        time.append(":").append(v.substr(9));
        return time;
      }
      break;
    case 75:
      if (value == "a") return "morning";
      if (value == "p") return "evening";
      if (value == "b") return "both";
      break;
    case 131:
      if (value == "P") return "Portrait";
      if (value == "L") return "Landscape";
      if (value == "S") return "Square";
      break;
    default:
      break;
  }
  return value;
}

// Cuts spaces and control characters, zero bytes included. Without the cast, bytes from 0x80 up
// would be negative where char is signed and would be cut as well.
void TrimTrailingControls(std::string& text) {
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  text.resize(end);
}

}  // namespace

void TIptc::LoadFromStream(TStream& stream) {
  BeginParse();
  if (StreamAtEnd(stream)) return;
  // The first byte is read only to tell the two layouts apart. A marker is given back; any other
  // byte counts as the first of the 12 header bytes, so 11 are left to skip.
  if (stream.ReadU8() == kDatasetMarker)
    StreamSkip(stream, -1);
  else
    StreamSkip(stream, kResourceHeaderSize - 1);

  // Repeated datasets (one Keywords dataset per keyword) are joined here and stored once at the
  // end: joining into the dictionary for every dataset would copy the growing text each time.
  std::vector<std::string> order;
  // The map has no order of its own; the vector above keeps the names as they first appeared, and
  // flush follows it.
  std::unordered_map<std::string, std::string> joined;
  // The first dataset of a name starts from what Values already holds, later ones append. Keywords
  // "sea" and "sky" give "sea, sky", or "sun, sea, sky" if an earlier block stored "sun".
  auto store = [&](const char* name, std::string value) {
    auto it = joined.find(name);
    if (it == joined.end()) {
      const std::string* earlier = Values.Find(name);  // from an earlier block of the same file
      order.emplace_back(name);
      if (earlier == nullptr || earlier->empty()) {
        joined.emplace(name, std::move(value));
        return;
      }
      it = joined.emplace(name, *earlier).first;
    }
    it->second += ", ";
    it->second += value;
  };
  // The gathered text already begins with the earlier value, so replacing that value loses
  // nothing.
  auto flush = [&] {
    for (const auto& name : order) {
      if (Values.Contains(name))
        Values.SetValue(name, joined[name]);
      else
        AddValue(name, joined[name]);
    }
  };

  try {
    // The header takes five bytes, so a dataset is read only if at least one byte follows it.
    while (stream.Remaining() > 5) {
      uint8_t header[5];
      stream.ReadBuffer(header, sizeof header);
      if (header[0] != kDatasetMarker) break;
      const uint8_t record = header[1];
      const uint8_t dataset = header[2];
      uint64_t size = (static_cast<uint64_t>(header[3]) << 8) | header[4];
      if (header[3] & 0x80) {  // extended dataset: the size follows in four bytes
        if (stream.Remaining() < 4) break;
        size = stream.ReadU32BE();
      }
      const int64_t start = stream.Position();
      const uint64_t available = static_cast<uint64_t>(stream.Remaining());
      const bool truncated = size > available;
      // The declared size is clipped before anything is read by it: a text declared as 200 bytes
      // with 50 left is read as 50, and the break below then ends the walk.
      const uint64_t length = truncated ? available : size;

      const char* name = DatasetName(record, dataset);
      std::string value;
      if (name != nullptr) {
        switch (KindOf(record, dataset)) {
          case TDatasetKind::Binary16:
            // A number with too few bytes leaves value empty, so nothing is stored; surplus bytes
            // are skipped by the seek below.
            if (length >= 2) value = std::to_string(stream.ReadU16BE());
            break;
          case TDatasetKind::Binary8:
            if (length >= 1) value = std::to_string(stream.ReadU8());
            break;
          case TDatasetKind::Text:
            if (WithinMetaLimit(size, kMaxTextLength)) {
              std::string raw;
              StreamReadRaw(stream, raw, static_cast<uint32_t>(length));
              value = DecodeASCII(raw);
              if (record == 2) value = ReformatApplicationValue(dataset, value);
            }
            break;
        }
        TrimTrailingControls(value);
        // Blank values are dropped here, so they add no empty entry to a joined list.
        if (!value.empty()) store(name, std::move(value));
      }
      if (truncated) break;
      // Goes to the dataset's end however much of it was read, so that unnamed or overlong
      // datasets do not put the next header out of step.
      stream.Seek(start + static_cast<int64_t>(length));
    }
  } catch (...) {
    // The gathered values exist only in local variables, so they are stored before the exception
    // goes on.
    flush();
    throw;
  }
  flush();
}

}  // namespace zelv
