// The event parser on Windows' own SAX2 parser, MSXML 6 (3 where 6 is missing).
// MSXML pulls its text from a stream and cannot be told "no more yet", so the chunks are
// kept until the last one has arrived and then handed out as it reads, each one freed
// once read: about one copy of the text at most.
#include <windows.h>
#include <msxml2.h>
#include <objidl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "cds/xml_event_parser.h"
#include "core/errors.h"
#include "platform/code_page.h"

namespace hv::cds {
namespace {

// mingw declares these interfaces but ships no identifiers for them.
constexpr CLSID kSaxReader60 = {0x88d96a0c, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr CLSID kSaxReader30 = {0x3124c396, 0xfb13, 0x4836, {0xa6, 0xad, 0x13, 0x17, 0xf1, 0x71, 0x36, 0x88}};
constexpr IID kISaxReader = {0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
constexpr IID kISaxContentHandler = {0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
constexpr IID kISaxErrorHandler = {0xa60511c4, 0xccf5, 0x479e, {0x98, 0xa3, 0xdc, 0x8d, 0xc5, 0x45, 0xb7, 0xd0}};

// The objects below live on the parser's stack frame; COM's counts are kept only
// because the interfaces require them.
template <typename Interface>
class StackObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The queued chunks as a stream; the first one has its encoding declaration blanked,
// since the text is UTF-8 whatever the file declared.
class ChunkStream : public StackObject<IStream> {
 public:
  void Add(std::string_view chunk) {
    if (!chunk.empty()) chunks_.emplace_back(chunk);
  }
  void ForceUtf8() {
    if (chunks_.empty()) return;
    // The declaration may have come in pieces; it is short, so they are joined.
    while (chunks_.size() > 1 && chunks_.front().size() < 4096 && chunks_.front().find("?>") == std::string::npos) {
      chunks_[0] += chunks_[1];
      chunks_.erase(chunks_.begin() + 1);
    }
    std::string& head = chunks_.front();
    if (head.compare(0, 5, "<?xml") != 0) return;
    std::size_t end = head.find("?>");
    std::size_t at = head.find("encoding", 5);
    if (end == std::string::npos || at == std::string::npos || at > end) return;
    std::size_t quote = head.find_first_of("\"'", at);
    std::size_t close = quote == std::string::npos ? std::string::npos : head.find(head[quote], quote + 1);
    if (close == std::string::npos || close > end) return;
    // Same length, so lines and columns stay as they were.
    head.replace(at, close + 1 - at, close + 1 - at, ' ');
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_ISequentialStream || id == IID_IStream) {
      *out = static_cast<IStream*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    ULONG done = 0;
    while (done < count && !chunks_.empty()) {
      const std::string& front = chunks_.front();
      std::size_t n = std::min<std::size_t>(count - done, front.size() - offset_);
      std::memcpy(static_cast<char*>(buffer) + done, front.data() + offset_, n);
      done += static_cast<ULONG>(n);
      offset_ += n;
      if (offset_ == front.size()) {
        chunks_.pop_front();
        offset_ = 0;
      }
    }
    if (read) *read = done;
    return done < count ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::deque<std::string> chunks_;
  std::size_t offset_ = 0;
};

std::string Utf8(const wchar_t* text, int length) {
  return WideToUtf8(std::wstring_view(text ? text : L"", text ? static_cast<std::size_t>(length) : 0));
}

bool HasPrefix(const wchar_t* qname, int length) {
  for (int i = 0; i < length; ++i)
    if (qname[i] == L':') return true;
  return false;
}

// Line and column (from 1) of byte `at` of `text`, after `lines_before` whole lines.
void PositionOf(std::string_view text, std::size_t at, std::size_t lines_before, int* line, int* column) {
  std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  line_start = line_start == std::string_view::npos || at == 0 ? 0 : line_start + 1;
  *line = static_cast<int>(lines_before + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1);
  *column = static_cast<int>(at - line_start + 1);
}

// Where the prolog (declaration, comments, instructions, white space) holds a document
// type declaration: its offset; npos when the prolog ends without one; `more` when
// `text` ends inside the prolog.
std::size_t DoctypeInProlog(std::string_view text, bool* more) {
  *more = false;
  std::size_t at = 0;
  for (;;) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos || text.size() - at < 9) {
      *more = true;
      return std::string_view::npos;
    }
    std::string_view rest = text.substr(at);
    std::string_view end;
    if (rest.starts_with("<?")) {
      end = "?>";
    } else if (rest.starts_with("<!--")) {
      end = "-->";
    } else {
      return rest.starts_with("<!DOCTYPE") ? at : std::string_view::npos;
    }
    std::size_t close = text.find(end, at + 2);
    if (close == std::string_view::npos) {
      *more = true;
      return std::string_view::npos;
    }
    at = close + end.size();
  }
}

// Receives MSXML's callbacks and passes them on; the first failure, a handler's
// exception or a syntax error, stops the parse and is kept.
class Callbacks : public StackObject<ISAXContentHandler> {
 public:
  explicit Callbacks(XmlEventHandler& handler) : handler_(handler) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == kISaxContentHandler) {
      *out = static_cast<ISAXContentHandler*>(this);
    } else if (id == kISaxErrorHandler) {
      *out = static_cast<ISAXErrorHandler*>(&errors_);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t* local, int local_length,
                                         const wchar_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    return Guard([&] {
      int count = 0;
      if (attributes) attributes->getLength(&count);
      // Names and values first, views on them after: the vector must not move meanwhile.
      texts_.clear();
      for (int i = 0; i < count; ++i) {
        const wchar_t *name = nullptr, *value = nullptr;
        int name_length = 0, value_length = 0;
        if (FAILED(attributes->getQName(i, &name, &name_length)) || HasPrefix(name, name_length)) continue;
        if (std::wstring_view(name, static_cast<std::size_t>(name_length)) == L"xmlns") continue;
        attributes->getValue(i, &value, &value_length);
        texts_.push_back(Utf8(name, name_length));
        texts_.push_back(Utf8(value, value_length));
      }
      views_.clear();
      for (std::size_t i = 0; i + 1 < texts_.size(); i += 2) views_.push_back({texts_[i], texts_[i + 1]});
      std::string name = HasPrefix(qname, qname_length) ? "?" : Utf8(local, local_length);
      handler_.StartElement(name, views_);
    });
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
    return Guard([&] { handler_.EndElement(); });
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override {
    return Guard([&] { handler_.Characters(Utf8(text, length)); });
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

  // After the parse: throws what stopped it, if anything did.
  void Check(HRESULT result) {
    if (failure_) std::rethrow_exception(failure_);
    if (FAILED(result)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
      throw XmlSyntaxError(std::string("the parser gave up (") + code + ")", 0, 0);
    }
  }

 private:
  template <typename F>
  HRESULT Guard(F&& f) {
    if (failure_) return E_FAIL;
    try {
      f();
      return S_OK;
    } catch (...) {
      failure_ = std::current_exception();
      return E_FAIL;
    }
  }

  class ErrorHandler : public StackObject<ISAXErrorHandler> {
   public:
    explicit ErrorHandler(Callbacks& owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return owner_.QueryInterface(id, out); }
    HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const wchar_t* message, HRESULT code) override {
      return fatalError(locator, message, code);
    }
    HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const wchar_t* message, HRESULT code) override {
      if (owner_.failure_) return code;
      int line = 0, column = 0;
      if (locator) {
        locator->getLineNumber(&line);
        locator->getColumnNumber(&column);
      }
      std::string text = Utf8(message, message ? static_cast<int>(wcslen(message)) : 0);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      if (text.empty()) text = "not well-formed";
      owner_.failure_ = std::make_exception_ptr(XmlSyntaxError(text, line, column));
      return code;
    }
    HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const wchar_t*, HRESULT) override { return S_OK; }

   private:
    Callbacks& owner_;
  };

 public:
  ISAXErrorHandler* Errors() { return &errors_; }

 private:
  XmlEventHandler& handler_;
  std::exception_ptr failure_;
  std::vector<std::string> texts_;
  std::vector<XmlAttribute> views_;
  ErrorHandler errors_{*this};
};

// COM for the calling thread, unless the thread has it already (a window's thread).
class ComScope {
 public:
  ComScope() {
    HRESULT r = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    owned_ = r == S_OK || r == S_FALSE;
    if (FAILED(r) && r != RPC_E_CHANGED_MODE) throw Exception("COM cannot be started for the XML parser");
  }
  ~ComScope() {
    if (owned_) CoUninitialize();
  }

