#include "core/json_file.h"

#include "platform/file_system.h"

namespace zelv {

TJSONObject ParseJSONObject(const std::string& text) {
  TJSONObject value;
  try {
    value = TJSONObject::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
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
