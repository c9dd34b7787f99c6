// Pictures whose headers understate what their decoders make, written by code: the header says a
// small picture, the decoder meets an 8000 x 8000 one (244 MB at 4 bytes a pixel) inside.
// - lying.ico: an icon whose one directory entry says 256 x 256 and holds an 8000 x 8000 PNG;
// - lying.cur: a cursor, the same entry in the other kind of the icon file;
// - lying.icns: an Apple icon whose 256 x 256 entry holds the same PNG;
// - lying.gif: a GIF whose screen is 16 x 16 and whose one picture is 8000 x 8000.
// The PNG deflates 244 MB of zeros to 249 KB; making it takes a second, so the files are made once
// into a folder beside the program that uses them and then only read.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelv::test {

namespace lying_detail {

inline void PutBig32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void PutLittle16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutLittle32(std::string& out, uint32_t v) {
  PutLittle16(out, v & 0xFFFF);
  PutLittle16(out, v >> 16);
}

inline std::string PngChunk(const char* type, const std::string& body) {
  std::string chunk;
  PutBig32(chunk, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  chunk += typed;
  PutBig32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
  return chunk;
}

// An RGBA PNG of width x height transparent pixels.
inline std::string BlankPng(uint32_t width, uint32_t height) {
  z_stream z{};
  deflateInit(&z, 9);
  const std::vector<unsigned char> row(1 + size_t{4} * width, 0);
  std::string packed;
  std::array<unsigned char, 1 << 16> out{};
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = const_cast<unsigned char*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string header;
  PutBig32(header, width);
  PutBig32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", packed) +
         PngChunk("IEND", "");
}

// An icon or cursor file (kind 1 or 2) of one entry that says it is side x side.
inline std::string IconFile(int kind, int side, const std::string& picture) {
  std::string out;
  PutLittle16(out, 0);
  PutLittle16(out, static_cast<uint32_t>(kind));
  PutLittle16(out, 1);
  out += static_cast<char>(side & 0xFF);  // 0 stands for 256
  out += static_cast<char>(side & 0xFF);
  out += std::string(2, '\0');
  PutLittle16(out, 1);
  PutLittle16(out, 32);
  PutLittle32(out, static_cast<uint32_t>(picture.size()));
  PutLittle32(out, 22);
  return out + picture;
}

inline std::string AppleIconFile(const std::string& picture) {
  std::string entry = "ic08";  // 256 x 256
  PutBig32(entry, static_cast<uint32_t>(8 + picture.size()));
  entry += picture;
  std::string out = "icns";
  PutBig32(out, static_cast<uint32_t>(8 + entry.size()));
  return out + entry;
}

inline std::string GifFile(uint32_t screen, uint32_t picture) {
  std::string out = "GIF89a";
  PutLittle16(out, screen);
  PutLittle16(out, screen);
  out += std::string(3, '\0');  // no colour table
  out += '\x2c';
  PutLittle16(out, 0);
  PutLittle16(out, 0);
  PutLittle16(out, picture);
  PutLittle16(out, picture);
  out += '\x80';  // a colour table of two
  out += std::string("\0\0\0\xff\xff\xff", 6);
  out += std::string("\x02\x01\x2c\x00", 4);  // code size 2, one block: clear, end
  return out + '\x3b';
}

inline bool WriteOnce(const std::string& path, const std::string& bytes) {
  // Written under a name of its own and renamed, so that programs making them at once never read
  // half a file.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace lying_detail

inline constexpr int kLyingSide = 8000;
inline constexpr const char* kLyingPictures[] = {"lying.ico", "lying.cur", "lying.icns", "lying.gif"};

// The folder holding the lying pictures, made on the first call of a program (and only when a
// file is missing).
inline std::string LyingPicturesFolder() {
  namespace fs = std::filesystem;
  static const std::string folder = [] {
    std::error_code ec;
    const std::string dir = fs::read_symlink("/proc/self/exe", ec).parent_path().string() + "/lying-pictures-1/";
    fs::create_directories(dir, ec);
    bool complete = true;
    for (const char* name : kLyingPictures) complete = complete && fs::exists(dir + name, ec);
    if (!complete) {
      using namespace lying_detail;
      const std::string png = BlankPng(kLyingSide, kLyingSide);
      WriteOnce(dir + "lying.ico", IconFile(1, 0, png));
      WriteOnce(dir + "lying.cur", IconFile(2, 0, png));
      WriteOnce(dir + "lying.icns", AppleIconFile(png));
      WriteOnce(dir + "lying.gif", GifFile(16, kLyingSide));
    }
    return dir;
  }();
  return folder;
}

}  // namespace zelv::test
