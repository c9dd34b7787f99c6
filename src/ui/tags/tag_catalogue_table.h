// The fixed content of the tag catalogue: its tabs with their help keywords and shown tags, and
// the labels whose inserted text, description or hint differ from the plain tag.
#pragma once

#include <span>
#include <string_view>

#include "metadata/base/meta_types.h"

namespace zelv {

// The tabs in the order they are shown; the values are the tab indexes.
enum TTagPage : int {
  tpFav = 0,
  tpFilename,
  tpNumber,
  tpData,
  tpFileInfo,
  tpTime,
  tpImage,
  tpVideo,
  tpAudio,
  tpDoc,
  tpGPS,
  tpExe,
  tpCount,
};

// An empty entry in TTagPageInfo::Tags starts a new group.
inline constexpr std::string_view kTagGroupGap;

struct TTagPageInfo {
  const char* Caption;
  const char* HelpKeyword;
  std::span<const std::string_view> Tags;
  // The kind whose metadata keys the "More" link lists; mftUnknown for a tab without the link.
  TMetaFileType MoreKind;
};

// Every tab, indexed by TTagPage.
std::span<const TTagPageInfo> TagPageTable();

struct TTagLabelInfo {
  std::string_view Tag;          // the shown tag
  std::string_view Inserts;      // the inserted text
  std::string_view Description;  // appended to the caption after " - "; may be empty
  std::string_view Hint;         // the syntax line shown as tooltip; may be empty
};

// The labels that differ from the plain form.
std::span<const TTagLabelInfo> TagLabelTable();
// The table's entry for a shown tag; for a tag not in it the plain form (inserts the tag itself,
// no description, no hint).
TTagLabelInfo FindTagLabelInfo(std::string_view tag);

}  // namespace zelv
