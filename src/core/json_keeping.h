// Parsing a JSON object of which one top-level list may be far longer than what its reader keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace zelv {

// Parses a JSON text as ParseJSONObject does, but of the array that the top-level key listKey
// holds only the first keep elements are built: the others are read past and counted, never
// made into values (a project file's methods past those a project keeps). *listLength receives
// the array's length in the text (0 when there is none). Between values it serves the calling
// thread's work turn, and raises EWorkStopped once that turn was stopped.
TJSONObject ParseJSONObjectKeeping(std::string_view text, const std::string& listKey, uint64_t keep,
                                   uint64_t* listLength);

}  // namespace zelv
