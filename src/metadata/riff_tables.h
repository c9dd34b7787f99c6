// The LIST INFO ids and the audio format tags of RIFF files, kept as data.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelv {

// The value name of a LIST INFO chunk id ("INAM" -> "Title"); nullptr for any other id.
const char* RiffInfoName(std::string_view id);
// The name of a WAVE format tag (1 -> "PCM"); nullptr for a tag without one.
const char* RiffAudioFormatName(uint16_t tag);

}  // namespace zelv
