/*
 * Registers and removes a context menu entry in two places: keys in the registry store and one
 * action per file manager below the user's data and config folders. RegisterContextMenu writes the
 * keys first and then walks the list from FileManagerActions; UnregisterContextMenu walks the same
 * list, so both agree on the paths. An existing file is replaced or deleted only if it holds the
 * marker text. Thunar's list is shared with other actions, so it is edited in place, and the edit
 * is kept only if it reads back with those actions unchanged. Files left alone are noted in the
 * result while the walk goes on.
 */
#include "integration/context_menu.h"

#include <sys/stat.h>

#include <pugixml.hpp>

#include <sstream>

#include "platform/app_icon.h"
#include "platform/desktop_quoting.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace zelv {

using platform::TRegistry;
using platform::TRegistryRoot;

namespace {

// In the Windows shell's scheme "*" stands for files of whatever type and "Directory" for folders.
constexpr const char* kFileClasses[] = {"*", "Directory"};

// Folder and extension are dropped and the handler's name is added: "/opt/a/zelvcm" gives
// "zelvcm.ZelvGUID_ContextMenuEntry64".
std::string ProgIDFor(const std::string& serverPath) {
  std::string name = platform::ExtractFileName(serverPath);
  const std::string ext = platform::ExtractFileExt(name);
  name.resize(name.size() - ext.size());
  return name + "." + kContextMenuHandlerName;
}

// The marker may stand anywhere in the text. A read that throws gives false, so the callers leave
// an unreadable file alone rather than replace or delete it.
bool IsOurs(const std::string& path) {
  try {
    return platform::ReadWholeFile(path, 1u << 20).find(kContextMenuMarker) != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

// The generated texts carry the marker in a comment line, which is how a second registration
// recognises its own file and replaces it. Dropping that line from a template would make the next
// run treat the file as foreign.
void WriteOwnFile(const std::string& path, const std::string& text, bool executable, TContextMenuResult& result) {
  if (platform::PathExists(path) && !IsOurs(path)) {
    result.Problems.push_back(path + " is not ours and was left alone");
    return;
  }
  platform::ForceDirectories(platform::ExtractFilePath(path));
  platform::WriteFileAtomic(path, text);
  // Nautilus and Caja offer a script only when it is executable.
  if (executable) ::chmod(path.c_str(), 0755);
}

// A missing file is not a problem, so unregistering twice, or without having registered, reports
// nothing here.
void DeleteOwnFile(const std::string& path, TContextMenuResult& result) {
  if (!platform::PathExists(path)) return;
  if (!IsOurs(path)) {
    result.Problems.push_back(path + " is not ours and was left alone");
    return;
  }
  platform::DeleteFile(path);
}

// Nemo and Thunar take "%" codes anywhere in their command lines, inside quotes too, and "%%"
// as one "%".
std::string PercentsDoubled(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The sign is added here and once more below, so "a%b" becomes "a%%b".
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The parts are joined without a separator, here and in FileManagerActions, which relies on the
// home folders ending in a slash.
std::string ThunarFile() { return platform::UserConfigHome() + "Thunar/uca.xml"; }

// A null helper asks for removal. With no file there is then nothing to remove and none is
// created, while adding starts from an empty list.
void EditThunarFile(const std::string* helper, TContextMenuResult& result) {
  const std::string path = ThunarFile();
  std::string text;
  if (platform::PathExists(path)) {
    text = platform::ReadWholeFile(path, 16u << 20);
  } else {
    if (!helper) return;
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
  }
  const std::string before = text;
  if (!EditThunarActions(text, helper)) {
    result.Problems.push_back(path + " could not be read as Thunar's action list and was left alone");
    return;
  }
  // Registering the same helper again, with our action already last in the list, normally gives
  // the same text, and the file is then not rewritten.
  if (text == before && platform::PathExists(path)) return;
  platform::ForceDirectories(platform::ExtractFilePath(path));
  platform::WriteFileAtomic(path, text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key store

void TContextMenu::RegisterServer(const std::string& classID, const std::string& name, const std::string& serverPath) {
  // The keys follow the layout of a COM in-process server: the class id leads to the helper and to
  // the prog id, and the prog id leads back to the class id.
  TRegistry classes(TRegistryRoot::ClassesRoot);
  const std::string progID = ProgIDFor(serverPath);
  const std::string clsid = "CLSID\\" + classID;
  classes.WriteString(clsid, "", name);
  classes.WriteString(clsid + "\\InprocServer32", "", serverPath);
  classes.WriteString(clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
  classes.WriteString(clsid + "\\ProgID", "", progID);
  classes.WriteString(progID, "", "");
  classes.WriteString(progID + "\\CLSID", "", classID);
  TRegistry machine(TRegistryRoot::LocalMachine);
  const std::string extensions = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions";
  machine.CreateKey(extensions);
  machine.WriteString(extensions + "\\Approved", classID, progID);
}

void TContextMenu::UnregisterServer(const std::string& classID) {
  TRegistry classes(TRegistryRoot::ClassesRoot);
  classes.DeleteKey("CLSID\\" + classID + "\\InprocServer32");
  classes.DeleteKeyTree("CLSID\\" + classID);
}

// The name becomes a subkey and the class id its default value, which leads to the entries from
// RegisterServer. The parents are written with an empty default value first.
void TContextMenu::RegisterHandler(const std::string& classID, const std::string& fileClass, const std::string& name) {
  TRegistry classes(TRegistryRoot::ClassesRoot);
  classes.WriteString(fileClass + "\\shellex", "", "");
  classes.WriteString(fileClass + "\\shellex\\ContextMenuHandlers", "", "");
  classes.WriteString(fileClass + "\\shellex\\ContextMenuHandlers\\" + name, "", classID);
}

// The inner parent is looked at before "shellex" because deleting it may leave "shellex" without
// subkeys, so that it can go too. In the opposite order "shellex" would still hold a child and
// stay behind.
void TContextMenu::UnregisterHandler(const std::string& /*classID*/, const std::string& fileClass,
                                     const std::string& name) {
  TRegistry classes(TRegistryRoot::ClassesRoot);
  classes.DeleteKeyTree(fileClass + "\\shellex\\ContextMenuHandlers\\" + name);
  // Only subkeys count: the parents stay while another handler lives below them.
  for (const std::string& parent : {fileClass + "\\shellex\\ContextMenuHandlers", fileClass + "\\shellex"})
    if (classes.KeyExists(parent) && !classes.HasSubKeys(parent)) classes.DeleteKey(parent);
}

// ---------------------------------------------------------------------------------------------
// File-manager actions

std::vector<TFileManagerAction> FileManagerActions() {
  const std::string data = platform::UserDataHome();
  const std::string config = platform::UserConfigHome();
  // After name and path come Executable, Thunar and NoPercentInProgram; a value left out keeps its
  // default of false. RegisterContextMenu chooses the text by name, so a new name gets the shell
  // script unless a branch is added there. Nautilus and Caja show a script's file name as the menu
  // item, hence the caption in those paths.
  return {
      {"Dolphin", data + "kio/servicemenus/zelvan-studio-add.desktop", true, false},
      {"Nautilus", data + "nautilus/scripts/" + kContextMenuCaption, true, false},
      {"Caja", config + "caja/scripts/" + kContextMenuCaption, true, false},
      {"Nemo", data + "nemo/actions/zelvan-studio-add.nemo_action", false, false},
      {"Thunar", ThunarFile(), false, true},
      {"PCManFM", data + "file-manager/actions/zelvan-studio-add.desktop", false, false, true},
  };
}

// The word after "Actions=" has to match the name in the "Desktop Action" heading, or the entry
// has no command. "%F" hands over the whole selection in one call, as separate arguments.
std::string DolphinServiceMenu(const std::string& helper) {
  return std::string("# ") + kContextMenuMarker +
         "\n[Desktop Entry]\n"
         "Type=Service\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "MimeType=all/all;\n"
         "Actions=addToZelvanStudio;\n"
         "X-KDE-Priority=TopLevel\n"
         "\n"
         "[Desktop Action addToZelvanStudio]\n"
         "Name=" + platform::DesktopStringValue(kContextMenuCaption) + "\n" +
         "Icon=" + platform::kAppIconName + "\n" +
         "Exec=" + platform::DesktopExecArg(helper) + " %F\n";
}

// The marker comes second because "#!" must be the first two bytes. "$@" in double quotes keeps a
// name with spaces as one argument, and exec makes the helper's exit status that of the script.
std::string ScriptAction(const std::string& helper) {
  return std::string("#!/bin/sh\n# ") + kContextMenuMarker + ": " + kContextMenuHelpText + "\nexec " +
         platform::ShellQuote(helper) + " \"$@\"\n";
}

// The path is wrapped in three layers that are undone from the outside in: the file's value
// escapes, then the doubled percents, then the shell quotes. Changing their order would give the
// helper a different path. "%F" is added last so that it stays a code.
std::string NemoAction(const std::string& helper) {
  return std::string("# ") + kContextMenuMarker +
         "\n[Nemo Action]\n"
         "Name=" + platform::DesktopStringValue(kContextMenuCaption) + "\n" +
         "Comment=" + platform::DesktopStringValue(kContextMenuHelpText) + "\n" +
         "Icon-Name=" + platform::kAppIconName + "\n" +
         "Exec=" + platform::DesktopStringValue(PercentsDoubled(platform::ShellQuote(helper))) + " %F\n" +
         "Selection=notnone\n"
         "Extensions=any;\n";
}

// "Profiles=" names the section that holds the command, so the two have to change together.
std::string FileManagerActionFile(const std::string& helper) {
  return std::string("# ") + kContextMenuMarker +
         "\n[Desktop Entry]\n"
         "Type=Action\n"
         "Name=" + platform::DesktopStringValue(kContextMenuCaption) + "\n" +
         "Tooltip=" + platform::DesktopStringValue(kContextMenuHelpText) + "\n" +
         "Icon=" + platform::kAppIconName + "\n" +
         "Profiles=zelvanStudio;\n"
         "\n"
         "[X-Action-Profile zelvanStudio]\n"
         "MimeTypes=all/all;\n"
         "Exec=" + platform::DesktopExecArg(helper) + " %F\n";
}

// "%F" is added after the doubling; doubled as well, it would reach the helper as plain text
// instead of the selected files.
std::string ThunarCommand(const std::string& helper) {
  // Thunar reads "%%" as one "%" before it splits the command as the shell would.
  return PercentsDoubled(platform::ShellQuote(helper)) + " %F";
}

namespace {

// The unique-ids of a text's actions other than ours, and how many of ours it holds; false when
// it is no action list.
bool ReadThunarActions(const std::string& text, std::vector<std::string>& foreign, int& ours) {
  pugi::xml_document doc;
  // EditThunarText parses with the same options, so the check and the edit see the same tree.
  // Comments and blank text are kept as nodes, since the edit prints the list from them.
  const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration |
                           pugi::parse_doctype | pugi::parse_pi | pugi::parse_ws_pcdata;
  if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) return false;
  pugi::xml_node actions = doc.document_element();
  if (!actions || std::string(actions.name()) != "actions") return false;
  foreign.clear();
  ours = 0;
  for (pugi::xml_node action = actions.child("action"); action; action = action.next_sibling("action")) {
    // An action without a unique-id yields an empty string and counts as foreign. Order and
    // repeats are kept in the list, so a lost, added or moved action shows up when two lists are
    // compared.
    const std::string id = action.child_value("unique-id");
    if (id == kThunarActionID)
      ++ours;
    else
      foreign.push_back(id);
  }
  return true;
}

// Declared ahead because EditThunarActions, which checks the result, stands before the definition.
bool EditThunarText(std::string& text, const std::string* helper);

}  // namespace

// The work is done on a copy that replaces text only after the check, so a false answer leaves the
// caller's text as it was. For the ids a, ours, b, ours, the list before is a, b; afterwards it
// must again be a, b, with ours counted once when a helper is given and zero times when not.
bool EditThunarActions(std::string& text, const std::string* helper) {
  std::vector<std::string> before, after;
  int ours = 0;
  if (!ReadThunarActions(text, before, ours)) return false;
  std::string edited = text;
  if (!EditThunarText(edited, helper)) return false;
  // The text is spliced around the list; what does not read back as the same list with only
  // ours changed (bytes outside the list that the parser skipped, say) is left as it was.
  if (!ReadThunarActions(edited, after, ours) || after != before || ours != (helper ? 1 : 0)) return false;
  text = std::move(edited);
  return true;
}

namespace {

bool EditThunarText(std::string& text, const std::string* helper) {
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration |
                           pugi::parse_doctype | pugi::parse_pi | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed) return false;
  pugi::xml_node actions = doc.document_element();
  if (!actions || std::string(actions.name()) != "actions") return false;
  // Ours may stand more than once (an edit by hand); every copy goes, the new one is appended.
  bool changed = false;
  for (pugi::xml_node action = actions.child("action"); action;) {
    // Fetched before the removal, which destroys the node together with its link to the next one.
    pugi::xml_node next = action.next_sibling("action");
    if (std::string(action.child_value("unique-id")) == kThunarActionID) {
      // The line break written before ours goes with it.
      pugi::xml_node before = action.previous_sibling();
      // Just a text of exactly one line break is taken; other text, such as a break followed by a
      // tab, belongs to someone's layout and stays.
      if (before.type() == pugi::node_pcdata && std::string(before.value()) == "\n") actions.remove_child(before);
      actions.remove_child(action);
      changed = true;
    }
    action = next;
  }
  if (helper) {
    // Written as one line of its own; the rest of the file keeps its layout.
    pugi::xml_node last = actions.last_child();
    // The list must end in text so that the closing tag gets a line of its own. An empty list
    // becomes break, action, break. A list that already ends in a break gets the action before it
    // and a new break before the action, which is the one the removal above takes away again.
    if (!last || last.type() != pugi::node_pcdata) actions.append_child(pugi::node_pcdata).set_value("\n");
    pugi::xml_node action = actions.insert_child_before("action", actions.last_child());
    actions.insert_child_before(pugi::node_pcdata, action).set_value("\n");
    action.append_child("icon");
    action.append_child("name").text().set(kContextMenuCaption);
    action.append_child("unique-id").text().set(kThunarActionID);
    action.append_child("command").text().set(ThunarCommand(*helper).c_str());
    action.append_child("description").text().set(kContextMenuHelpText);
    action.append_child("patterns").text().set("*");
    // Thunar offers an action just for the kinds of file it names; all six together with the
    // pattern "*" cover files and folders alike.
    for (const char* type : {"directories", "audio-files", "image-files", "other-files", "text-files", "video-files"})
      action.append_child(type);
    changed = true;
  }
  // Removing from a list that does not hold ours ends here, so the text is not printed anew and
  // keeps its exact bytes.
  if (!changed) return true;
  // What lies outside the list (declaration, comments, line breaks) is kept as it stands.
  const ptrdiff_t nameAt = actions.offset_debug();
  // The offset is that of the element's name in the text, so the nearest "<" before it opens the
  // list.
  const size_t open = nameAt > 0 ? text.rfind('<', static_cast<size_t>(nameAt)) : std::string::npos;
  // For <?xml version="1.0"?>, a line break, <actions>, a break, </actions> and a last break, open
  // is 22, the closing tag is found at 32 and its ">" at 41. The first 22 bytes and those from 42
  // on are kept, and the printed list goes between them.
  size_t end = text.rfind("</actions");
  if (end != std::string::npos && end > open) {
    end = text.find('>', end);
  } else if (open != std::string::npos) {
    end = text.find('>', open);  // "<actions/>"
  }
  std::ostringstream out;
  actions.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  if (open == std::string::npos || end == std::string::npos) {
    text = out.str();
    return true;
  }
  text = text.substr(0, open) + out.str() + text.substr(end + 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string ContextMenuHelperPath() {
  return platform::ExtractFilePath(platform::ExecutablePath()) + kContextMenuHelperName;
}

TContextMenuResult RegisterContextMenu(const std::string& programPath, const std::string& helperPath) {
  if (!platform::FileExists(helperPath))
    throw Exception("Cannot register the context menu: " + helperPath + " not found");
  // The helper reads this value to find the program it starts when no window is listening.
  TRegistry(TRegistryRoot::LocalMachine).WriteString(kProgramKey, "path", programPath);
  TContextMenu::RegisterServer(kContextMenuClassID, kContextMenuHandlerName, helperPath);
  for (const char* fileClass : kFileClasses)
    TContextMenu::RegisterHandler(kContextMenuClassID, fileClass, kContextMenuHandlerName);
  try {
    // The entries name the program's icon; without it they only lose their picture.
    platform::InstallAppIcon();
  } catch (const Exception&) {
  }
  TContextMenuResult result;
  for (const TFileManagerAction& action : FileManagerActions()) {
    if (action.Thunar) {
      EditThunarFile(&helperPath, result);
      continue;
    }
    // With a helper in "/opt/50%/" just the PCManFM entry is skipped, as it alone sets this flag;
    // the others are still written.
    if (action.NoPercentInProgram && helperPath.find('%') != std::string::npos) {
      result.Problems.push_back(action.FileManager + "'s action was not written: it cannot start a program whose path holds \"%\" (" +
                                helperPath + ")");
      continue;
    }
    // The last branch serves Nautilus and Caja, which take the same script.
    std::string text;
    if (action.FileManager == "Dolphin")
      text = DolphinServiceMenu(helperPath);
    else if (action.FileManager == "Nemo")
      text = NemoAction(helperPath);
    else if (action.FileManager == "PCManFM")
      text = FileManagerActionFile(helperPath);
    else
      text = ScriptAction(helperPath);
    WriteOwnFile(action.Path, text, action.Executable, result);
  }
  return result;
}

TContextMenuResult UnregisterContextMenu() {
  // Goes backwards through what registration did: "Directory" before "*", and the handlers before
  // the server entry they point to.
  for (auto it = std::rbegin(kFileClasses); it != std::rend(kFileClasses); ++it)
    TContextMenu::UnregisterHandler(kContextMenuClassID, *it, kContextMenuHandlerName);
  TContextMenu::UnregisterServer(kContextMenuClassID);
  TContextMenuResult result;
  for (const TFileManagerAction& action : FileManagerActions()) {
    if (action.Thunar)
      EditThunarFile(nullptr, result);
    else
      DeleteOwnFile(action.Path, result);
  }
  return result;
}

}  // namespace zelv
