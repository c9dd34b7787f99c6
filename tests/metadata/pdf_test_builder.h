// Small PDF files built in the tests: objects as text, a trailer, deflated streams.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

namespace zelv::test {

inline std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

inline std::string PdfObj(int num, const std::string& body, int gen = 0) {
  return std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
}

// A stream object; deflated (and marked FlateDecode) when flate is true.
inline std::string PdfStream(int num, const std::string& dictEntries, const std::string& data, bool flate = false) {
  const std::string bytes = flate ? Deflate(data) : data;
  return PdfObj(num, "<< /Length " + std::to_string(bytes.size()) + (flate ? " /Filter /FlateDecode" : "") +
                         (dictEntries.empty() ? "" : " " + dictEntries) + " >>\nstream\n" + bytes + "\nendstream");
}

inline std::string PdfFile(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R /Info 2 0 R",
                           const std::string& version = "1.7") {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  for (const std::string& object : objects) out += object;
  out += "trailer\n<< " + trailer + " >>\nstartxref\n0\n%%EOF\n";
  return out;
}

// A catalog (1), a page tree (3) with one page (4) whose content (5) shows the given operators
// with font F1 (6, optional ToUnicode 7); objects extra are appended.
inline std::string OnePagePdf(const std::string& content, const std::string& fontEntries = "/Subtype /Type1 /BaseFont /Helvetica",
                              const std::string& toUnicode = "", std::vector<std::string> extra = {}) {
  std::vector<std::string> objects = {
      PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"),
      PdfObj(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"),
      PdfObj(4, "<< /Type /Page /Parent 3 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>"),
      PdfStream(5, "", content, true),
      PdfObj(6, "<< /Type /Font " + fontEntries + (toUnicode.empty() ? "" : " /ToUnicode 7 0 R") + " >>"),
  };
  if (!toUnicode.empty()) objects.push_back(PdfStream(7, "", toUnicode, true));
  for (std::string& e : extra) objects.push_back(std::move(e));
  return PdfFile(objects, "/Root 1 0 R");
}

}  // namespace zelv::test
