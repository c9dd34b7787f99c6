// XMP packets (RDF in XML): each property of an rdf:Description becomes one value under its
// local name ("DateTimeOriginal", "Creator"); lists become one value with the items joined by
// ", ". Always a child reader, made by the reader of the file that carries the packet:
//
//   TMemoryStream packet(bytes);
//   Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(packet);
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"
#include "metadata/xml_document.h"

namespace zelv {

// All text below an XML node joined in document order (the text of a text node itself); walked
// without recursion, since the nesting depth comes from the file.
std::string TextContent(const pugi::xml_node& node);

// XMP answers before EXIF (4) and IPTC (5) blocks of the same file.
constexpr int32_t kXmpPriority = 2;

// Raised for a packet that is not well-formed XML; values stored before it stay.
class EXmpParseError : public Exception {
public:
  using Exception::Exception;
};

class TXmp : public TMetaData {
public:
  // Reads the packet from the stream's position to its end: UTF-8, or UTF-16 of either byte
  // order as the packet header's byte-order mark says. Text outside "<?xpacket begin=...>" ...
  // "<?xpacket end=" is left out; a text that is neither a packet nor an x:xmpmeta document
  // stores nothing and raises nothing.
  void LoadFromStream(TStream& stream) override;
  // Parses a whole XMP document (x:xmpmeta holding rdf:RDF) and stores its values.
  // Throws EXmpParseError when the text is not well-formed XML, and EMetaReadBudgetError when the
  // file's XML work budget runs out (values stored before stay).
  void ParseXmpText(const std::string& text);
  // Reads an rdf:RDF element found inside another XML document (the metadata element of an
  // SVG drawing): its rdf:Description and Work children become values, as in a packet, paid for
  // by that document's work.
  void ReadRdfElement(const pugi::xml_node& rdf, TXmlWork& work);

private:
  void ReadDescription(const pugi::xml_node& description, TXmlWork& work);
};

}  // namespace zelv
