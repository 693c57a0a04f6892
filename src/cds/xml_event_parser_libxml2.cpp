// The event parser on libxml2's SAX2 push parser.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "cds/xml_event_parser.h"

namespace hv::cds {

class XmlEventParser::Impl {
 public:
  // Fed in chunks, or (with `source`) pulling the document itself.
  explicit Impl(XmlEventHandler& handler, const XmlSource* source = nullptr) : handler_(handler), source_(source) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &Impl::OnStart;
    sax.endElementNs = &Impl::OnEnd;
    sax.internalSubset = &Impl::OnDoctype;
    sax.characters = &Impl::OnCharacters;
    sax.cdataBlock = &Impl::OnCdata;
    sax.serror = &Impl::OnError;
    parser_ = source ? xmlCreateIOParserCtxt(&sax, this, &Impl::OnRead, nullptr, this, XML_CHAR_ENCODING_NONE)
                     : xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (!parser_) throw std::bad_alloc();
    // The text handed to the parser is always UTF-8, whatever the declaration says;
    // long memos need the limits lifted; nothing is fetched from the network.
    // NOENT makes SAX2 hand out attribute values with their character references
    // replaced; no other entity can exist, since a document type declaration stops the
    // parse before anything in it is read.
    xmlCtxtUseOptions(parser_, XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOENT);
  }
  ~Impl() { xmlFreeParserCtxt(parser_); }

  void Feed(std::string_view chunk, bool final) {
    Settle(xmlParseChunk(parser_, chunk.data(), static_cast<int>(chunk.size()), final ? 1 : 0));
  }

  void ParseWhole() { Settle(xmlParseDocument(parser_)); }

  std::optional<std::vector<std::string>> OpenElementsBetweenItems() const {
    if (error_ || !parse_error_.empty() || !parser_->wellFormed || parser_->instate != XML_PARSER_CONTENT ||
        parser_->inputNr != 1 || !parser_->input || parser_->input->cur != parser_->input->end || parser_->nsNr != 0 ||
        parser_->nameNr < 1)
      return std::nullopt;
    std::vector<std::string> names;
    for (int i = 0; i < parser_->nameNr; ++i) names.emplace_back(reinterpret_cast<const char*>(parser_->nameTab[i]));
    return names;
  }

 private:
  // Raises what the last step of the parse met, if anything.
  void Settle(int code) {
    if (error_) std::rethrow_exception(error_);
    if (code == 0 && parser_->wellFormed) return;
    std::string message = parse_error_.empty() ? "the parser gave up" : parse_error_;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw XmlSyntaxError(message, error_line_, error_column_);
  }

  void Fail(std::exception_ptr error) {
    error_ = std::move(error);
    xmlStopParser(parser_);
  }

