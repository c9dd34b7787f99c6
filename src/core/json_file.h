// Whole-file JSON and text access for the program's own files. Member order is kept
// (ordered_json), so a file that is read, changed and written back keeps its layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/exception.h"

namespace zelv {

using TJSONObject = nlohmann::ordered_json;

// A JSON text that does not parse, or a value of the wrong JSON type where an object or array
// was required. The message is the JSON library's.
class EJSONError : public Exception {
public:
  using Exception::Exception;
};

struct TJSONFormatOptions {
  // Escape every character outside ASCII as \uXXXX instead of writing UTF-8.
  bool AsciiOnly = false;
};

// The program's own JSON files are small; a larger file is not one of ours.
constexpr uint64_t kMaxJSONFileBytes = 64u << 20;

// Reads and parses a whole file (UTF-8, an optional byte-order mark is skipped). Throws
// EInOutError when the file cannot be read, EJSONError when the text does not parse or its top
// level is not an object.
TJSONObject LoadJSONFile(const std::string& path, uint64_t maxBytes = kMaxJSONFileBytes);
// The object formatted with 2 blanks per level, written atomically.
void SaveJSONFile(const std::string& path, const TJSONObject& object);
// The object as multi-line JSON with the given indentation (a negative one gives one line),
// written atomically: a failure leaves the old file intact and no temporary behind.
void SaveJSONFileFormatted(const std::string& path, const TJSONObject& object,
                           const TJSONFormatOptions& formatOptions, int indentation);
// Writes the bytes of text atomically (an empty text gives an empty file).
void WriteTextFile(const std::string& path, const std::string& text);

// The formatted text that SaveJSONFileFormatted writes. Throws EJSONError for text that is not
// valid UTF-8.
std::string FormatJSON(const TJSONObject& value, const TJSONFormatOptions& formatOptions, int indentation);
// Appends text as a JSON string (quotes, backslashes and control characters escaped, UTF-8 as
// it is), for records written many thousand times where building a value first costs more than
// the write. Throws EJSONError for text that is not valid UTF-8.
void AppendJSONString(std::string& out, std::string_view text);
// The deepest nesting our own files ever need, with room to spare.
constexpr int kMaxJSONDepth = 256;
// Parses any JSON value; throws EJSONError when it does not parse or nests deeper than
// kMaxJSONDepth.
TJSONObject ParseJSONValue(std::string_view text);
// Parses a JSON text; throws EJSONError when it does not parse or is not an object.
TJSONObject ParseJSONObject(const std::string& text);

}  // namespace zelv
