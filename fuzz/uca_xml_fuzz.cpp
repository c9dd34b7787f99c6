// fuzz-corpus: xml
// Thunar's uca.xml as a user may have left it: adding and removing our action never touches
// anything but our action, and a text that is no action list stays as it was.
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "integration/context_menu.h"

namespace {

// The unique-ids of the actions, ours left out; nullopt-like flag when it does not parse.
bool ForeignIds(const std::string& text, std::vector<std::string>& ids, int& ours) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments, pugi::encoding_utf8))
    return false;
  pugi::xml_node actions = doc.document_element();
  if (std::string(actions.name()) != "actions") return false;
  ids.clear();
  ours = 0;
  for (pugi::xml_node a = actions.child("action"); a; a = a.next_sibling("action")) {
    const std::string id = a.child_value("unique-id");
    if (id == zelv::kThunarActionID)
      ++ours;
    else
      ids.push_back(id);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string helper = "/opt/zelvan studio/zelvcm";
  std::vector<std::string> before;
  int ours = 0;
  const bool parses = ForeignIds(input, before, ours);
  std::string added = input;
  if (!zelv::EditThunarActions(added, &helper)) {
    if (added != input) __builtin_trap();
    return 0;
  }
  if (!parses) return 0;  // our reader and the check's reader may differ on the edge of the format
  std::vector<std::string> after;
  if (!ForeignIds(added, after, ours) || after != before || ours != 1) __builtin_trap();
  std::string removed = added;
  if (!zelv::EditThunarActions(removed, nullptr)) __builtin_trap();
  if (!ForeignIds(removed, after, ours) || after != before || ours != 0) __builtin_trap();
  return 0;
}
