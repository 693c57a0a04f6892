// The XML parser under the datapacket reader, reduced to the events a datapacket needs:
// elements with their attributes and nothing else. Each system has its own parser
// behind it (libxml2 on POSIX, the system's MSXML SAX2 reader on Windows); both see
// UTF-8 text.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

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

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hv::cds
