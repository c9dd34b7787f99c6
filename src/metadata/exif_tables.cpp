/*
 * Turns the numbers found in TIFF directories into readable text: a tag number into its field
 * name, and the number stored under certain tags into the words it stands for. The data sits in
 * constant arrays, and each public function builds hash containers from them on its first call,
 * then only looks things up. Names depend on the directory kind, since one number can mean
 * different fields in different directories. Value texts depend on the tag number alone. A failed
 * lookup yields nullptr or false, and the returned texts are string literals, so a caller may keep
 * the pointer but must not free it.
 */
#include "metadata/exif_tables.h"

#include <unordered_map>
#include <unordered_set>

namespace zelv {

namespace {

struct TExifTagName {
  // Rows are brace-initialised, so a number above 65535 is a narrowing error at compile time and
  // cannot wrap round to another tag.
  uint16_t Tag;
  const char* Name;
};

// One row stands for one (tag, number) pair, so a tag with several meanings takes several rows
// that repeat the tag.
struct TExifValueText {
  uint16_t Tag;
  // Must stay within 32 bits, because ValueKey gives the value exactly the lower half of its
  // 64-bit key.
  uint32_t Value;
  const char* Text;
};

// Rows are grouped rather than sorted (531 is followed by 270), so a binary search over this array
// would miss entries; lookups go through the map made from it.
constexpr TExifTagName kMainTags[] = {
    {256, "ImageWidth"}, {257, "ImageLength"}, {258, "BitsPerSample"}, {259, "Compression"},
    {262, "PhotometricInterpretation"}, {274, "Orientation"}, {277, "SamplesPerPixel"},
    {282, "XResolution"}, {283, "YResolution"}, {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"}, {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"},
    {270, "ImageDescription"}, {271, "Make"}, {272, "Model"}, {305, "Software"}, {306, "DateTime"},
    {315, "Artist"}, {33432, "Copyright"}, {36864, "ExifVersion"}, {40960, "FlashpixVersion"},
    {40961, "ColorSpace"}, {42240, "Gamma"}, {37122, "CompressedBitsPerPixel"},
    {40962, "PixelXDimension"}, {40963, "PixelYDimension"}, {37510, "UserComment"},
    {40964, "RelatedSoundFile"}, {36867, "DateTimeOriginal"}, {36868, "DateTimeDigitized"},
    {36880, "OffsetTime"}, {36881, "OffsetTimeOriginal"}, {36882, "OffsetTimeDigitized"},
    {37520, "SubSecTime"}, {37521, "SubSecTimeOriginal"}, {37522, "SubSecTimeDigitized"},
    {37888, "Temperature"}, {37889, "Humidity"}, {37890, "Pressure"}, {37891, "WaterDepth"},
    {37892, "Acceleration"}, {37893, "CameraElevationAngle"}, {42016, "ImageUniqueID"},
    {42032, "CameraOwnerName"}, {42033, "BodySerialNumber"}, {42034, "LensSpecification"},
    {42035, "LensMake"}, {42036, "LensModel"}, {42037, "LensSerialNumber"}, {42038, "ImageTitle"},
    {42039, "Photographer"}, {42040, "ImageEditor"}, {42041, "CameraFirmware"},
    {42042, "RAWDevelopingSoftware"}, {42043, "ImageEditingSoftware"},
    {42044, "MetadataEditingSoftware"}, {33434, "ExposureTime"}, {33437, "FNumber"},
    {34850, "ExposureProgram"}, {34852, "SpectralSensitivity"}, {34855, "PhotographicSensitivity"},
    {34856, "OECF"}, {34864, "SensitivityType"}, {34865, "StandardOutputSensitivity"},
    {34866, "RecommendedExposureIndex"}, {34867, "ISOSpeed"}, {34868, "ISOSpeedLatitudeyyy"},
    {34869, "ISOSpeedLatitudezzz"}, {37377, "ShutterSpeedValue"}, {37378, "ApertureValue"},
    {37379, "BrightnessValue"}, {37380, "ExposureBiasValue"}, {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"}, {37383, "MeteringMode"}, {37384, "LightSource"}, {37385, "Flash"},
    {37386, "FocalLength"}, {37396, "SubjectArea"}, {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"}, {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"}, {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"}, {41493, "ExposureIndex"}, {41495, "SensingMethod"},
    {41728, "FileSource"}, {41985, "CustomRendered"}, {41986, "ExposureMode"},
    {41987, "WhiteBalance"}, {41988, "DigitalZoomRatio"}, {41989, "FocalLengthIn35mmFilm"},
    {41990, "SceneCaptureType"}, {41991, "GainControl"}, {41992, "Contrast"},
    {41993, "Saturation"}, {41994, "Sharpness"}, {41995, "DeviceSettingDescription"},
    {41996, "SubjectDistanceRange"}, {42080, "CompositeImage"},
    {42081, "SourceImageNumberOfCompositeImage"}, {42082, "SourceExposureTimesOfCompositeImage"},
};

// Numbering starts at 0 here, so 0 is a real tag and cannot serve as a "no tag" mark: it gives
// "GPSVersionID" in this table and is absent from the other three.
constexpr TExifTagName kGpsTags[] = {
    {0, "GPSVersionID"}, {1, "GPSLatitudeRef"}, {2, "GPSLatitude"}, {3, "GPSLongitudeRef"},
    {4, "GPSLongitude"}, {5, "GPSAltitudeRef"}, {6, "GPSAltitude"}, {7, "GPSTimeStamp"},
    {8, "GPSSatellites"}, {9, "GPSStatus"}, {10, "GPSMeasureMode"}, {11, "GPSDOP"},
    {12, "GPSSpeedRef"}, {13, "GPSSpeed"}, {14, "GPSTrackRef"}, {15, "GPSTrack"},
    {16, "GPSImgDirectionRef"}, {17, "GPSImgDirection"}, {18, "GPSMapDatum"},
    {19, "GPSDestLatitudeRef"}, {20, "GPSDestLatitude"}, {21, "GPSDestLongitudeRef"},
    {22, "GPSDestLongitude"}, {23, "GPSDestBearingRef"}, {24, "GPSDestBearing"},
    {25, "GPSDestDistanceRef"}, {26, "GPSDestDistance"}, {27, "GPSProcessingMethod"},
    {28, "GPSAreaInformation"}, {29, "GPSDateStamp"}, {30, "GPSDifferential"},
    {31, "GPSHPositioningError"},
};

// Some names also occur in the main table under other numbers: "WhiteBalance" is 5 here and 41987
// there. A name alone therefore does not identify a tag, and the texts listed for 41987 are not
// found for 5.
constexpr TExifTagName kNikonTags[] = {
    {3, "ColorMode"}, {4, "Quality"}, {5, "WhiteBalance"}, {6, "Sharpness"}, {7, "FocusMode"},
    {8, "FlashSetting"}, {9, "FlashType"}, {15, "ISOSelection"}, {26, "ImageProcessing"},
    {55, "MechanicalShutterCount"}, {128, "ImageAdjustment"}, {129, "ToneComp"},
    {130, "AuxiliaryLens"}, {133, "ManualFocusDistance"}, {134, "DigitalZoom"}, {141, "ColorHue"},
    {143, "SceneMode"}, {144, "LightSource"}, {149, "NoiseReduction"}, {156, "SceneAssist"},
    {162, "ImageDataSize"}, {165, "ImageCount"}, {166, "DeletedImageCount"}, {167, "ShutterCount"},
    {169, "ImageOptimization"}, {170, "Saturation"}, {171, "VariProgram"},
    {172, "ImageStabilization"}, {173, "AFResponse"}, {179, "ToningEffect"},
};

// Must list even the tags it shares with the main table, such as 271 and 274, because a lookup
// does not fall back from one table to another: 256 is "ImageWidth" in the main table but gives
// nullptr here. Shared numbers may also differ in meaning, as 284 is "Gamma" here and
// "PlanarConfiguration" there.
constexpr TExifTagName kPanasonicTags[] = {
    {1, "PanasonicRawVersion"}, {2, "SensorWidth"}, {3, "SensorHeight"}, {4, "SensorTopBorder"},
    {5, "SensorLeftBorder"}, {6, "SensorBottomBorder"}, {7, "SensorRightBorder"},
    {9, "CFAPattern"}, {10, "BitsPerSample"}, {28, "BlackLevelRed"}, {29, "BlackLevelGreen"},
    {30, "BlackLevelBlue"}, {36, "WBRedLevel"}, {37, "WBGreenLevel"}, {38, "WBBlueLevel"},
    {45, "RawFormat"}, {47, "CropTop"}, {48, "CropLeft"}, {49, "CropBottom"}, {50, "CropRight"},
    {271, "Make"}, {272, "Model"}, {274, "Orientation"}, {280, "RawDataOffset"}, {284, "Gamma"},
    {315, "Artist"}, {33432, "Copyright"},
};

// The single source for both IsExifEnumeratedTag and ExifValueText, so a new row makes its tag
// enumerated as well. Rows carry no directory kind. Of the tags named in the GPS, Nikon and
// Panasonic tables only Panasonic's 274 occurs here, and it means Orientation there too; a new row
// whose number has another meaning in one of those tables would apply to that directory as well.
constexpr TExifValueText kValueTexts[] = {
    {259, 1, "uncompressed"},
    {259, 6, "JPEG"},
    {296, 1, "None"},
    {296, 2, "inches"},
    {296, 3, "cm"},
    {296, 4, "mm"},
    {296, 5, "um"},
    {41488, 1, "None"},
    {41488, 2, "inches"},
    {41488, 3, "cm"},
    {41488, 4, "mm"},
    {41488, 5, "um"},
    {34850, 0, "Not Defined"},
    {34850, 1, "Manual"},
    {34850, 2, "Program AE"},
    {34850, 3, "Aperture-priority AE"},
    {34850, 4, "Shutter speed priority AE"},
    {34850, 5, "Creative (Slow speed)"},
    {34850, 6, "Action (High speed)"},
    {34850, 7, "Portrait"},
    {34850, 8, "Landscape"},
    {34850, 9, "Bulb"},
    {34864, 0, "Unknown"},
    {34864, 1, "Standard Output Sensitivity"},
    {34864, 2, "Recommended Exposure Index"},
    {34864, 3, "ISO Speed"},
    {34864, 4, "Standard Output Sensitivity and Recommended Exposure Index"},
    {34864, 5, "Standard Output Sensitivity and ISO Speed"},
    {34864, 6, "Recommended Exposure Index and ISO Speed"},
    {34864, 7, "Standard Output Sensitivity, Recommended Exposure Index and ISO Speed"},
    {37383, 0, "Unknown"},
    {37383, 1, "Average"},
    {37383, 2, "Center-weighted average"},
    {37383, 3, "Spot"},
    {37383, 4, "Multi-spot"},
    {37383, 5, "Multi-segment"},
    {37383, 6, "Partial"},
    {37383, 255, "Other"},
    {37384, 0, "Unknown"},
    {37384, 1, "Daylight"},
    {37384, 2, "Fluorescent"},
    {37384, 3, "Tungsten (Incandescent)"},
    {37384, 4, "Flash"},
    {37384, 9, "Fine Weather"},
    {37384, 10, "Cloudy"},
    {37384, 11, "Shade"},
    {37384, 12, "Daylight Fluorescent"},
    {37384, 13, "Day White Fluorescent"},
    {37384, 14, "Cool White Fluorescent"},
    {37384, 15, "White Fluorescent"},
    {37384, 16, "Warm White Fluorescent"},
    {37384, 17, "Standard Light A"},
    {37384, 18, "Standard Light B"},
    {37384, 19, "Standard Light C"},
    {37384, 20, "D55"},
    {37384, 21, "D65"},
    {37384, 22, "D75"},
    {37384, 23, "D50"},
    {37384, 24, "ISO Studio Tungsten"},
    {37384, 255, "Other"},
    {37385, 0, "No Flash"},
    {37385, 1, "Fired"},
    {37385, 5, "Fired, Return not detected"},
    {37385, 7, "Fired, Return detected"},
    {37385, 8, "On, Did not fire"},
    {37385, 9, "On, Fired"},
    {37385, 13, "On, Return not detected"},
    {37385, 15, "On, Return detected"},
    {37385, 16, "Off, Did not fire"},
    {37385, 20, "Off, Did not fire, Return not detected"},
    {37385, 24, "Auto, Did not fire"},
    {37385, 25, "Auto, Fired"},
    {37385, 29, "Auto, Fired, Return not detected"},
    {37385, 31, "Auto, Fired, Return detected"},
    {37385, 32, "No flash function"},
    {37385, 48, "Off, No flash function"},
    {37385, 65, "Fired, Red-eye reduction"},
    {37385, 69, "Fired, Red-eye reduction, Return not detected"},
    {37385, 71, "Fired, Red-eye reduction, Return detected"},
    {37385, 73, "On, Red-eye reduction"},
    {37385, 77, "On, Red-eye reduction, Return not detected"},
    {37385, 79, "On, Red-eye reduction, Return detected"},
    {37385, 80, "Off, Red-eye reduction"},
    {37385, 88, "Auto, Did not fire, Red-eye reduction"},
    {37385, 89, "Auto, Fired, Red-eye reduction"},
    {37385, 93, "Auto, Fired, Red-eye reduction, Return not detected"},
    {37385, 95, "Auto, Fired, Red-eye reduction, Return detected"},
    {40961, 1, "sRGB"},
    {40961, 2, "Adobe RGB"},
    {40961, 65533, "Wide Gamut RGB"},
    {40961, 65534, "ICC Profile"},
    {40961, 65535, "Uncalibrated"},
    {41495, 1, "Monochrome area"},
    {41495, 2, "One-chip color area"},
    {41495, 3, "Two-chip color area"},
    {41495, 4, "Three-chip color area"},
    {41495, 5, "Color sequential area"},
    {41495, 6, "Monochrome linear"},
    {41495, 7, "Trilinear"},
    {41495, 8, "Color sequential linear"},
    {41728, 1, "Film Scanner"},
    {41728, 2, "Reflection Print Scanner"},
    {41728, 3, "Digital Camera"},
    {41986, 0, "Auto"},
    {41986, 1, "Manual"},
    {41986, 2, "Auto bracket"},
    {41987, 0, "Auto"},
    {41987, 1, "Manual"},
    {41990, 0, "Standard"},
    {41990, 1, "Landscape"},
    {41990, 2, "Portrait"},
    {41990, 3, "Night"},
    {41990, 4, "Other"},
    {41991, 0, "None"},
    {41991, 1, "Low gain up"},
    {41991, 2, "High gain up"},
    {41991, 3, "Low gain down"},
    {41991, 4, "High gain down"},
    {41992, 0, "Normal"},
    {41992, 1, "Low"},
    {41992, 2, "High"},
    {41993, 0, "Normal"},
    {41993, 1, "Low"},
    {41993, 2, "High"},
    {41994, 0, "Normal"},
    {41994, 1, "Low"},
    {41994, 2, "High"},
    {42080, 0, "unknown"},
    {42080, 1, "non-composite image"},
    {42080, 2, "General composite image"},
    {42080, 3, "Composite image captured when shooting"},
    {274, 1, "Horizontal (normal)"},
    {274, 2, "Mirror horizontal"},
    {274, 3, "Rotate 180"},
    {274, 4, "Mirror vertical"},
    {274, 5, "Mirror horizontal and rotate 270 CW"},
    {274, 6, "Rotate 90 CW"},
    {274, 7, "Mirror horizontal and rotate 90 CW"},
    {274, 8, "Rotate 270 CW"},
};

using TTagMap = std::unordered_map<uint16_t, const char*>;

// Taking the array by reference lets the compiler deduce N, so the row count follows the table
// when rows are added or removed.
template <size_t N>
TTagMap MakeTagMap(const TExifTagName (&table)[N]) {
  TTagMap map;
  map.reserve(N);
  // emplace leaves an existing entry alone, so if a tag were listed twice in one table, the first
  // row would win without any notice.
  for (const TExifTagName& t : table) map.emplace(t.Tag, t.Name);
  return map;
}

// Packs the pair into one key with the tag in the upper 32 bits and the value in the lower 32, so
// different pairs can never share a key. Tag 274 with value 6 gives 0x11200000006. The tag is
// widened before the shift, since shifting a plain 32-bit int by 32 places is undefined.
uint64_t ValueKey(uint16_t tag, uint32_t value) { return (uint64_t{tag} << 32) | value; }

}  // namespace

// The same number gives different answers by kind: 5 is "GPSAltitudeRef" for Gps, "WhiteBalance"
// for Nikon, "SensorLeftBorder" for Panasonic and nullptr for Main. The first call builds all four
// maps, whichever kind it asks for.
const char* ExifTagName(TExifIfdKind kind, uint16_t tag) {
  // Built on first use and kept for the run; static initialisation is thread-safe.
  static const TTagMap main = MakeTagMap(kMainTags);
  static const TTagMap gps = MakeTagMap(kGpsTags);
  static const TTagMap nikon = MakeTagMap(kNikonTags);
  static const TTagMap panasonic = MakeTagMap(kPanasonicTags);
  // The switch has no default, so this start value decides for a kind without a case: it is looked
  // up in the main table, and the pointer is never left unset.
  const TTagMap* map = &main;
  switch (kind) {
    case TExifIfdKind::Main: map = &main; break;
    case TExifIfdKind::Gps: map = &gps; break;
    case TExifIfdKind::Nikon: map = &nikon; break;
    case TExifIfdKind::Panasonic: map = &panasonic; break;
  }
  // find is used because operator[] would insert a null entry for an unknown tag, and does not
  // compile on a const map.
  const auto it = map->find(tag);
  return it == map->end() ? nullptr : it->second;
}

// True says only that the tag has at least one row in kValueTexts, not that a given number has a
// text: 259 is enumerated, yet ExifValueText(259, 5) is nullptr. Callers need to handle both
// answers.
bool IsExifEnumeratedTag(uint16_t tag) {
  static const std::unordered_set<uint16_t> tags = [] {
    std::unordered_set<uint16_t> set;
    // Repeated tags collapse in the set: the eight rows of 274 leave one entry.
    for (const TExifValueText& v : kValueTexts) set.insert(v.Tag);
    return set;
  }();
  return tags.count(tag) != 0;
}

// The match is on the whole number, and combined values are not taken apart. For tag 37385 the
// value 9 gives "On, Fired", while 11 has no row and gives nullptr even though rows for nearby
// numbers exist.
const char* ExifValueText(uint16_t tag, uint32_t value) {
  static const std::unordered_map<uint64_t, const char*> texts = [] {
    std::unordered_map<uint64_t, const char*> map;
    // Filling and lookup must both build the key through ValueKey; a change of layout on one side
    // alone would make lookups miss. As the tag is part of the key, 296 and 41488 can each have
    // their own text for the value 2.
    for (const TExifValueText& v : kValueTexts) map.emplace(ValueKey(v.Tag, v.Value), v.Text);
    return map;
  }();
  const auto it = texts.find(ValueKey(tag, value));
  return it == texts.end() ? nullptr : it->second;
}

}  // namespace zelv
