/*
 * Turns the payload of a stereo descriptor into named text values in a single forward read. The
 * fixed descriptor bytes give the type, layout and size flags, and the block length then tells
 * where the optional comment begins.
 */
#include "metadata/jps_reader.h"

#include <string>

#include "metadata/base/stream_helpers.h"

namespace zelv {

namespace {

const char* MonoLayout(uint8_t code) {
  switch (code) {
    case 0: return "Both Eyes";
    case 1: return "Left Eye";
    case 2: return "Right Eye";
    default: return "";
  }
}

const char* StereoLayout(uint8_t code) {
  switch (code) {
    case 1: return "Interleaved";
    case 2: return "Side By Side";
    case 3: return "Over Under";
    case 4: return "Anaglyph";
    default: return "";
  }
}

}  // namespace

void TJPS::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 6) return;
  const uint16_t blockLength = stream.ReadU16LE();
  uint8_t descriptor[4];
  stream.ReadBuffer(descriptor, sizeof descriptor);
  const uint8_t flags = descriptor[0];
  const uint8_t layout = descriptor[1];
  const uint8_t type = descriptor[2];

  // The type decides which table reads the layout byte: code 2 is "Right Eye" for mono but "Side
  // By Side" for stereo. Other types store only the two flags below.
  if (type == 0) {
    AddValue("JPSType", "Mono");
    AddValue("JPSLayout", MonoLayout(layout));
  } else if (type == 1) {
    AddValue("JPSType", "Stereo");
    AddValue("JPSLayout", StereoLayout(layout));
  }
  AddValue("JPSHeightFlag", (flags & 1) ? "Half height" : "Full height");
  AddValue("JPSWidthFlag", (flags & 2) ? "Half width" : "Full width");

  // The block length counts the 4 descriptor bytes already read, so a length of 10 skips 6 more to
  // reach the comment's length byte.
  if (blockLength > 4) StreamSkip(stream, blockLength - 4);
  if (StreamAtEnd(stream)) return;
  const uint8_t commentLength = stream.ReadU8();
  if (commentLength == 0) return;
  std::string comment;
  StreamReadAnsi(stream, comment, commentLength);
  AddValue("JPSComment", comment);
}

}  // namespace zelv
