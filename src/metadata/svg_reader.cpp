/*
 * Parses a drawing into a pugixml tree and stores what lies directly under its svg root. The size
 * attributes pass through LengthValue, title and desc texts are capped and stored, and RDF blocks
 * go to the TXmp child. One TXmlWork pays for the parse, the texts and the RDF values, so they all
 * draw on the same budget.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/svg_reader.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/text_utils.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/xml_document.h"
#include "metadata/xmp_reader.h"

namespace zelv {

int32_t TSvgMeta::LengthValue(const std::string& text) {
  const std::string_view view(text);
  if (view.ends_with("px")) {
    int32_t value = 0;
    return TryStrToInt32(view.substr(0, view.size() - 2), value) ? value : 0;
  }
  double number = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first character it cannot use, so next must reach the end: "50%" stops
  // at the sign and gives 0, not 50.
  const auto [next, error] = std::from_chars(text.data(), end, number, std::chars_format::general);
  if (error != std::errc() || next != end) return 0;
  // nearbyint rounds in the default mode, to nearest with halves to the even neighbour.
  return FloatToInt32(std::nearbyint(number));
}

void TSvgMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (!AffordMetaBlock(static_cast<uint64_t>(stream.Remaining()), kMaxSvgBytes)) return;
  std::string text;
  StreamReadRaw(stream, text, static_cast<uint32_t>(stream.Remaining()));
  TXmlWork work;
  pugi::xml_document document;
  LoadXmlDocument(document, text, work);
  // The tree keeps its own copy of the text, so the source can be released before the walk.
  text = std::string();

  for (const pugi::xml_node& root : document.children()) {
    if (root.type() != pugi::node_element || std::string_view(root.name()) != "svg") continue;
    for (const pugi::xml_attribute& attribute : root.attributes()) {
      const std::string_view name = attribute.name();
      if (name == "width") AddIntValue("ImageWidth", LengthValue(attribute.value()));
      else if (name == "height") AddIntValue("ImageHeight", LengthValue(attribute.value()));
    }
    for (const pugi::xml_node& child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string key = NormalizeKey(child.name());
      if (key == "Title" || key == "Desc") {
        const std::string value = CapXmlValue(TextContent(child));
        // Capped first, so the budget is charged for what is stored; a charge that throws leaves
        // this value out.
        work.SpendValue(key, value);
        AddValue(key, value);
      } else if (key == "Metadata") {
        for (const pugi::xml_node& rdf : child.children()) {
          if (rdf.type() == pugi::node_element && NormalizeKey(rdf.name()) == "RDF")
            Children.GetOrCreateChild<TXmp>(kXmpPriority)->ReadRdfElement(rdf, work);
        }
      }
    }
  }
}

}  // namespace zelv
