#include "core/json_file.h"

#include "core/utf8.h"
#include "platform/file_system.h"

namespace zelv {

TJSONObject ParseJSONValue(std::string_view text) {
  // Copying and freeing a value recurse once per level: a file nested deeper than any of ours
  // would exhaust the stack, so it is refused while parsing.
  const TJSONObject::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t, TJSONObject&) {
    if (depth > kMaxJSONDepth) throw EJSONError("JSON nested too deeply");
    return true;
  };
  try {
    return TJSONObject::parse(text.begin(), text.end(), limitDepth);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
}

TJSONObject ParseJSONObject(const std::string& text) {
  TJSONObject value = ParseJSONValue(text);
  if (!value.is_object())
    throw EJSONError(std::string("JSON top level must be an object, but is ") + value.type_name());
  return value;
}

TJSONObject LoadJSONFile(const std::string& path, uint64_t maxBytes) {
  return ParseJSONObject(platform::ReadWholeFile(path, maxBytes));
}

std::string FormatJSON(const TJSONObject& value, const TJSONFormatOptions& formatOptions, int indentation) {
  try {
    return value.dump(indentation < 0 ? -1 : indentation, ' ', formatOptions.AsciiOnly);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
}

void AppendJSONString(std::string& out, std::string_view text) {
  if (!IsValidUtf8(text)) throw EJSONError("The text is not valid UTF-8");
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void SaveJSONFile(const std::string& path, const TJSONObject& object) {
  SaveJSONFileFormatted(path, object, TJSONFormatOptions{}, 2);
}

void SaveJSONFileFormatted(const std::string& path, const TJSONObject& object,
                           const TJSONFormatOptions& formatOptions, int indentation) {
  // Formatting first means a value that cannot be written never touches the file.
  platform::WriteFileAtomic(path, FormatJSON(object, formatOptions, indentation));
}

void WriteTextFile(const std::string& path, const std::string& text) { platform::WriteFileAtomic(path, text); }

}  // namespace zelv
