/*
 * Walks the boxes of the file and stores brand, image size and XML text as values. LoadFromStream
 * accepts the stream by its signature box and leaves the rest to ReadBoxes, which calls itself for
 * "jp2h", hands "xml " payloads to ReadXml and gives a whole "moov" box to a QuickTime child.
 * After a box with a payload the walk seeks to the box's end, however much of it was read. ReadXml
 * gathers texts by element path and adds them once the document is walked.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/jpeg2000_reader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/qtff_reader.h"
#include "metadata/xml_document.h"

namespace zelv {

namespace {

constexpr uint32_t kSignature = 0x0D0A870A;
// "jp2h" boxes nest; deeper nesting than this is no real file.
constexpr int kMaxBoxDepth = 8;
// Limits of the element paths of XML boxes.
constexpr size_t kMaxXmlDepth = 32;
constexpr size_t kMaxPathBytes = 1 << 10;
constexpr size_t kMaxPaths = 4096;

// Box types and brands are padded to four bytes with spaces, so "jp2 " becomes "jp2"; a text of
// spaces alone becomes empty.
std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string BrandName(const std::string& brand) {
  static const std::map<std::string, std::string> kNames = {
      {"jp2", "JPEG 2000 Image"},           {"jpm", "JPEG 2000 Compound Image"},
      {"jpx", "JPEG 2000 with extensions"}, {"jxl", "JPEG XL Image"},
      {"jph", "High-throughput JPEG 2000"}, {"mjp2", "Motion JPEG 2000"}};
  const auto found = kNames.find(brand);
  return found != kNames.end() ? found->second : brand;
}

bool IsText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

}  // namespace

std::string TJpeg2000Meta::NormalizeKey(const std::string& key) const {
  std::string normal = TMetaData::NormalizeKey(key);
  // The casts are needed because tolower and toupper are undefined for negative char values.
  // ReadXml builds its paths from these keys, so names that differ only in case after the base
  // normalisation share a path.
  for (size_t i = 1; i < normal.size(); ++i)
    normal[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(normal[i])));
  if (!normal.empty()) normal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(normal[0])));
  return normal;
}

void TJpeg2000Meta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 12) return;
  const uint32_t length = stream.ReadU32BE();
  std::string type;
  StreamReadRaw(stream, type, 4);
  type = Trim(type);
  const uint32_t payload = stream.ReadU32BE();
  if (length != 12 || payload != kSignature || (type != "jP" && type != "JXL")) return;
  ReadBoxes(stream, stream.Size(), 0);
}

// Each round moves on by at least the 8 header bytes, so the loop ends. A length of 0 ends only
// the current level: the caller of a nested walk goes on after the parent box.
void TJpeg2000Meta::ReadBoxes(TStream& stream, int64_t end, int depth) {
  while (stream.Position() < end) {
    const int64_t start = stream.Position();
    if (end - start < 8) throw EReadError();
    const uint32_t length = stream.ReadU32BE();
    char typeBytes[4];
    stream.ReadBuffer(typeBytes, sizeof typeBytes);
    const std::string_view type(typeBytes, 4);
    // Length 0 runs to the end of the file (the code stream): nothing after it is a box.
    if (length == 0) return;
    // The length counts the header too: a box of length 20 has a payload of 12. A length of 1
    // means that the real one follows the type in 64 bits, which makes the header 16 bytes.
    uint64_t total = length;
    int64_t header = 8;
    if (length == 1) {
      if (end - start < 16) throw EReadError();
      total = stream.ReadU64BE();
      header = 16;
    }
    // An empty box, or one whose length is shorter than its header: the next box follows it.
    if (total <= static_cast<uint64_t>(header)) continue;
    // Tested before the cast below, so start plus total cannot overflow and a box cannot reach
    // past its parent.
    if (total > static_cast<uint64_t>(end - start)) throw EReadError();
    const int64_t boxEnd = start + static_cast<int64_t>(total);
    const int64_t payloadLength = boxEnd - start - header;

    if (type == "ftyp") {
      if (payloadLength >= 4) {
        std::string brand;
        StreamReadRaw(stream, brand, 4);
        AddValue("MajorBrand", BrandName(Trim(brand)));
      }
    } else if (type == "ihdr") {
      if (payloadLength >= 8) {
        // The height comes before the width in this box.
        const uint32_t height = stream.ReadU32BE();
        const uint32_t width = stream.ReadU32BE();
        if (width != 0) AddValue("ImageWidth", std::to_string(width));
        if (height != 0) AddValue("ImageHeight", std::to_string(height));
      }
    } else if (type == "xml ") {
      if (AffordMetaBlock(static_cast<uint64_t>(payloadLength))) {
        std::string text;
        StreamReadRaw(stream, text, static_cast<uint32_t>(payloadLength));
        ReadXml(text);
      }
    } else if (type == "moov") {
      if (AffordMetaBlock(total)) {
        std::string box;
        // The child gets the box with its header, so the stream goes back to the box's start and
        // total bytes are copied, not just the payload.
        stream.Seek(start);
        StreamReadRaw(stream, box, static_cast<uint32_t>(total));
        TMemoryStream movie(box);
        Children.GetOrCreateChild<TQtffMeta>(kQtffPriority)->LoadFromStream(movie);
      }
    } else if (type == "jp2h") {
      // Nested boxes are walked where they lie, within their parent.
      if (depth < kMaxBoxDepth) ReadBoxes(stream, boxEnd, depth + 1);
      else MarkMetaReadCut();
    }
    stream.Seek(boxEnd);
  }
}

void TJpeg2000Meta::ReadXml(const std::string& text) {
  TXmlWork work;
  pugi::xml_document document;
  LoadXmlDocument(document, text, work);
  struct Entry {
    std::string Text;
    bool TooLong = false;
  };
  // Nothing is added as a value until the whole document is walked, since a later text at the same
  // path may still extend an entry or make it too long.
  std::map<std::string, Entry> paths;
  // An explicit stack of (next child, path length): the paths are one string grown and cut,
  // so a deep document costs no copies per level.
  struct Frame {
    pugi::xml_node Next;
    size_t PathLength;
  };
  for (const pugi::xml_node& top : document.children()) {
    if (!top.first_child()) continue;
    std::string path;
    // The walk starts below the top element with an empty path, so that element's name is in no
    // path and text directly inside it is not stored. For c inside b inside the top element a, the
    // path consists of b and c.
    std::vector<Frame> stack{{top.first_child(), 0}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const pugi::xml_node node = frame.Next;
      if (!node) {
        stack.pop_back();
        continue;
      }
      // Must come before the push_back below, which may move the stack's storage and leave frame
      // dangling; node is a copy and stays usable.
      frame.Next = node.next_sibling();
      // Cuts off what the previous sibling's subtree appended, back to this level's own path.
      path.resize(frame.PathLength);
      if (node.type() == pugi::node_element && node.first_child()) {
        // Values below a bound on depth or path length are left, and the item says so.
        if (stack.size() >= kMaxXmlDepth) {
          MarkMetaReadCut();
          continue;
        }
        const std::string key = NormalizeKey(node.name());
        if (!WithinMetaLimit(path.size() + 1 + key.size(), kMaxPathBytes)) continue;
        if (!path.empty()) path += ' ';
        path += key;
        stack.push_back({node.first_child(), path.size()});
      } else if (IsText(node) && !path.empty()) {
        // Finding the path compares it a dozen times over.
        work.Spend(16 + path.size());
        auto found = paths.find(path);
        if (found == paths.end()) {
          // Only a new path is refused at the limit; texts of known paths are still joined.
          if (paths.size() >= kMaxPaths) {
            MarkMetaReadCut();
            continue;
          }
          found = paths.emplace(path, Entry()).first;
        } else {
          found->second.Text += ", ";
        }
        Entry& entry = found->second;
        const std::string_view value = node.value();
        // An entry once too long stays so, otherwise a later short text would be stored as if it
        // were the whole value. The separator added above counts towards the limit.
        if (entry.TooLong || entry.Text.size() + value.size() > kMaxXmlValueBytes) {
          entry.TooLong = true;
          entry.Text.clear();
        } else {
          entry.Text += value;
        }
      }
    }
  }
  for (const auto& [key, entry] : paths) {
    if (entry.TooLong) {
      MarkMetaReadCut();
      continue;
    }
    work.SpendValue(key, entry.Text);
    AddValue(key, entry.Text);
  }
}

}  // namespace zelv
