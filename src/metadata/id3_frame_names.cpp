/*
 * Maps an ID3v2 frame id to the value name its text is stored under. The rows are constant data;
 * the first call to Id3FrameName builds a hash map over them, and later calls only look up.
 * TID3::ReadFrame passes three characters for version 2.2 and four otherwise, so one map serves
 * both id lengths without clashes.
 */
#include <string>
#include <string_view>
#include <unordered_map>

#include "metadata/id3_tables.h"

namespace zelv {

namespace {

// Both pointers refer to string literals, so the map's keys and the names handed out stay valid
// for the whole run.
struct TFrameRow {
  const char* Id;
  const char* Name;
};

// Frames of versions 2.3 and 2.4, then those of version 2.2.
constexpr TFrameRow kFrameRows[] = {
    {"COMM", "Comments"}, {"GEOB", "General encapsulated object"}, {"MCDI", "Music CD identifier"},
    {"OWNE", "Ownership frame"}, {"PRIV", "Private frame"}, {"PCNT", "Play counter"}, {"POPM", "Popularimeter"},
    {"SYLT", "Synchronised lyric"}, {"TALB", "Album"}, {"TBPM", "BPM"}, {"TCOM", "Composer"}, {"TCON", "Genre"},
    {"TCOP", "Copyright message"}, {"TDEN", "Encoding time"}, {"TDLY", "Playlist delay"},
    {"TDOR", "Original release time"}, {"TDRC", "Recording time"}, {"TDRL", "Release time"},
    {"TDTG", "Tagging time"}, {"TENC", "Encoded by"}, {"TEXT", "Lyricist"}, {"TFLT", "File type"},
    {"TIPL", "Involved people list"}, {"TIT1", "Content group description"}, {"TIT2", "Title"},
    {"TIT3", "Subtitle"}, {"TKEY", "Initial key"}, {"TLAN", "Language(s)"}, {"TLEN", "Length"},
    {"TMCL", "Musician credits list"}, {"TMED", "Media type"}, {"TMOO", "Mood"}, {"TOAL", "Original album"},
    {"TOFN", "Original filename"}, {"TOLY", "Original lyricist"}, {"TOPE", "Original artist"},
    {"TOWN", "File owner"}, {"TPE1", "Lead performer"}, {"TPE2", "Band"}, {"TPE3", "Conductor"},
    {"TPE4", "Interpreted by"}, {"TPOS", "Part of a set"}, {"TPRO", "Produced notice"}, {"TPUB", "Publisher"},
    {"TRCK", "Track number"}, {"TRSN", "Internet radio station name"}, {"TRSO", "Internet radio station owner"},
    {"TSOA", "Album sort order"}, {"TSOP", "Performer sort order"}, {"TSOT", "Title sort order"},
    {"TSRC", "ISRC (international standard recording code)"}, {"TSSE", "Software"}, {"TSST", "Set subtitle"},
    {"USER", "Terms of use"}, {"USLT", "Unsynchronised lyric"}, {"WCOM", "Commercial information"},
    {"WCOP", "Copyright"}, {"WOAF", "Official audio file webpage"}, {"WOAR", "Official artist"},
    {"WOAS", "Official audio source webpage"}, {"WORS", "Official Internet radio station homepage"},
    {"WPAY", "Payment"}, {"WPUB", "Publishers official webpage"},
    {"CNT", "PlayCounter"}, {"COM", "Comment"}, {"IPL", "InvolvedPeople"}, {"POP", "Popularimeter"},
    {"SLT", "SynLyrics"}, {"TAL", "Album"}, {"TBP", "BeatsPerMinute"}, {"TCM", "Composer"}, {"TCO", "Genre"},
    {"TCP", "Compilation"}, {"TCR", "Copyright"}, {"TDA", "Date"}, {"TDY", "PlaylistDelay"},
    {"TEN", "EncodedBy"}, {"TFT", "FileType"}, {"TIM", "Time"}, {"TKE", "InitialKey"}, {"TLA", "Language"},
    {"TLE", "Length"}, {"TMT", "Media"}, {"TOA", "OriginalArtist"}, {"TOF", "OriginalFileName"},
    {"TOL", "OriginalLyricist"}, {"TOR", "OriginalReleaseYear"}, {"TOT", "OriginalAlbum"}, {"TP1", "Artist"},
    {"TP2", "Band"}, {"TP3", "Conductor"}, {"TP4", "InterpretedBy"}, {"TPA", "PartOfSet"},
    {"TPB", "Publisher"}, {"TRC", "ISRC"}, {"TRD", "RecordingDates"}, {"TRK", "Track"}, {"TSI", "Size"},
    {"TSS", "EncoderSettings"}, {"TT1", "Grouping"}, {"TT2", "Title"}, {"TT3", "Subtitle"},
    {"TXT", "Lyricist"}, {"TYE", "Year"}, {"ULT", "Lyrics"}, {"WAF", "FileURL"}, {"WAR", "ArtistURL"},
    {"WAS", "SourceURL"}, {"WCM", "CommercialURL"}, {"WCP", "CopyrightURL"}, {"WPB", "PublisherURL"},
};

// Pins the row count: adding or removing a row must change this number too. It does not notice a
// duplicate id.
static_assert(sizeof kFrameRows / sizeof kFrameRows[0] == 111);

}  // namespace

// The same content may have different names by version: COMM gives "Comments" but COM gives
// "Comment", while TALB and TAL both give "Album". An id without a row, such as TYER, gives
// nullptr, and ReadFrame handles that one itself.
const char* Id3FrameName(std::string_view id) {
  // Initialisation of a local static runs once even when threads race here. The map is never
  // deleted, so lookups still work while other statics are being destroyed.
  static const auto* const names = [] {
    auto* map = new std::unordered_map<std::string_view, const char*>();
    // emplace keeps the first row if an id appears twice.
    for (const auto& row : kFrameRows) map->emplace(row.Id, row.Name);
    return map;
  }();
  // The whole id is compared, length included, so a 2.2 id must come without padding: "TT2" is
  // found, "TT2" followed by a space is not.
  const auto it = names->find(id);
  return it == names->end() ? nullptr : it->second;
}

}  // namespace zelv
