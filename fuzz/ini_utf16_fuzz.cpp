// fuzz-corpus: none
// INI files as the data folder holds them: UTF-16 with its mark or UTF-8, anything in between.
// What is read survives a write and a second read unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ini_file.h"
#include "core/utf8.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/zelv-ini-fuzz-" + std::to_string(::getpid());
  zelv::platform::WriteFileAtomic(file, std::string(reinterpret_cast<const char*>(data), size));
  try {
    zelv::TIniFile first(file);
    for (const std::string& section : first.ReadSections())
      for (const std::string& key : first.ReadSection(section))
        if (!zelv::IsValidUtf8(first.ReadString(section, key, "")) && first.IsUtf16()) __builtin_trap();
    first.UpdateFile();
    zelv::TIniFile second(file);
    if (second.IsUtf16() != first.IsUtf16()) __builtin_trap();
    if (second.ReadSections() != first.ReadSections()) __builtin_trap();
    for (const std::string& section : first.ReadSections())
      for (const std::string& key : first.ReadSection(section))
        if (second.ReadString(section, key, "\x01") != first.ReadString(section, key, "\x02")) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
