// Builds JPEG marker segments and the blocks they carry (IPTC datasets, XMP packets, extended
// XMP chunks) byte by byte for the JPEG, IPTC and XMP reader tests.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelv::test {

inline std::string Be16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
inline std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += char(b);
  return out;
}
inline std::string Z(const char* text) { return std::string(text) + std::string(1, '\0'); }

// A marker segment: FF, the marker, the length (counting itself) and the payload.
inline std::string Segment(uint8_t marker, const std::string& payload) {
  return std::string{char(0xFF), char(marker)} + Be16(static_cast<uint32_t>(payload.size() + 2)) + payload;
}

// A frame header segment (SOFn) with one component entry per component.
inline std::string Frame(uint8_t marker, uint16_t width, uint16_t height, uint8_t precision = 8,
                         uint8_t components = 3) {
  std::string payload = std::string(1, char(precision)) + Be16(height) + Be16(width) + char(components);
  for (int i = 0; i < components; ++i) payload += Bytes({i + 1, 0x11, 0});
  return Segment(marker, payload);
}

// Start of image, the segments, a start of scan with some image data, end of image.
inline std::string Jpeg(const std::vector<std::string>& segments, const std::string& imageData = "\x12\x34\x56") {
  std::string out = Bytes({0xFF, 0xD8});
  for (const auto& s : segments) out += s;
  out += Segment(0xDA, Bytes({1, 1, 0, 0, 63, 0}));
  out += imageData;
  out += Bytes({0xFF, 0xD9});
  return out;
}

inline std::string JfifSegment(uint8_t major, uint8_t minor, uint8_t unit, uint16_t x, uint16_t y,
                               uint8_t thumbWidth = 0, uint8_t thumbHeight = 0) {
  return Segment(0xE0, Z("JFIF") + char(major) + char(minor) + char(unit) + Be16(x) + Be16(y) +
                           char(thumbWidth) + char(thumbHeight) + std::string(3u * thumbWidth * thumbHeight, '\0'));
}

inline std::string ExifSegment(const std::string& tiff) {
  return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

inline std::string XmpSegment(const std::string& packet) {
  return Segment(0xE1, Z("http://ns.adobe.com/xap/1.0/") + packet);
}

inline std::string XmpExtendedSegment(const std::string& guid, uint32_t fullLength, uint32_t offset,
                                      const std::string& chunk) {
  return Segment(0xE1, Z("http://ns.adobe.com/xmp/extension/") + guid + Be32(fullLength) + Be32(offset) + chunk);
}

// One IPTC dataset with a plain (2-byte) size.
inline std::string Dataset(uint8_t record, uint8_t dataset, const std::string& data) {
  return Bytes({0x1C, record, dataset}) + Be16(static_cast<uint32_t>(data.size())) + data;
}

// The Photoshop image resource that holds IPTC datasets (number 0x0404, empty name).
inline std::string IptcResource(const std::string& datasets, uint16_t number = 0x0404) {
  return "8BIM" + Be16(number) + Bytes({0, 0}) + Be32(static_cast<uint32_t>(datasets.size())) + datasets;
}

inline std::string IptcSegment(const std::string& datasets) {
  return Segment(0xED, Z("Photoshop 3.0") + IptcResource(datasets));
}

// An x:xmpmeta document around rdf:RDF holding the given descriptions.
inline std::string XmpDocument(const std::string& descriptions) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         descriptions + "</rdf:RDF></x:xmpmeta>";
}

inline std::string Description(const std::string& body, const std::string& attributes = "") {
  return "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"" +
         (attributes.empty() ? std::string() : " " + attributes) + ">" + body + "</rdf:Description>";
}

// A complete packet in UTF-8 with its header and trailer.
inline std::string XmpPacket(const std::string& descriptions) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + XmpDocument(descriptions) +
         "\n<?xpacket end=\"w\"?>";
}

// The MD5 digest of a text in hexadecimal digits: the GUID of an extended XMP text.
inline std::string Md5Hex(const std::string& text, bool upperCase = true) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  const char* hex = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return out;
}

}  // namespace zelv::test
