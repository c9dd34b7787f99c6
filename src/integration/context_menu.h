// "Add to Zelvan Studio" in the file managers' context menus: the key-store entries of the
// handler and one user-level action per file manager, each calling the helper "zelvcm" beside
// the program. Register writes them all, whether or not that file manager is installed;
// unregister removes only ours.
#pragma once

#include <string>
#include <vector>

namespace zelv {

constexpr const char* kContextMenuClassID = "{85EF5100-D10C-11E1-82EF-B60A140DCD93}";
constexpr const char* kContextMenuHandlerName = "ZelvGUID_ContextMenuEntry64";
constexpr const char* kProgramKey = "software\\Pommerel\\Zelvan Studio\\";
constexpr const char* kContextMenuCaption = "Add to Zelvan Studio";
constexpr const char* kContextMenuHelpText = "Add selected items to Zelvan Studio";
constexpr const char* kContextMenuHelperName = "zelvcm";
// The comment line (or, in Thunar's file, the unique-id) that marks a file as ours.
constexpr const char* kContextMenuMarker = "zelvan-studio-context-menu";
constexpr const char* kThunarActionID = "zelvan-studio-add";

class TContextMenu {
 public:
  static void RegisterServer(const std::string& classID, const std::string& name, const std::string& serverPath);
  static void UnregisterServer(const std::string& classID);
  static void RegisterHandler(const std::string& classID, const std::string& fileClass, const std::string& name);
  static void UnregisterHandler(const std::string& classID, const std::string& fileClass, const std::string& name);
};

// One file of a file manager's action.
struct TFileManagerAction {
  std::string FileManager;  // "Dolphin", ...
  std::string Path;
  bool Executable = false;
  bool Thunar = false;      // an edit of uca.xml rather than a file of our own
  // Its command reaches GLib, which reads "%" codes again and cannot start a program whose path
  // holds "%": such a program gets no action there.
  bool NoPercentInProgram = false;
};
std::vector<TFileManagerAction> FileManagerActions();

// The text of each action for the given helper path.
std::string DolphinServiceMenu(const std::string& helper);
std::string ScriptAction(const std::string& helper);
std::string NemoAction(const std::string& helper);
std::string FileManagerActionFile(const std::string& helper);
std::string ThunarCommand(const std::string& helper);

// Thunar's uca.xml with our action added (or replaced) or removed; the other actions, comments
// and text stay. False, with text untouched, when it does not parse as an <actions> document.
bool EditThunarActions(std::string& text, const std::string* helper);

struct TContextMenuResult {
  std::vector<std::string> Problems;  // one line each: files not ours, a uca.xml that does not parse
};

// The helper beside the running program.
std::string ContextMenuHelperPath();

// Writes the key store and every action for the program and helper given. Throws when the
// helper is missing ("Cannot register the context menu: <path> not found"), before writing.
TContextMenuResult RegisterContextMenu(const std::string& programPath, const std::string& helperPath);
TContextMenuResult UnregisterContextMenu();

}  // namespace zelv
