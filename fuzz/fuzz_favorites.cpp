// Fuzzes the favorites stream reader and, when a tree was read, its export to XML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/favorites_conversion.h"
#include "core/errors.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/stream.h"
#include "xml/xml_dom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    hv::SetAnsiCodePageForTesting(1252);
    hv::favorites::RegisterFavoritesClasses();
    return true;
  }();
  (void)ready;
  hv::favorites::SetNameCounterForTesting(1);  // every input starts from a fresh program
  hv::favorites::THVFiles root(nullptr);
  hv::MemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    hv::favorites::ReadFavoritesStream(input, root);
  } catch (const hv::Exception&) {
    return 0;
  }
  try {
    hv::xml::IXMLDocument document = hv::xml::CreateXMLDoc();
    hv::xml::IXMLElement top = document->CreateElement(u"FavoriteFiles");
    document->SetDocumentElement(top);
    hv::ConversionReport counts;
    hv::AddFolderElement(root, *document, top, counts);
    hv::MemoryStream output;
    document->WriteDocument(output, hv::xml::OutputLayout::Indented);
  } catch (const hv::Exception&) {
  }
  return 0;
}
