/*
 * Turns the property parts of ZIP-based office documents into named values. Both loaders open the
 * stream as an archive, parse a part into a pugixml tree and walk it at a fixed depth. Each value
 * is capped, charged to that part's TXmlWork and only then stored. Keys come from normalized
 * element or attribute names, except custom properties, which keep the name as written.
 */
#include "metadata/office_reader.h"

#include <pugixml.hpp>

#include "metadata/xml_document.h"
#include "metadata/xmp_reader.h"
#include "metadata/zip_archive.h"

namespace zelv {

namespace {

const char kCustomPart[] = "docProps/custom.xml";

}  // namespace

void TOOXmlMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  TZipArchive zip(stream);
  for (const auto& name : zip.PresentInArchiveOrder({"docProps/core.xml", "docProps/app.xml", kCustomPart}))
    if (const auto xml = zip.ReadEntry(name)) ReadPart(*xml, name == kCustomPart);
}

void TOOXmlMeta::ReadPart(const std::string& xml, bool custom) {
  TXmlWork work;
  pugi::xml_document doc;
  LoadXmlDocument(doc, xml, work);
  // Declarations and comments at the top level have no children, so the inner loop passes over
  // them.
  for (pugi::xml_node root : doc.children()) {
    for (pugi::xml_node element : root.children()) {
      if (element.type() != pugi::node_element) continue;
      if (custom) {
        // Each custom property holds its value in one typed element (vt:lpwstr, vt:i4 ...).
        const pugi::xml_attribute name = element.attribute("name");
        if (!name) continue;
        const pugi::xml_node first = element.first_child();
        // An empty property has a null first child, so its own text is read instead. With name
        // "Stage" and a vt:lpwstr child holding "Draft", Stage gets "Draft".
        const std::string value = CapXmlValue(TextContent(first ? first : element));
        work.SpendValue(name.value(), value);
        AddValue(name.value(), value);
      } else {
        const std::string key = NormalizeKey(element.name());
        const std::string value = CapXmlValue(TextContent(element));
        work.SpendValue(key, value);
        AddValue(key, value);
      }
    }
  }
}

void TOdfMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  TZipArchive zip(stream);
  const auto xml = zip.ReadEntry("meta.xml");
  if (!xml) return;
  TXmlWork work;
  pugi::xml_document doc;
  LoadXmlDocument(doc, *xml, work);
  for (pugi::xml_node root : doc.children()) {
    // Properties sit one level deeper here than in Office Open XML: root, then office:meta, then
    // the property elements.
    for (pugi::xml_node meta : root.children()) {
      if (meta.type() != pugi::node_element) continue;
      for (pugi::xml_node element : meta.children()) {
        if (element.type() != pugi::node_element) continue;
        const std::string key = NormalizeKey(element.name());
        // The statistics element keeps its counts in attributes, such as meta:page-count="3", so
        // each attribute becomes a value of its own.
        if (key == "DocumentStatistic") {
          for (pugi::xml_attribute attribute : element.attributes()) {
            const std::string name = NormalizeKey(attribute.name());
            const std::string value = CapXmlValue(attribute.value());
            work.SpendValue(name, value);
            AddValue(name, value);
          }
        } else {
          const std::string value = CapXmlValue(TextContent(element));
          work.SpendValue(key, value);
          AddValue(key, value);
        }
      }
    }
  }
}

}  // namespace zelv
