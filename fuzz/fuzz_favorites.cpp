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
#include "support/recording_boxes.h"
#include "xml/xml_stream_writer.h"

// Feeds arbitrary bytes to the stream reader to fill `root`, then writes that same tree under a
// FavoriteFiles element into a memory stream whose contents are not looked at. An hv::Exception
// from either stage is a normal end of the run; anything else escapes to the fuzzer as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ProgramState program_state{hv::CodePage::Get(1252)};  // every input starts from a fresh program
  hv::favorites::FavoritesState& state = program_state.Favorites();
  hv::favorites::THVFiles root(nullptr, state.Counter());
  hv::MemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    hv::favorites::ReadFavoritesStream(input, root, state, hv::CodePage::Get(1252));
  } catch (const hv::Exception&) {
    // A read that threw may have filled `root` only in part, so the export below is skipped for
    // it.
    return 0;
  }
  try {
    hv::MemoryStream output;
    hv::xml::XmlStreamWriter out(output, hv::xml::kCodePageUtf8, hv::xml::OutputLayout::Indented);
    out.StartElement(out.Name(u"FavoriteFiles"));
    hv::test::RecordingBoxes boxes;
    hv::ConversionServices services{hv::RealFileSystem(), boxes, program_state};
    hv::WriteFolderElement(root, out, services);
    out.EndElement();
    out.Finish();
  } catch (const hv::Exception&) {
  }
  return 0;
}
