// The ".zelv" file association: the registry entries of the program plus, on the desktop, a
// .desktop entry, a shared-mime-info package and a mimeapps.list default under the XDG folders.
#pragma once

#include <memory>
#include <string>

namespace zelv::platform {
class TRegistry;
}

namespace zelv {

class TFileAssociation {
public:
  TFileAssociation();
  ~TFileAssociation();

  // Writes the association for the running program (registry entries, desktop files), then
  // tells the desktop to refresh. Throws when a value cannot be written.
  void Add();
  // Removes every entry; missing ones are skipped. Always refreshes the desktop at the end.
  void Remove();
  // True when ".zelv" and the open command exist and the command starts the running program.
  bool IsAssociated() const;

  // The open command that Add writes: "<program>" "%1".
  static std::string OpenCommand();

  // Names used on the desktop side.
  static constexpr const char* MimeType = "application/x-zelvan-studio";
  static constexpr const char* DesktopFileName = "zelvan-studio.desktop";

private:
  std::unique_ptr<platform::TRegistry> reg_;
};

}  // namespace zelv
