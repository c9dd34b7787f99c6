/*
 * Opens the stream as a ZIP archive, picks the package documents by fixed path or else through the
 * container, and turns the child elements of their metadata element into stored values.
 */
#include "metadata/epub_reader.h"

#include <pugixml.hpp>

#include "metadata/xml_document.h"
#include "metadata/xmp_reader.h"
#include "metadata/zip_archive.h"

namespace zelv {

namespace {

// Where calibre, pandoc and other makers put the package: the container names it.
std::string ContainerRootfile(const TZipArchive& zip) {
  const auto container = zip.ReadEntry("META-INF/container.xml");
  if (!container) return {};
  TXmlWork work;
  pugi::xml_document doc;
  LoadXmlDocument(doc, *container, work);
  // Matching local names accepts any namespace prefix. The first rootfile ends the search, even
  // when it lacks full-path and so yields an empty name.
  for (pugi::xml_node rootfiles : doc.document_element().children()) {
    if (LocalName(rootfiles.name()) != "rootfiles") continue;
    for (pugi::xml_node rootfile : rootfiles.children())
      if (LocalName(rootfile.name()) == "rootfile") return rootfile.attribute("full-path").value();
  }
  return {};
}

}  // namespace

void TEPubMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  TZipArchive zip(stream);
  std::vector<std::string> packages = zip.PresentInArchiveOrder({"OEBPS/content.opf", "epub/content.opf"});
  if (packages.empty()) {
    const std::string named = ContainerRootfile(zip);
    // An empty name means no package was found, and the load then ends without values or an error.
    if (!named.empty()) packages.push_back(named);
  }
  // When both fixed paths exist, both packages are read; a named entry the archive lacks is
  // skipped.
  for (const auto& name : packages)
    if (const auto xml = zip.ReadEntry(name)) ReadPackage(*xml);
}

void TEPubMeta::ReadPackage(const std::string& xml) {
  TXmlWork work;
  pugi::xml_document doc;
  LoadXmlDocument(doc, xml, work);
  const pugi::xml_node package = doc.first_child();
  for (pugi::xml_node child : package.children()) {
    if (std::string_view(child.name()) != "metadata") continue;
    for (pugi::xml_node element : child.children()) {
      if (element.type() != pugi::node_element) continue;
      const std::string name = NormalizeKey(element.name());
      if (name == "Meta") continue;
      const std::string value = CapXmlValue(TextContent(element));
      // Spends the capped text, the same that is stored, on this package's own work.
      work.SpendValue(name, value);
      AddValue(name, value);
    }
  }
}

}  // namespace zelv
