/*
 * Computes the icon's path in the user's icon theme and writes the built-in SVG there when the
 * file differs from it or reading it throws an Exception; removal deletes the same path.
 */
#include "platform/app_icon.h"

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv::platform {

std::string AppIconPath() {
  return UserDataHome() + "icons/hicolor/scalable/apps/" + kAppIconName + ".svg";
}

void InstallAppIcon() {
  const std::string path = AppIconPath();
  const std::string svg(kAppIconSvg);
  try {
    if (ReadWholeFile(path, svg.size() + 1) == svg) return;
  } catch (const Exception&) {
    // Missing or unreadable: written below.
  }
  ForceDirectories(ExtractFilePath(path));
  WriteFileAtomic(path, svg);
}

void RemoveAppIcon() { DeleteFile(AppIconPath()); }

}  // namespace zelv::platform