  static void OnStart(void* self, const xmlChar* name, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                      int attribute_count, int, const xmlChar** attributes) {
    auto* p = static_cast<Impl*>(self);
    if (p->error_ || p->fatal_) return;
    try {
      // Five pointers per attribute: local name, prefix, URI, value, end of value.
      p->attributes_.clear();
      for (int i = 0; i < attribute_count; ++i) {
        const xmlChar** a = attributes + 5 * i;
        if (a[1]) continue;  // a prefixed attribute is none of the engine's
        const char* value = reinterpret_cast<const char*>(a[3]);
        p->attributes_.push_back({reinterpret_cast<const char*>(a[0]),
                                  std::string_view(value ? value : "", static_cast<std::size_t>(a[4] - a[3]))});
      }
      std::string_view element = reinterpret_cast<const char*>(name);
      p->handler_.StartElement(prefix ? std::string_view("?") : element, p->attributes_);
    } catch (...) {
      p->Fail(std::current_exception());
    }
  }
  static int OnRead(void* self, char* buffer, int size) {
    auto* p = static_cast<Impl*>(self);
    if (p->error_) return 0;
    try {
      // libxml2 needs its buffer filled: it looks for the declaration in the first read.
      std::size_t got = 0, n = 1;
      while (got < static_cast<std::size_t>(size) && n > 0) {
        n = (*p->source_)(buffer + got, static_cast<std::size_t>(size) - got);
        got += n;
      }
      return static_cast<int>(got);
    } catch (...) {
      // Read as the end: libxml2 would stop its parse from within this very read, and
      // tell a failed read on the standard error. What was thrown is raised instead.
      p->error_ = std::current_exception();
      return 0;
    }
  }
  static void OnEnd(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* p = static_cast<Impl*>(self);
    if (p->error_ || p->fatal_) return;
    try {
      p->handler_.EndElement();
    } catch (...) {
      p->Fail(std::current_exception());
    }
  }
  static void OnCharacters(void* self, const xmlChar* text, int length) {
    auto* p = static_cast<Impl*>(self);
    if (p->error_ || p->fatal_) return;
    try {
      p->handler_.Characters(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    } catch (...) {
      p->Fail(std::current_exception());
    }
  }
  // Fed, libxml2 hands a CDATA section out with its line ends as they stand, in pieces
  // cut anywhere; pulled, and in any other text, it reads them as XML does (CR LF and CR
  // as LF). A piece that goes on right where one ending in CR ended drops its leading LF.
  static void OnCdata(void* self, const xmlChar* text, int length) {
    auto* p = static_cast<Impl*>(self);
    if (p->source_) {
      OnCharacters(self, text, length);
      return;
    }
    if (p->error_ || p->fatal_) return;
    try {
      const xmlParserInputPtr input = p->parser_->input;
      std::uint64_t at = input->consumed + static_cast<std::uint64_t>(text - input->base);
      bool after_cr = at == p->cdata_cr_end_;
      auto bytes = std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
      p->cdata_.clear();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
          p->cdata_.push_back('\n');
          if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else if (!(i == 0 && after_cr && bytes[i] == '\n')) {
          p->cdata_.push_back(bytes[i]);
        }
      }
      p->cdata_cr_end_ = !bytes.empty() && bytes.back() == '\r' ? at + bytes.size() : kNoCr;
      p->handler_.Characters(p->cdata_);
    } catch (...) {
      p->Fail(std::current_exception());
    }
  }
  static void OnDoctype(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* p = static_cast<Impl*>(self);
    if (p->error_ || p->fatal_) return;
    try {
      p->handler_.DocumentType();
      throw XmlSyntaxError("a document type declaration is not read", xmlSAX2GetLineNumber(p->parser_),
                           xmlSAX2GetColumnNumber(p->parser_));
    } catch (...) {
      p->Fail(std::current_exception());
    }
  }
  static void OnError(void* self, xmlErrorPtr error) {  // non-const in libxml2 2.9
    auto* p = static_cast<Impl*>(self);
    if (!error || error->level < XML_ERR_ERROR) return;
    if (p->parse_error_.empty()) {
      p->parse_error_ = error->message ? error->message : "error";
      p->error_line_ = error->line;
      p->error_column_ = error->int2;
    }
    // Pulling, libxml2 reads on after a fatal error and still hands out some text; fed,
    // it stops there. Nothing after it reaches the handler either way.
    if (error->level == XML_ERR_FATAL) p->fatal_ = true;
  }

  XmlEventHandler& handler_;
  const XmlSource* source_;
  xmlParserCtxtPtr parser_ = nullptr;
  std::exception_ptr error_;
  bool fatal_ = false;
  static constexpr std::uint64_t kNoCr = ~std::uint64_t{0};
  std::uint64_t cdata_cr_end_ = kNoCr;  // where the last CDATA piece ended, after a CR
  std::string cdata_;
  std::string parse_error_;
  int error_line_ = 0;
  int error_column_ = 0;
  std::vector<XmlAttribute> attributes_;
};

XmlEventParser::XmlEventParser(XmlEventHandler& handler) : impl_(std::make_unique<Impl>(handler)) {}
XmlEventParser::~XmlEventParser() = default;
void XmlEventParser::Feed(std::string_view chunk, bool final) { impl_->Feed(chunk, final); }
bool XmlEventParser::TellsOpenElements() { return true; }
std::optional<std::vector<std::string>> XmlEventParser::OpenElementsBetweenItems() const {
  return impl_->OpenElementsBetweenItems();
}

void ParseXml(XmlEventHandler& handler, const XmlSource& source) { XmlEventParser::Impl(handler, &source).ParseWhole(); }

}  // namespace hv::cds
