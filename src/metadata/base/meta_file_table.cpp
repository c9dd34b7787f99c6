// The extension table of the reader factory and the type names the platform may lack.
#include "metadata/base/meta_file_factory.h"

namespace zelv {

namespace {

// Each constant is one bit, so a group can carry several types by joining them with |.
constexpr TMetaFileTypes kImage = MetaFileTypeBit(mftImage);
constexpr TMetaFileTypes kVideo = MetaFileTypeBit(mftVideo);
constexpr TMetaFileTypes kAudio = MetaFileTypeBit(mftAudio);
constexpr TMetaFileTypes kDocument = MetaFileTypeBit(mftDocument);
constexpr TMetaFileTypes kOther = MetaFileTypeBit(mftOther);

}  // namespace

// The factory splits each Extensions text at blanks and looks names up in lower case, so an
// extension written here with a capital would never be found. An extension belongs in one row
// only, since the first row listing it wins. ReaderClass must match the name given to
// RegisterReaderClass letter for letter; otherwise the file types are still reported but no reader
// is made. One class may fill several rows when its extensions differ in type, and ".mp4" carries
// both video and audio.
const std::vector<TMetaFileGroup>& MetaFileGroups() {
  // Built on the first call, so the factory can ask for it at any time, and the reference stays
  // valid afterwards.
  static const std::vector<TMetaFileGroup> groups = {
      {".jpg .jpeg .jpe .jif .jfif .jfi .mpo .jps", "TJpegMeta", kImage},
      {".png .apng", "TPngMeta", kImage},
      {".gif", "TGifMeta", kImage},
      {".bmp", "TBmpMeta", kImage},
      {".tiff .tif .dng .cr2 .3fr .arw .srf .sr2 .pef .dcr .kdc .erf .nrw .nef .fff .srw", "TTiffMeta", kImage},
      {".orf", "TOrfMeta", kImage},
      {".rw2 .rwl", "TRW2Meta", kImage},
      {".wmv .asf", "TAsfMeta", kVideo},
      {".wma", "TAsfMeta", kAudio},
      {".avi", "TRiffMeta", kVideo},
      {".webp", "TRiffMeta", kImage},
      {".wav .wave", "TRiffMeta", kAudio},
      {".mov .m4v .qt", "TQtffMeta", kVideo},
      {".m4a .m4b .m4p .aax", "TQtffMeta", kAudio},
      {".heic .cr3 .heif .hif .avci .avif", "TQtffMeta", kImage},
      {".mp4", "TQtffMeta", kVideo | kAudio},
      {".ico .cur", "TIcoMeta", kImage},
      {".psd", "TPsdMeta", kImage},
      {".mp3", "TMp3Meta", kAudio},
      {".xcf", "TXcfMeta", kImage},
      {".svg", "TSvgMeta", kImage},
      {".flac", "TFlacMeta", kAudio},
      {".docx .docm .pptx .pptm .xlsx .xlsm", "TOOXmlMeta", kDocument},
      {".odt .odp .ods", "TOdfMeta", kDocument},
      {".aif .aiff .aifc", "TAiffMeta", kAudio},
      {".exe", "TExeMeta", kOther},
      {".otf .ttf", "TOtfMeta", kOther},
      {".jp2 .jxl .jpf .jpx .jpm", "TJpeg2000Meta", kImage},
      {".mj2 .mjp2", "TJpeg2000Meta", kVideo},
      {".ogg .opus", "TOggMeta", kAudio},
      {".ogv", "TOggMeta", kVideo},
      {".mkv .webm", "TMatroskaMeta", kVideo},
      {".mka", "TMatroskaMeta", kAudio},
      {".mpg .mpeg .m2v", "TMpegMeta", kVideo},
      {".ivf", "TIvfMeta", kVideo},
      {".epub", "TEPubMeta", kDocument},
      {".eml", "TEmlMeta", kDocument},
      {".msg", "TMsgMeta", kDocument},
      {".raf", "TRafMeta", kImage},
      {".pdf", "TPdfMeta", kDocument},
      {".ai .arq .bpg .ciff .crw .flif .k25 .lif .mrw .pcd .pct .pcx .psp .rwz", "TExifToolMeta", kImage},
      {".aa .ape .wv", "TExifToolMeta", kAudio},
      {".crm .mts .m2ts", "TExifToolMeta", kVideo},
      {".doc .xls .ppt .dot .rtf", "TExifToolMeta", kDocument},
      {".txt .csv", "", kDocument},
  };
  return groups;
}

// Asked only when the description provider is unset or returns nothing. ".jps" then reads "JPEG
// Stereo image"; without its row it would show as ".JPS". Keys need the dot and lower case, as in
// the extension table.
const std::vector<TMetaTypeName>& MetaTypeNames() {
  static const std::vector<TMetaTypeName> names = {
      {".jps", "JPEG Stereo image"},
  };
  return names;
}

}  // namespace zelv