 private:
  bool owned_ = false;
};

void PutFeature(ISAXXMLReader* reader, const wchar_t* name, bool on) {
  // Not every version knows every feature; what it does not know it does not do either.
  reader->putFeature(name, on ? VARIANT_TRUE : VARIANT_FALSE);
}

}  // namespace

class XmlEventParser::Impl {
 public:
  explicit Impl(XmlEventHandler& handler) : handler_(handler) {}

  void Feed(std::string_view chunk, bool final) {
    if (done_) throw XmlSyntaxError("the parse has ended", 0, 0);
    CheckCharacters(chunk);
    lines_ += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    if (prolog_open_) CheckProlog(chunk, final);
    text_.Add(chunk);
    if (!final) return;
    done_ = true;
    text_.ForceUtf8();
    ComScope com;
    ISAXXMLReader* reader = nullptr;
    if (FAILED(CoCreateInstance(kSaxReader60, nullptr, CLSCTX_INPROC_SERVER, kISaxReader,
                                reinterpret_cast<void**>(&reader))) &&
        FAILED(CoCreateInstance(kSaxReader30, nullptr, CLSCTX_INPROC_SERVER, kISaxReader,
                                reinterpret_cast<void**>(&reader))))
      throw Exception("The system's XML parser (MSXML) is not available");
    struct Release {
      ISAXXMLReader* r;
      ~Release() { r->Release(); }
    } release{reader};
    Callbacks callbacks(handler_);
    PutFeature(reader, L"http://xml.org/sax/features/external-general-entities", false);
    PutFeature(reader, L"http://xml.org/sax/features/external-parameter-entities", false);
    reader->putContentHandler(&callbacks);
    reader->putErrorHandler(callbacks.Errors());
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = static_cast<IStream*>(&text_);
    HRESULT result = reader->parse(input);
    // The reader keeps the handlers until told otherwise; they go with this frame.
    reader->putContentHandler(nullptr);
    reader->putErrorHandler(nullptr);
    callbacks.Check(result);
  }

