// The pictures the thumbnail worker tests draw, made here rather than taken from elsewhere: the
// shapes that hold a drawing library longest (many semi-transparent paths with a wide stroke; one
// very long text) and ordinary pictures (a photo-like JPEG, a PNG, an SVG icon).
#pragma once

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace zelv::test {

// About `bytes` of SVG: paths of many segments, each semi-transparent with a wide stroke, which
// the renderer fills and strokes one over the other across the whole picture.
inline std::string SlowPathsSvg(size_t bytes) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">\n";
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  while (svg.size() < bytes) {
    std::string path = "<path fill=\"#3080c0\" fill-opacity=\"0.3\" stroke=\"#c03030\" stroke-opacity=\"0.4\" "
                       "stroke-width=\"90\" stroke-linejoin=\"round\" d=\"M";
    path += std::to_string(next(2000)) + " " + std::to_string(next(2000));
    for (int i = 0; i < 60; ++i)
      path += " Q" + std::to_string(next(2000)) + " " + std::to_string(next(2000)) + " " +
              std::to_string(next(2000)) + " " + std::to_string(next(2000));
    path += "Z\"/>\n";
    svg += path;
  }
  svg += "</svg>\n";
  return svg;
}

// One <text> of `characters` letters and blanks.
inline std::string LongTextSvg(size_t characters) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
                    "<text x=\"0\" y=\"20\" font-size=\"14\">";
  static constexpr std::string_view kWords = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
  svg.reserve(svg.size() + characters + 32);
  for (size_t left = characters; left > 0;) {
    const size_t take = std::min(left, kWords.size());
    svg.append(kWords.substr(0, take));
    left -= take;
  }
  svg += "</text></svg>\n";
  return svg;
}

inline std::string IconSvg(const char* colour) {
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                     "<rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"8\" fill=\"") +
         colour + "\"/><circle cx=\"32\" cy=\"32\" r=\"14\" fill=\"#ffffff\"/></svg>\n";
}

// A picture with some structure (so that a JPEG of it is not trivially small).
inline QImage OrdinaryPicture(int width, int height, QColor base) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb((base.red() + x / 4) & 255, (base.green() + y / 4) & 255, (base.blue() + (x ^ y) / 16) & 255);
  }
  return image;
}

inline bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

inline bool WritePicture(const std::string& path, const QImage& image, const char* format) {
  QImageWriter writer(QString::fromStdString(path), format);
  return writer.write(image);
}

}  // namespace zelv::test
