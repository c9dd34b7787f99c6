// fuzz-corpus:
// The import of the previous version's settings over arbitrary "settings.ini" and
// "paternlist.dat" bytes, into a scratch configuration in a private folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <algorithm>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/version_convert.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace {

// Sets up one scratch folder per process, on the first call only, and points the program's paths
// into it. Each input then becomes two old settings files, which the import reads.
std::string Scratch() {
  static const std::string folder = [] {
    std::string base = std::filesystem::temp_directory_path().string() + "/zelv_old_settings_fuzz_" +
                       std::to_string(static_cast<long>(::getpid()));
    std::filesystem::create_directories(base + "/program");
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    zelv::platform::SetProgramFolderOverride(base + "/program/");
    // Comes last, so that no path worked out before the two redirections stays in use.
    zelv::ResetAppPathsForTesting();
    return base;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch();
  // The first byte splits the input between the two files.
  const size_t split = size == 0 ? 0 : std::min<size_t>(size - 1, static_cast<size_t>(data[0]) * size / 256);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // With 100 bytes and a first byte of 128, split is 50: settings take bytes 1 to 50, patterns 51
  // to 99. A single byte gives split 0 and two empty texts, since substr accepts a start equal to
  // the length.
  const std::string settings = size == 0 ? std::string() : bytes.substr(1, split);
  const std::string patterns = size == 0 ? std::string() : bytes.substr(1 + split);
  zelv::TVersionConvert::ResetForTesting();
  const std::string oldData = zelv::TVersionConvert::GetOldFileName(zelv::apConfigFile);
  std::filesystem::create_directories(std::filesystem::path(oldData).parent_path());
  zelv::platform::WriteFileAtomic(oldData, settings);
  zelv::platform::WriteFileAtomic(zelv::TVersionConvert::GetOldFileName(zelv::apPatternListFile), patterns);
  // The folder and the global Config outlive an input, so both are reset here for the next import
  // to start alike.
  zelv::platform::DeleteFile(zelv::GetAppPath(zelv::apConfigFile));
  zelv::Config.SetDefaults();
  zelv::Config.Patterns.clear();
  std::string version;
  zelv::TVersionConvert::FindOldVersion(version);
  zelv::TVersionConvert::ImportOldSettings();
  return 0;
}