 private:
  // Control characters other than tab and line ends are never XML; not every version
  // of the parser says so itself.
  void CheckCharacters(std::string_view chunk) const {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(chunk[i]);
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') continue;
      int line, column;
      PositionOf(chunk, i, lines_, &line, &column);
      char text[64];
      std::snprintf(text, sizeof text, "the control character 0x%02X is not allowed in XML", c);
      throw XmlSyntaxError(text, line, column);
    }
  }

  // The handler hears of a document type declaration before the parser reads it.
  void CheckProlog(std::string_view chunk, bool final) {
    prolog_.append(chunk);
    bool more;
    std::size_t at = DoctypeInProlog(prolog_, &more);
    if (more && !final) return;
    prolog_open_ = false;
    if (at == std::string::npos) {
      prolog_.clear();
      return;
    }
    handler_.DocumentType();
    int line, column;
    PositionOf(prolog_, at, 0, &line, &column);
    throw XmlSyntaxError("a document type declaration is not read", line, column);
  }

  XmlEventHandler& handler_;
  ChunkStream text_;
  bool done_ = false;
  std::size_t lines_ = 0;  // line ends in the chunks checked so far
  bool prolog_open_ = true;
  std::string prolog_;  // the text up to the end of the prolog, while it lasts
};

XmlEventParser::XmlEventParser(XmlEventHandler& handler) : impl_(std::make_unique<Impl>(handler)) {}
XmlEventParser::~XmlEventParser() = default;
void XmlEventParser::Feed(std::string_view chunk, bool final) { impl_->Feed(chunk, final); }
// MSXML parses only once it has the whole text.
std::optional<std::vector<std::string>> XmlEventParser::OpenElementsBetweenItems() const { return std::nullopt; }
bool XmlEventParser::TellsOpenElements() { return false; }

}  // namespace hv::cds

namespace hv::cds {

// MSXML reads the document once it has all of it, so pulling is feeding.
void ParseXml(XmlEventHandler& handler, const XmlSource& source) {
  XmlEventParser parser(handler);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    std::size_t got = source(chunk.data(), chunk.size());
    parser.Feed(std::string_view(chunk.data(), got), got == 0);
    if (got == 0) return;
  }
}

}  // namespace hv::cds
