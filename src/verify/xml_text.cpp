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
      parser.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)), got == 0);
      if (got == 0) break;
    }
  } catch (const cds::XmlSyntaxError& e) {
    throw Exception(Format("%s is no well-formed XML: %s (line %d, column %d)", FullPath(path), e.what(), e.Line(),
                           e.Column()));
  }
}

std::string AsXmlReadsText(std::string utf8) {
  if (utf8.find('\r') == std::string::npos) return utf8;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}

std::string AsXmlReadsAttribute(std::string utf8) {
  if (utf8.find_first_of("\t\r\n") == std::string::npos) return utf8;
  std::string out = AsXmlReadsText(std::move(utf8));
  for (char& c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

Utf8Text::Utf8Text(const CodePage& code_page) : code_page_(code_page), single_byte_(code_page.IsSingleByte()) {
  if (!single_byte_) return;
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    bytes_[static_cast<std::size_t>(b)] = Utf16ToUtf8(code_page.Decode(std::string_view(&byte, 1)));
    plain_[static_cast<std::size_t>(b)] = bytes_[static_cast<std::size_t>(b)] == std::string_view(&byte, 1);
  }
}

std::string Utf8Text::operator()(std::string_view ansi) const {
  std::string out;
  Assign(out, ansi);
  return out;
}

void Utf8Text::Assign(std::string& out, std::string_view ansi) const {
  if (!single_byte_) {
    out = Utf16ToUtf8(code_page_.Decode(ansi));
    return;
  }
  out.clear();
  const char* p = ansi.data();
  const char* end = p + ansi.size();
  while (p != end) {
    const char* run = p;
    while (p != end && plain_[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    out += bytes_[static_cast<unsigned char>(*p++)];
  }
}

}  // namespace hv::verify
