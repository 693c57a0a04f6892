/*
 * Streams an XML file through an event parser in pieces, and rewrites text the way an XML reader
 * returns it, so that inputs can be compared with what was parsed.
 */
#include "verify/xml_file_reader.h"

#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/stream.h"

namespace hv::verify {

void ReadXmlFile(FileSystem& fs, const std::string& path, cds::XmlEventHandler& handler) {
  std::unique_ptr<Stream> file = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
  cds::XmlEventParser parser(handler);
  std::vector<char> chunk(1 << 20);
  try {
    while (true) {
      std::int64_t got = file->Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
      // The empty read at the end of the file is fed too, with the final flag set, so that the
      // parser can report a document that breaks off.
      parser.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)), got == 0);
      if (got == 0) break;
    }
  } catch (const cds::XmlSyntaxError& e) {
    throw Exception(Format("%s is no well-formed XML: %s (line %d, column %d)", FullPath(path), e.what(), e.Line(),
                           e.Column()));
  }
}

std::string AsXmlReadsText(std::string utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      out.push_back('\n');
      // CR LF counts as one line end: "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}

std::string AsXmlReadsAttribute(std::string utf8) {
  std::string out = AsXmlReadsText(std::move(utf8));
  for (char& c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

}  // namespace hv::verify
