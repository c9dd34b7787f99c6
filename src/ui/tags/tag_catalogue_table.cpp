/*
 * Holds the tag catalogue as constant tables and answers lookups on them. One string list per tab
 * feeds kPages, whose rows are indexed by TTagPage, while kLabels is a separate table keyed by the
 * shown tag text. A page therefore says which tags appear and in what groups, and FindTagLabelInfo
 * says what such a tag inserts and how it is described. A tag without a label row inserts itself,
 * so a plain tag needs only its place in a page list. Nothing here changes at run time, so the
 * spans handed out stay valid for the whole program.
 */
#include "ui/tags/tag_catalogue_table.h"

#include <algorithm>

namespace zelv {

namespace {

// Short name for the gap entry, which is an empty view. The lists below use it only between two
// groups, so none of them starts or ends with a gap.
constexpr std::string_view G = kTagGroupGap;

// These are the shown forms; the inserted text comes from kLabels. The entry "<Word>", for
// example, inserts "<Word:1>", while "<Name>" inserts itself.
constexpr std::string_view kFilenameTags[] = {
    "<Name>", "<Ext>", "<FolderName>", "<SubFolder>", "<Word>", "<RWord>", "<Substr>", "<RSubstr>", "<Switch>",
};

// The project's named counters follow in a group of their own.
constexpr std::string_view kNumberTags[] = {
    "<Inc Nr>", "<Dec Nr>", "<Inc NrDir>", "<Inc Alpha>", "<Inc Hex>", "<Inc Roman>",
    "<Rand>",   "<Rand Str>", "<Num Files>", "<Num Dirs>", "<Num Items>",
};

// The project's custom tags follow in a group of their own.
constexpr std::string_view kDataTags[] = {"<ExifTool>", "<->", "<Csv>", "<MediaType>"};

// None of these has a row in kLabels, so each inserts itself and has no description or hint.
constexpr std::string_view kFileInfoTags[] = {
    "<Filesize Text>", "<Filesize B>", "<Filesize KB>", "<Filesize MB>",
    "<Filesize GB>",   "<Filesize TB>", "<MD5>",        "<SHA1>",
};

// Three groups of the same nine parts in the same order: plain, Created and Modified. Only the
// Date and Time entries of each group have label rows, which add a default format to the inserted
// text.
constexpr std::string_view kTimeTags[] = {
    "<Date>", "<Time>", "<Year>", "<Month>", "<Day>", "<Hour>", "<Min>", "<Sec>", "<UnixTimestamp>",
    G,
    "<Date Created>", "<Time Created>", "<Year Created>", "<Month Created>", "<Day Created>",
    "<Hour Created>", "<Min Created>", "<Sec Created>", "<UnixTimestamp Created>",
    G,
    "<Date Modified>", "<Time Modified>", "<Year Modified>", "<Month Modified>", "<Day Modified>",
    "<Hour Modified>", "<Min Modified>", "<Sec Modified>", "<UnixTimestamp Modified>",
};

// "<Width>", "<Height>", "<Subject>" and "<Title>" also stand in other tabs' lists. Labels are
// looked up by tag text alone, so a label row added for one of them would apply in every tab that
// shows it.
constexpr std::string_view kImageTags[] = {
    "<Img Year>", "<Img Month>", "<Img Day>", "<Img Hour>", "<Img Min>", "<Img Sec>", "<Img SubSec>",
    "<Img DateOriginal>", "<Img DateCreate>", "<Img TimeOriginal>", "<Img TimeCreate>",
    G,
    "<Img DPI>", "<Width>", "<Height>",
    G,
    "<Author>", "<Copyright>", "<Subject>", "<Title>",
};

// The three parts of the duration have descriptions in kLabels, but "<Duration>" itself has no row
// and takes the plain form.
constexpr std::string_view kVideoTags[] = {
    "<Width>", "<Height>", "<FrameRate>", "<Title>", "<Genre>",
    G,
    "<Video Date>", "<Video Time>", "<Video Date Year>", "<Video Date Month>", "<Video Date Day>",
    "<Video Date Hour>", "<Video Date Min>", "<Video Date Sec>",
    G,
    "<Duration>", "<Duration Hour>", "<Duration Min>", "<Duration Sec>",
};

// "<Genre>" and "<Title>" are shared with the video list. No tag here has a label row.
constexpr std::string_view kAudioTags[] = {
    "<Album>", "<Artist>", "<Genre>", "<Title>", "<Audio Year>", "<Track>", "<TrackCount>", "<Disc>", "<DiscCount>",
};

// The six mail tags have label rows that only add a hint with an optional index; their inserted
// text is the bare tag.
constexpr std::string_view kDocTags[] = {
    "<Pages>",   "<Creator>",  "<Title>",  "<Subject>", "<FromEmail>",
    "<FromName>", "<ToEmail>", "<ToName>", "<CcEmail>", "<CcName>",
};

// The two Short forms have no label row, unlike "<GPS Country>" and "<GPS State>", so they appear
// without a description.
constexpr std::string_view kGPSTags[] = {
    "<GPS Country>", "<GPS Country Short>", "<GPS City>", "<GPS State>", "<GPS State Short>",
    G,
    "<GPS Lat>", "<GPS Lat Deg>", "<GPS Lat Min>", "<GPS Lat Sec>", "<GPS Lat Dir>",
    G,
    "<GPS Lng>", "<GPS Lng Deg>", "<GPS Lng Min>", "<GPS Lng Sec>", "<GPS Lng Dir>",
    G,
    "<GPS Alt>",
};

// All plain tags: none of them is listed in kLabels.
constexpr std::string_view kExeTags[] = {
    "<Exe Product>", "<Exe Version>", "<Exe VersionMajor>", "<Exe VersionMinor>",
    "<Exe FileVersion>", "<Exe Company>", "<Exe Description>",
};

// Row order must follow TTagPage, because the row number is the tab index. The first tab has an
// empty tag span, so this table supplies no tags for it.
const TTagPageInfo kPages[] = {
    {"Fav", "tags", {}, mftUnknown},
    {"Filename", "tags_filename", kFilenameTags, mftUnknown},
    {"Number", "tags_number", kNumberTags, mftUnknown},
    {"Data", "tags_data", kDataTags, mftUnknown},
    {"File info", "tags_fileinfo", kFileInfoTags, mftUnknown},
    {"Time", "tags_datetime", kTimeTags, mftUnknown},
    {"Image", "tags_image", kImageTags, mftImage},
    {"Video", "tags_video", kVideoTags, mftVideo},
    {"Audio", "tags_audio", kAudioTags, mftAudio},
    {"Doc", "tags_docs", kDocTags, mftDocument},
    {"GPS", "tags_gps", kGPSTags, mftUnknown},
    {"Exe", "tags_exe", kExeTags, mftUnknown},
};
// Catches a row or enum value added on one side only. It checks the count, not the order: two
// swapped rows still compile and would put each other's tags under the wrong index.
static_assert(std::size(kPages) == tpCount);

// The first column must match the page lists character for character, or the lookup misses the row
// and the tag silently becomes plain. Rows that insert the tag unchanged, such as "<Rand>", exist
// for their description or hint. The time formats are written hh-nn-ss, with no ':', which would
// end the parameter.
const TTagLabelInfo kLabels[] = {
    {"<Name>", "<Name>", "File name without extension", ""},
    {"<Ext>", "<Ext>", "File extension without the dot", ""},
    {"<FolderName>", "<FolderName:1>", "Folder name", "<FolderName:Index>"},
    {"<SubFolder>", "<SubFolder:1>", "", ""},
    {"<Word>", "<Word:1>", "Indexed word of the filename", "<Word:Index:Count>"},
    {"<RWord>", "<RWord:1>", "Indexed word from the end of the filename", "<RWord:Index:Count>"},
    {"<Substr>", "<Substr:1:1>", "Substring", "<Substr:Position:Count:Start>"},
    {"<RSubstr>", "<RSubstr:1:1>", "Substring - right", "<RSubstr:Position:Count:Start>"},
    {"<Switch>", "<Switch:A:B>", "List of values to cycle through", "<Switch:Value1:Value2:Value3>"},
    {"<Inc Nr>", "<Inc Nr:1>", "Incrementing number", "<Inc Nr:Start:Step>"},
    {"<Dec Nr>", "<Dec Nr:1>", "Decrementing number", ""},
    {"<Inc NrDir>", "<Inc NrDir:1>", "Incrementing number per folder", "<Inc NrDir:Start:Step>"},
    {"<Inc Alpha>", "<Inc Alpha:A>", "Incrementing letter", "<Inc Alpha:Start:Step>"},
    {"<Inc Hex>", "<Inc Hex:1>", "Incrementing hex numbers", "<Inc Hex:Start:Step>"},
    {"<Inc Roman>", "<Inc Roman:1>", "Incrementing roman numerals", "<Inc Roman:Start:Step>"},
    {"<Rand>", "<Rand>", "Random number", "<Rand:Min:Max>"},
    {"<Rand Str>", "<Rand Str:8>", "Random string", "<Rand Str:Min:Max>"},
    {"<Num Files>", "<Num Files>", "Total number of files in the folder", ""},
    {"<Num Dirs>", "<Num Dirs>", "Total number of folders in the folder", ""},
    {"<Num Items>", "<Num Items>", "Total number of files in the list", ""},
    {"<ExifTool>", "<ExifTool:tagname>", "Value from ExifTool",
     "<ExifTool:Value> ExifTool is an external program with support for additional image and document file formats"},
    {"<->", "<-: - >", "Delimiter", "<-:Delimiter>"},
    {"<Csv>", "<Csv:1>", "From imported CSV file", "<Csv:Column>"},
    {"<Img DateOriginal>", "<Img DateOriginal:yyyy-mm-dd>", "", ""},
    {"<Img DateCreate>", "<Img DateCreate:yyyy-mm-dd>", "", ""},
    {"<Date>", "<Date:yyyy-mm-dd>", "", ""},
    {"<Date Created>", "<Date Created:yyyy-mm-dd>", "", ""},
    {"<Date Modified>", "<Date Modified:yyyy-mm-dd>", "", ""},
    {"<Video Date>", "<Video Date:yyyy-mm-dd>", "", ""},
    {"<Img TimeOriginal>", "<Img TimeOriginal:hh-nn-ss>", "", ""},
    {"<Img TimeCreate>", "<Img TimeCreate:hh-nn-ss>", "", ""},
    {"<Time>", "<Time:hh-nn-ss>", "", ""},
    {"<Time Created>", "<Time Created:hh-nn-ss>", "", ""},
    {"<Time Modified>", "<Time Modified:hh-nn-ss>", "", ""},
    {"<Video Time>", "<Video Time:hh-nn-ss>", "", ""},
    {"<Duration Hour>", "<Duration Hour>", "Video play time (Hour)", ""},
    {"<Duration Min>", "<Duration Min>", "Video play time (Minutes)", ""},
    {"<Duration Sec>", "<Duration Sec>", "Video play time (Seconds)", ""},
    {"<GPS Country>", "<GPS Country>", "Country where picture was taken", ""},
    {"<GPS City>", "<GPS City>", "City where picture was taken", ""},
    {"<GPS State>", "<GPS State>", "State where picture was taken", ""},
    {"<GPS Lat>", "<GPS Lat>", "Latitude", ""},
    {"<GPS Lat Deg>", "<GPS Lat Deg>", "Latitude degrees", ""},
    {"<GPS Lat Min>", "<GPS Lat Min>", "Latitude minutes", ""},
    {"<GPS Lat Sec>", "<GPS Lat Sec>", "Latitude seconds", ""},
    {"<GPS Lat Dir>", "<GPS Lat Dir>", "Latitude direction", ""},
    {"<GPS Lng>", "<GPS Lng>", "Longitude", ""},
    {"<GPS Lng Deg>", "<GPS Lng Deg>", "Longitude degrees", ""},
    {"<GPS Lng Min>", "<GPS Lng Min>", "Longitude minutes", ""},
    {"<GPS Lng Sec>", "<GPS Lng Sec>", "Longitude seconds", ""},
    {"<GPS Lng Dir>", "<GPS Lng Dir>", "Longitude direction", ""},
    {"<GPS Alt>", "<GPS Alt>", "Altitude", ""},
    {"<FromEmail>", "<FromEmail>", "", "<FromEmail:Index>"},
    {"<FromName>", "<FromName>", "", "<FromName:Index>"},
    {"<ToEmail>", "<ToEmail>", "", "<ToEmail:Index>"},
    {"<ToName>", "<ToName>", "", "<ToName:Index>"},
    {"<CcEmail>", "<CcEmail>", "", "<CcEmail:Index>"},
    {"<CcName>", "<CcName>", "", "<CcName:Index>"},
};

}  // namespace

std::span<const TTagPageInfo> TagPageTable() { return kPages; }

std::span<const TTagLabelInfo> TagLabelTable() { return kLabels; }

// The result is a copy, but its members are views. For a tag missing from the table, Tag and
// Inserts point at the caller's characters, so the result must not outlive the string passed in.
TTagLabelInfo FindTagLabelInfo(std::string_view tag) {
  // A linear, case-sensitive search; with duplicate rows the first one wins.
  const auto it = std::find_if(std::begin(kLabels), std::end(kLabels),
                               [tag](const TTagLabelInfo& info) { return info.Tag == tag; });
  if (it != std::end(kLabels)) return *it;
  // "<Month>" has no row, for example, so it comes back as "<Month>" inserting "<Month>", with
  // empty description and hint.
  return {tag, tag, "", ""};
}

}  // namespace zelv
