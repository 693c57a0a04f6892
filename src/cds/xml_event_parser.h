// The XML parser under the datapacket reader, reduced to the events a datapacket needs:
// elements with their attributes and nothing else. Each system has its own parser
// behind it (libxml2 on POSIX, the system's MSXML SAX2 reader on Windows); both see
// UTF-8 text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hv::cds {

// Names and values are UTF-8 and hold only until the handler returns. Values have their
// character references expanded and are normalized as XML normalizes attribute values.
struct XmlAttribute {
  std::string_view name, value;
};

// The handler may throw; the exception leaves Feed unchanged and ends the parse.
class XmlEventHandler {
 public:
  virtual ~XmlEventHandler() = default;
  // An element in no namespace by its name; one with a prefix as "?". Attributes with a
  // prefix and namespace declarations are left out.
  virtual void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) = 0;
  // Also after the empty form <X/>.
  virtual void EndElement() = 0;
  // A document type declaration is never read: when this returns, the parse fails.
  virtual void DocumentType() = 0;
  // Character data (UTF-8, references expanded, line ends as XML reads them), in
  // pieces cut anywhere; whitespace between elements included.
  virtual void Characters(std::string_view) {}
};

// The text is not well-formed XML. Line and column as the parser counts them, from 1.
class XmlSyntaxError : public std::runtime_error {
 public:
  XmlSyntaxError(const std::string& message, int line, int column)
      : std::runtime_error(message), line_(line), column_(column) {}
  int Line() const noexcept { return line_; }
  int Column() const noexcept { return column_; }

 private:
  int line_, column_;
};

// Where ParseXml pulls a document from: fills up to `size` bytes of `buffer` and returns
// how many it put there, 0 at the end. It may throw; the parse then ends with that.
using XmlSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// One document, handed over in UTF-8 chunks cut anywhere. The text is read as UTF-8
// whatever encoding its declaration names; no network and no external entity is used.
class XmlEventParser {
 public:
  explicit XmlEventParser(XmlEventHandler& handler);
  ~XmlEventParser();
  XmlEventParser(const XmlEventParser&) = delete;
  XmlEventParser& operator=(const XmlEventParser&) = delete;

  // `final` marks the last chunk (which may be empty). Throws XmlSyntaxError or what
  // the handler threw; the parser is then done.
  void Feed(std::string_view chunk, bool final);

  // Between chunks: the names of the open elements, outermost first, when everything
  // fed has been parsed and handed out and the text stands between two items of an
  // element's content, with no namespace in scope and nothing pending. The rest of the
  // document then parses as it would after those bare start tags alone. nullopt when
  // the parse stands anywhere else, or where the parser cannot say.
  std::optional<std::vector<std::string>> OpenElementsBetweenItems() const;
  // Whether OpenElementsBetweenItems can ever answer on this system.
  static bool TellsOpenElements();

 private:
  friend void ParseXml(XmlEventHandler& handler, const XmlSource& source);
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// One whole document pulled from `source`, read as Feed reads it (only a document that
// breaks off in text may hand out more of that text before the fault). Where the parser
// can pull (libxml2) this is quicker than feeding chunks: it never looks ahead through
// a chunk for the end of the markup it holds.
void ParseXml(XmlEventHandler& handler, const XmlSource& source);

}  // namespace hv::cds
