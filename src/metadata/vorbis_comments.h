// The Vorbis comment list that FLAC and Ogg files carry: a vendor text, a count and that many
// length-prefixed "NAME=value" texts, every number 32-bit little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "metadata/base/streams.h"

namespace zelv {

// A single comment longer than this is passed over (an embedded cover, typically); the
// others are still read.
constexpr uint32_t kMaxVorbisComment = 1 << 20;

// Reads the list at the position, never past end (the end of its block or packet), and calls
// add with the name and the value of each comment that has a '='; the value is everything
// after the first '=', so "URL=a?b=c" keeps "a?b=c". Both are UTF-8 as stored. A length or a
// count that does not fit ends the list there. The position afterwards is undefined.
void ReadVorbisComments(TStream& stream, int64_t end,
                        const std::function<void(const std::string& name, const std::string& value)>& add);

}  // namespace zelv
