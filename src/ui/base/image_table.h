// The rows of the program's shared image list: which icon of the desktop's icon theme stands for
// an image index, which drawn image of our own stands in when the theme has none, and which index
// is the variant of an image for the dark appearance.
#pragma once

#include <span>

namespace zelv {

struct TImageTableRow {
  int Index;
  // A freedesktop icon-theme name.
  const char* ThemeName;
  // The drawn stand-in: a short text (one or two symbols).
  const char* Glyph;
  // The index of the same image for the dark appearance (-1: none). A row whose index is another
  // row's DarkPartner is itself a dark variant and draws its stand-in in light ink.
  int DarkPartner;
};

std::span<const TImageTableRow> ImageTable();

}  // namespace zelv
