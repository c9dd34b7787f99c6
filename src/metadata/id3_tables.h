// The ID3 frame names and genre names, kept as data and built into lookups on first use.
#pragma once

#include <string>
#include <string_view>

namespace zelv {

// The value name of an ID3v2 frame id (four characters for 2.3/2.4, three for 2.2); nullptr
// for a frame that is not read.
const char* Id3FrameName(std::string_view id);
// The name of genre number n (0 to 191); nullptr outside the table.
const char* Id3GenreName(int n);

}  // namespace zelv
