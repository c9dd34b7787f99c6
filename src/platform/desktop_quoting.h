// Quoting for the command lines the desktop runs: Exec lines of desktop entries and POSIX shell
// words for scripts. One place, so every file we hand a file manager quotes alike.
#pragma once

#include <string>

namespace zelv::platform {

// A plain string value of a desktop entry (Name=, Comment=): backslash, line breaks and tabs
// escaped as the key-file format reads them.
std::string DesktopStringValue(const std::string& text);
// One argument of an Exec line as it is written into the file: in double quotes with '"', '`',
// '$' and '\' escaped for the Exec rules, '%' doubled so that no field code is taken from it,
// and the whole escaped once more for the key-file layer, which is undone first.
std::string DesktopExecArg(const std::string& arg);
// A POSIX shell word in single quotes ("it's" -> 'it'\''s').
std::string ShellQuote(const std::string& arg);

}  // namespace zelv::platform
