/*
 * Ties the .zelv extension to this program in two places: registry keys under ClassesRoot, and
 * per-user desktop files (a MIME package, a desktop entry and a line in mimeapps.list). Add writes
 * the keys, then the files, and runs the desktop's database tools last so that they read the
 * finished state; Remove takes the same path with deletions. IsAssociated consults the registry
 * alone, so it does not notice when the desktop files are changed or deleted.
 */
#include "platform/file_association.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <vector>

#include "platform/app_icon.h"
#include "platform/desktop_quoting.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"

extern char** environ;

namespace zelv {
namespace {

using platform::kAppIconName;

// The extension key refers to kProgId, and the command and icon keys lie below the key of that
// name, so these paths must change together. Remove also spells out the two levels between
// kProgIdKey and kCommandKey.
const char* kExtKey = "\\.zelv";
const char* kProgId = "ZelvanStudioFile";
const char* kProgIdKey = "\\ZelvanStudioFile";
const char* kCommandKey = "\\ZelvanStudioFile\\shell\\open\\command";
const char* kIconKey = "\\ZelvanStudioFile\\DefaultIcon";

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // of non-ASCII paths can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// These three join names directly, so they rely on UserDataHome and UserConfigHome ending in a
// slash.
std::string DesktopFilePath() { return platform::UserDataHome() + "applications/" + TFileAssociation::DesktopFileName; }
std::string MimePackagePath() { return platform::UserDataHome() + "mime/packages/zelvan-studio.xml"; }
std::string MimeAppsPath() { return platform::UserConfigHome() + "mimeapps.list"; }

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Sets or removes our default in mimeapps.list, keeping every other line as it was.
void UpdateMimeApps(bool add) {
  std::string content;
  try {
    content = platform::ReadWholeFile(MimeAppsPath(), 16u << 20);
  } catch (const Exception&) {
    if (!add) return;
  }
  // The "=" belongs to the prefix so that a longer type name beginning with the same text does not
  // match.
  const std::string prefix = std::string(TFileAssociation::MimeType) + "=";
  const std::string entry = prefix + TFileAssociation::DesktopFileName;
  std::vector<std::string> lines;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::vector<std::string> out;
  bool inDefaults = false, placed = false, sawDefaults = false;
  for (const auto& line : lines) {
    if (!line.empty() && line[0] == '[') {
      // The defaults section ends at this header without a line for our type, so the entry goes in
      // just before it and still belongs to that section.
      if (inDefaults && add && !placed) {
        out.push_back(entry);
        placed = true;
      }
      inDefaults = line == "[Default Applications]";
      sawDefaults = sawDefaults || inDefaults;
    } else if (inDefaults && line.compare(0, prefix.size(), prefix) == 0) {
      // When adding, the first line for our type is replaced where it stands and later duplicates
      // are dropped; when removing, none is kept.
      if (add && !placed) {
        out.push_back(entry);
        placed = true;
      }
      continue;
    }
    out.push_back(line);
  }
  // Still unplaced means that the defaults section is missing or is the last one. In the second
  // case the end of the file lies inside it, so no new header is needed.
  if (add && !placed) {
    if (!sawDefaults) out.push_back("[Default Applications]");
    out.push_back(entry);
  }
  std::string text;
  for (const auto& l : out) text += l + "\n";
  // An unchanged file is not rewritten. A missing final line break counts as a change, since each
  // line gets one here.
  if (text == content) return;
  platform::ForceDirectories(platform::ExtractFilePath(MimeAppsPath()));
  platform::WriteFileAtomic(MimeAppsPath(), text);
}

// Runs a desktop database tool when it is installed; its absence or failure changes nothing.
void RunQuietly(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in argv, which outlive the call; the closing null marks the
  // end of the list for posix_spawnp. No shell is involved, so paths need no quoting.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    // Waiting reaps the child and keeps the tools in sequence; a wait interrupted by a signal is
    // repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Lets the desktop pick up changed types and applications.
void NotifyDesktop() {
  const std::string mime = platform::UserDataHome() + "mime";
  if (platform::DirectoryExists(mime)) RunQuietly({"update-mime-database", mime});
  const std::string apps = platform::UserDataHome() + "applications";
  if (platform::DirectoryExists(apps)) RunQuietly({"update-desktop-database", apps});
}

}  // namespace

TFileAssociation::TFileAssociation()
    : reg_(std::make_unique<platform::TRegistry>(platform::TRegistryRoot::ClassesRoot)) {}
// Defined here, where registry.h is included, because destroying the owned TRegistry needs its
// complete type.
TFileAssociation::~TFileAssociation() = default;

// The quotes keep a path with spaces in one piece. IsAssociated compares against this text, so a
// change of format makes existing registrations count as absent until Add runs again.
std::string TFileAssociation::OpenCommand() {
  return "\"" + platform::ExecutablePath() + "\" \"%1\"";
}

void TFileAssociation::Add() {
  const std::string program = platform::ExecutablePath();
  reg_->WriteString(kExtKey, "", kProgId);
  reg_->WriteString(kExtKey, "ContentType", "text/plain");
  reg_->WriteString(kProgIdKey, "", "Zelvan Studio file");
  reg_->WriteString(kCommandKey, "", OpenCommand());
  reg_->WriteString(kIconKey, "", program + ",0");

  platform::InstallAppIcon();
  platform::ForceDirectories(platform::ExtractFilePath(MimePackagePath()));
  platform::WriteFileAtomic(MimePackagePath(),
                            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                        "  <mime-type type=\"") +
                                MimeType +
                                "\">\n"
                                "    <comment>Zelvan Studio file</comment>\n"
                                "    <icon name=\"" +
                                kAppIconName +
                                "\"/>\n"
                                "    <sub-class-of type=\"text/plain\"/>\n"
                                "    <glob pattern=\"*.zelv\"/>\n"
                                "  </mime-type>\n"
                                "</mime-info>\n");
  platform::ForceDirectories(platform::ExtractFilePath(DesktopFilePath()));
  // Only the program path goes through DesktopExecArg; " %f" is appended outside it because the
  // function would double the percent sign and the field code would be lost.
  platform::WriteFileAtomic(DesktopFilePath(), "[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Zelvan Studio\n"
                                               "Comment=Rename, move or copy many files and folders in one batch\n"
                                               "Exec=" +
                                                   platform::DesktopExecArg(program) +
                                                   " %f\n"
                                                   "Icon=" +
                                                   kAppIconName +
                                                   "\n"
                                                   "Terminal=false\n"
                                                   "Categories=Utility;FileTools;\n"
                                                   "MimeType=" +
                                                   XmlEscape(MimeType) + ";\n");
  // Runs after the desktop entry is written, since the default refers to that entry by file name.
  UpdateMimeApps(true);
  NotifyDesktop();
}

void TFileAssociation::Remove() {
  // Innermost keys first: a key with subkeys cannot be deleted; a key goes with its values.
  for (const char* key : {kExtKey, kCommandKey, "\\ZelvanStudioFile\\shell\\open", "\\ZelvanStudioFile\\shell", kIconKey,
                          kProgIdKey})
    reg_->DeleteKey(key);
  platform::DeleteFile(MimePackagePath());
  platform::DeleteFile(DesktopFilePath());
  platform::RemoveAppIcon();
  try {
    UpdateMimeApps(false);
  } catch (const Exception&) {
    // The association is gone either way; a stale default names a missing entry and is ignored.
  }
  NotifyDesktop();
}

bool TFileAssociation::IsAssociated() const {
  if (!reg_->KeyExists(kExtKey) || !reg_->KeyExists(kCommandKey)) return false;
  const auto command = reg_->ReadString(kCommandKey, "");
  // A missing command gives false, and so does one naming another path, for example after the
  // executable was moved. Letter case is ignored.
  return command && Lower(*command) == Lower(OpenCommand());
}

}  // namespace zelv
