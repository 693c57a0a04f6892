// The XML datapacket, read by the system's XML parser after the encoding has been
// decided the way the engine decides it. Rows are rebuilt in the binary row layout (varying values with a
// 4-byte length prefix), so that both forms share one way of finding values.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "cds/cds_errors.h"
#include "cds/packet_readers.h"
#include "cds/value_format.h"
#include "cds/xml_event_parser.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/little_endian.h"
#include "core/parse_integer.h"
#include "platform/code_page.h"

namespace hv::cds {
namespace {

// One mebibyte. Besides bounding each parser call, this is the sample from which
// ReserveByFirstChunk projects the size of the whole table.
constexpr std::size_t kParseChunk = 1 << 20;
// Byte width of the length that prefixed() writes in AppendValue. Field puts the same number into
// the layout, and the two must agree or whoever walks a row by its layout loses its place.
constexpr int kXmlPrefix = 4;
// Bit of a row's status byte that makes a missing bytes field count as unchanged instead of null
// in Row.
constexpr std::uint8_t kStatusModified = 0x08;

// ---- encoding -------------------------------------------------------------------------

bool IsValidUtf8(std::string_view s) {
  // Walks one character at a time: the lead byte gives the number of continuation bytes and the
  // smallest code point that needs that length. Unsigned bytes matter, since the comparisons with
  // 0x80 would go wrong on a signed char.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    // The character takes extra + 1 bytes, so a text that ends in the middle of one is rejected
    // before p[i] reads past the end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and
    // values above 0x10FFFF are no characters either.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// True when the XML declaration names UTF-8 as the encoding.
bool DeclaresUtf8(std::string_view text) {
  // Works on raw bytes before any decoding, so it needs a declaration written in ASCII at the very
  // start. A declaration whose "?>" lies outside the given text counts as absent, and Parse passes
  // only the first 4096 bytes.
  if (text.substr(0, 5) != "<?xml") return false;
  std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  std::string_view decl = text.substr(0, end);
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return false;
  std::size_t q = decl.find_first_of("\"'", at);
  if (q == std::string_view::npos) return false;
  // Looks for the same quote character that opened the name, so either quoting style works and the
  // other quote does not end the value.
  std::size_t q2 = decl.find(decl[q], q + 1);
  if (q2 == std::string_view::npos) return false;
  std::string_view name = decl.substr(q + 1, q2 - q - 1);
  return SameTextAscii(name, "UTF-8") || SameTextAscii(name, "UTF8");
}

// The first bytes of UTF-8 text, at most `n`, not cutting a character.
std::string_view Utf8Head(std::string_view s, std::size_t n) {
  // When the text is longer, s[n] is the first byte left out; if it is a continuation byte the cut
  // moves back to that character's lead byte. With n = 2, the bytes 61 C3 A9 are cut to 61 alone.
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// ---- value parsing --------------------------------------------------------------------

// A float as written in a value: an optional sign, then what from_chars reads.
bool ParseFloat(std::string_view s, double* out) {
  // from_chars takes a leading minus but no plus, so the plus is removed here. The check for a
  // following minus keeps "+-1" from being read as -1.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return false;
  }
  // The whole text must be consumed, so "1.5x" fails, and a number outside the range of double,
  // such as 1e400, fails through the error code. The infinity and NaN spellings of from_chars do
  // pass, which is why AppendExtended handles them.
  auto [stop, error] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && error == std::errc() && stop == s.data() + s.size();
}

// Reads exactly n decimal digits starting at `at`. On failure *out is left untouched, and the
// length check comes first so that no index runs past the text.
bool Digits(std::string_view s, std::size_t at, std::size_t n, unsigned* out) {
  if (at + n > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!IsAsciiDigit(s[i])) return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  *out = v;
  return true;
}

// The parts of a date, time or both. Everything starts at zero, so a stamp given as a date alone
// means midnight, and one without an offset is stored with offset zero.
struct Stamp {
  std::int64_t year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  int offset_hours = 0, offset_minutes = 0;
  bool has_offset = false;
};

// Takes exactly YYYYMMDD without separators. "20240229" passes because 2024 is a leap year,
// "20230229" does not; year 0 is refused.
bool ParseDate(std::string_view s, Stamp* t) {
  unsigned y;
  if (s.size() != 8 || !Digits(s, 0, 4, &y) || !Digits(s, 4, 2, &t->month) || !Digits(s, 6, 2, &t->day))
    return false;
  t->year = y;
  return y >= 1 && t->day >= 1 && t->day <= DaysInMonth(y, t->month);
}

// HH:MM:SS followed directly by three digits of milliseconds (the digits may be absent).
bool ParseTime(std::string_view s, Stamp* t) {
  // Checking for the two permitted lengths first makes the direct reads of s[2] and s[5] valid.
  // "10:15:30" and "10:15:30123" are accepted; "10:15:30.123" has 12 characters and is not.
  if (s.size() != 8 && s.size() != 11) return false;
  if (!Digits(s, 0, 2, &t->hour) || s[2] != ':' || !Digits(s, 3, 2, &t->minute) || s[5] != ':' ||
      !Digits(s, 6, 2, &t->second))
    return false;
  if (s.size() == 11 && !Digits(s, 8, 3, &t->ms)) return false;
  return t->hour < 24 && t->minute < 60 && t->second < 60;
}

// Strips an offset of the form +HH:MM from the end, then reads either a date alone or date, 'T'
// and time. Without with_offset the suffix stays in place and makes ParseTime fail on the length.
bool ParseStamp(std::string_view s, bool with_offset, Stamp* t) {
  if (with_offset && s.size() > 6 && (s[s.size() - 6] == '+' || s[s.size() - 6] == '-') && s[s.size() - 3] == ':') {
    unsigned h, m;
    if (!Digits(s, s.size() - 5, 2, &h) || !Digits(s, s.size() - 2, 2, &m)) return false;
    int sign = s[s.size() - 6] == '-' ? -1 : 1;
    // The sign goes to both parts, so "-05:30" gives -5 hours and -30 minutes. That way an offset
    // of less than an hour, such as "-00:30", keeps its sign.
    t->offset_hours = sign * static_cast<int>(h);
    t->offset_minutes = sign * static_cast<int>(m);
    t->has_offset = true;
    s.remove_suffix(6);
  }
  if (s.size() == 8) return ParseDate(s, t);
  return s.size() > 9 && s[8] == 'T' && ParseDate(s.substr(0, 8), t) && ParseTime(s.substr(9), t);
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Collects six bits per digit and emits a byte whenever eight are there. For "QQ==" the digits are
// 16 and 16: twelve bits, of which the upper eight give 65, 'A', and four are left over. Bits
// shifted out of the top of acc have been emitted already. Bytes decoded before a failure stay in
// *out.
bool DecodeBase64(std::string_view s, std::string* out) {
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : s) {
    // White space is skipped, so encoded data may be wrapped over lines.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int d = Base64Digit(c);
    // Only white space and further '=' may follow padding; a digit after it is an error.
    if (d < 0 || padding) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Six leftover bits mean that the last group held a single digit, which cannot make a byte. Two
  // or four leftover bits are the normal end of a short group, and missing '=' signs are
  // tolerated.
  return bits < 6;
}

// "[-]digits[.digits]" to the 18-byte BCD layout.
bool EncodeBcd(std::string_view s, std::string* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Digits are gathered without the point while scale counts those after it. Leading zeros are
  // then dropped, but never fraction digits: "0.05" gives "005" with scale 2 and becomes "05".
  std::string digits;
  unsigned scale = 0;
  bool point = false;
  for (char c : s) {
    if (c == '.' && !point) {
      point = true;
    } else if (IsAsciiDigit(c)) {
      digits.push_back(c);
      if (point) ++scale;
    } else {
      return false;
    }
  }
  while (digits.size() > 1 && digits[0] == '0' && digits.size() > scale) digits.erase(0, 1);
  // Sixteen bytes at two digits each hold 32 digits, so a longer number is refused rather than
  // rounded. This also bounds the writes into cell, and keeps scale clear of the sign bit 0x80.
  if (digits.empty() || digits.size() > 32) return false;
  char cell[18] = {};
  // Byte 0 is the digit count, byte 1 the sign and scale, then digits from the left with the high
  // nibble first. "-12.50" becomes 04 82 12 50 followed by zeros.
  cell[0] = static_cast<char>(digits.size());
  cell[1] = static_cast<char>((negative ? 0x80 : 0) | scale);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    unsigned d = static_cast<unsigned>(digits[i] - '0');
    cell[2 + i / 2] = static_cast<char>(static_cast<unsigned char>(cell[2 + i / 2]) | (i % 2 == 0 ? d << 4 : d));
  }
  out->append(cell, 18);
  return true;
}

// Writes the 80-bit extended format by hand: a 64-bit mantissa with an explicit leading one, then
// sign and exponent in 16 bits. Zero keeps mantissa and exponent at 0 but retains its sign.
void AppendExtended(std::string* out, double v) {
  std::uint64_t mantissa = 0;
  std::uint16_t top = std::signbit(v) ? 0x8000 : 0;
  if (std::isnan(v)) {
    top |= 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(v)) {
    top |= 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (v != 0) {
    int e;
    double m = std::frexp(std::fabs(v), &e);  // m in [0.5, 1)
    // Since m is at least 0.5, scaling by 2^64 always sets the top bit, and since it is below 1
    // the result fits in 64 bits. For 1.0, m is 0.5 and e is 1, which gives mantissa
    // 0x8000000000000000 and exponent 16383.
    mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
    top |= static_cast<std::uint16_t>(e - 1 + 16383);
  }
  AppendLE(*out, mantissa, 8);
  AppendLE(*out, top, 2);
}

// ---- the parser -----------------------------------------------------------------------

enum class Element { kRoot, kDatapacket, kMetadata, kFields, kField, kParams, kRowData, kRow, kIgnored };

// Turns parser events into the table. Parse picks the encoding and feeds UTF-8 to the event
// parser, which calls back StartElement and EndElement; these track the position in stack_ and
// pass attributes to Field, Params and Row. Field builds the parallel lists fields and layouts,
// which Row and AppendValue then need to write each row, so the definitions have to come before
// the data. Fields, rows and keys are appended, so the table must start without them.
class XmlPacketReader : public XmlEventHandler {
 public:
  explicit XmlPacketReader(TableData& table) : ansi_(table.code_page), t_(table) {}

  void Parse(std::string_view data) {
    // Every row takes two bits per field here even when the XML leaves the field out,
    // so a wide table of empty rows could otherwise grow far beyond the file.
    budget_ = data.size() * kMemoryPerInputByte + kMemoryAllowance;
    // Row ORs every row's status into this, so it has to start from zero.
    t_.status_union = 0;
    std::size_t start = 0;
    bool utf8 = false;
    // A byte order mark settles the encoding alone, whereas a declaration counts only if the whole
    // data is valid UTF-8. A file that declares UTF-8 but holds other bytes is therefore decoded
    // with the table's code page.
    if (data.substr(0, 3) == "\xEF\xBB\xBF") {
      utf8 = true;
      start = 3;
    } else if (DeclaresUtf8(data.substr(0, 4096)) && IsValidUtf8(data)) {
      utf8 = true;
    }
    XmlEventParser parser(*this);
    std::string_view body = data.substr(start);
    if (utf8 || IsAscii(body)) {
      // The cuts fall at arbitrary bytes, so the event parser has to cope with a tag or a
      // character split between two calls.
      for (std::size_t at = 0; at < body.size(); at += kParseChunk) {
        Feed(parser, body.substr(at, kParseChunk), false);
        if (at == 0) ReserveByFirstChunk(std::min(body.size(), kParseChunk), body.size());
      }
    } else if (ansi_.IsSingleByte()) {
      // Decoded chunk by chunk, so an ANSI file never exists twice in memory at once.
      std::string utf8_chunk;
      for (std::size_t at = 0; at < body.size(); at += kParseChunk) {
        utf8_chunk = Utf16ToUtf8(ansi_.Decode(body.substr(at, kParseChunk)));
        Feed(parser, utf8_chunk, false);
        if (at == 0) ReserveByFirstChunk(std::min(body.size(), kParseChunk), body.size());
      }
    } else {
      // A multi-byte code page cannot be cut at an arbitrary byte: decoded whole.
      std::string text = Utf16ToUtf8(ansi_.Decode(body));
      for (std::size_t at = 0; at < text.size(); at += kParseChunk)
        Feed(parser, std::string_view(text).substr(at, kParseChunk), false);
    }
    // The empty final chunk tells the parser that the input has ended. It precedes the checks for
    // missing elements, so a truncated file can be reported as a syntax error first.
    Feed(parser, std::string_view(), true);
    if (!saw_metadata_) Structure("the METADATA element is missing");
    if (!saw_rowdata_) Structure("the ROWDATA element is missing");
  }

 private:
  using Attributes = std::span<const XmlAttribute>;

  // Translates the parser's own syntax errors into database errors with the table label and
  // position. Errors raised by Structure or Row inside a callback already carry the label.
  void Feed(XmlEventParser& parser, std::string_view chunk, bool final) {
    try {
      parser.Feed(chunk, final);
    } catch (const XmlSyntaxError& e) {
      throw EDatabaseError(Format(kBadXml, t_.label, EscapeFileText(e.what()), static_cast<std::int64_t>(e.Line()),
                                  static_cast<std::int64_t>(e.Column())));
    }
  }

  // The rows of the first chunk tell how much the whole file will need; reserving that
  // once spares the copies (and the doubled peak) of growing a large buffer.
  void ReserveByFirstChunk(std::size_t consumed, std::size_t total) {
    // Nothing is reserved when the first chunk was the whole input or completed no row, as there
    // is nothing to project from.
    if (consumed >= total || t_.row_offsets.empty()) return;
    // The ratio plus ten percent of slack. For a 10 MiB body and a 1 MiB chunk the scale is 11, so
    // 500,000 built bytes lead to a request of 5,504,096. Both sizes are counted before decoding,
    // which keeps the ratio right for ANSI input too.
    double scale = static_cast<double>(total) / static_cast<double>(consumed) * 1.1;
    t_.built.reserve(std::min(budget_, static_cast<std::size_t>(static_cast<double>(t_.built.size()) * scale) + 4096));
    t_.row_offsets.reserve(static_cast<std::size_t>(static_cast<double>(t_.row_offsets.size()) * scale) + 16);
  }

  [[noreturn]] void Structure(const std::string& what) { throw EDatabaseError(Format(kBadXmlStructure, t_.label, what)); }

  void EndElement() override {
    // StartElement pushes one entry for each element, ignored ones included, so a single pop
    // restores the parent.
    if (!stack_.empty()) stack_.pop_back();
  }

  void DocumentType() override { Structure("it holds a document type declaration, which a datapacket never has"); }

  // The parent on the stack decides which names have a meaning. Unknown elements, and whatever
  // lies below them, become kIgnored and are passed over; only a wrong root, a misplaced or
  // repeated section and a child of ROW are errors. kRoot is never pushed and stands for the empty
  // stack.
  void StartElement(std::string_view name, Attributes atts) override {
    Element parent = stack_.empty() ? Element::kRoot : stack_.back();
    Element e = Element::kIgnored;
    switch (parent) {
      case Element::kRoot:
        if (name != "DATAPACKET") Structure("the root element is <" + EscapeFileText(name) + ">, not <DATAPACKET>");
        e = Element::kDatapacket;
        break;
      case Element::kDatapacket:
        if (name == "METADATA") {
          if (saw_metadata_) Structure("it holds two METADATA elements");
          saw_metadata_ = true;
          e = Element::kMetadata;
        } else if (name == "ROWDATA") {
          // Row sizes its state bits and picks its layouts from the field list, so rows cannot be
          // built before the metadata has been met.
          if (!saw_metadata_) Structure("ROWDATA comes before METADATA");
          if (saw_rowdata_) Structure("it holds two ROWDATA elements");
          saw_rowdata_ = true;
          e = Element::kRowData;
        }
        break;
      case Element::kMetadata:
        if (name == "FIELDS") {
          e = Element::kFields;
        } else if (name == "PARAMS") {
          Params(atts);
          e = Element::kParams;
        }
        break;
      case Element::kFields:
        if (name == "FIELD") {
          Field(atts);
          e = Element::kField;
        }
        break;
      case Element::kRowData:
        if (name == "ROW") {
          Row(atts);
          e = Element::kRow;
        }
        break;
      case Element::kRow:
        Structure(Format("row %d holds an element <%s>; this reader reads no nested rows",
                         static_cast<std::int64_t>(t_.row_offsets.size()), EscapeFileText(name)));
      default:
        break;
    }
    stack_.push_back(e);
  }

  // Gathers the attributes first, since their order is free, and only then checks and classifies
  // the field. Unknown attributes are ignored, and the flags count only when the value is exactly
  // "true".
  void Field(Attributes atts) {
    FieldDef f;
    std::string fieldtype;
    bool has_type = false;
    for (const XmlAttribute& a : atts) {
      std::string_view key = a.name, value = a.value;
      if (key == "attrname") {
        f.attr_name = value;
      } else if (key == "fieldname") {
        f.name = value;
      } else if (key == "tagname") {
        f.attr_name = value;
        Structure(
            Format("field '%s' is written as an element, which this reader does not read", EscapeFileText(value)));
      } else if (key == "fieldtype") {
        fieldtype = value;
        has_type = true;
      } else if (SameTextAscii(key, "WIDTH") || SameTextAscii(key, "DECIMALS")) {
        std::optional<int> n = ParseInteger<int>(value);
        if (!n || *n < 0) Structure(Format("a FIELD has %s=\"%s\"", EscapeFileText(key), EscapeFileText(value)));
        (SameTextAscii(key, "WIDTH") ? f.width : f.decimals) = *n;
      } else if (SameTextAscii(key, "SUBTYPE")) {
        f.subtype = value;
      } else if (value == "true") {
        if (key == "hidden") f.attributes |= 0x01;
        if (key == "readonly") f.attributes |= 0x02;
        if (key == "required") f.attributes |= 0x04;
        if (key == "linkfield") f.attributes |= 0x08;
      }
    }
    if (f.attr_name.empty()) Structure("a FIELD has no attrname");
    f.attr_name = ToAnsi(f.attr_name);
    // A field without a fieldname goes by its attribute name.
    f.name = f.name.empty() ? f.attr_name : ToAnsi(f.name);
    if (!has_type) Structure(Format("field '%s' has no fieldtype", t_.Quoted(f.name)));
    // MapFieldType sets type, size and varying, which ClassifyField needs, so the order of the two
    // calls matters.
    if (!MapFieldType(fieldtype, f) || !ClassifyField(f))
      throw EDatabaseError(
          Format(kUnsupportedField, t_.label, t_.Quoted(f.name), "'" + EscapeFileText(fieldtype) + "'"));
    if (f.kind == ValueKind::kAdt)
      throw EDatabaseError(Format(kUnsupportedField, t_.label, t_.Quoted(f.name), "ADT (its XML form is not known)"));
    CellLayout layout = BinaryLayout(f);
    // Only fields that have a length prefix get the wider one; fixed-size fields keep their binary
    // layout.
    if (layout.prefix) layout.prefix = kXmlPrefix;
    // The map stores the position the field is about to take, so this must run before the
    // push_back calls below. Those keep layouts and fields at equal indexes.
    if (!by_attr_.emplace(f.attr_name, t_.fields.size()).second)
      Structure(Format("two fields are named '%s'", t_.Quoted(f.attr_name)));
    t_.layouts.push_back(layout);
    t_.fields.push_back(std::move(f));
  }

  // The fieldtype names and what binary type each stands for.
  static bool MapFieldType(std::string_view name, FieldDef& f) {
    struct Entry {
      const char* name;
      FieldType type;
      int size;
      bool varying;
    };
    static const Entry kTypes[] = {
        {"i1", FieldType::kInteger, 1, false},    {"i2", FieldType::kInteger, 2, false},
        {"i4", FieldType::kInteger, 4, false},    {"i", FieldType::kInteger, 4, false},
        {"int", FieldType::kInteger, 4, false},   {"i8", FieldType::kInteger, 8, false},
        {"ui1", FieldType::kUnsigned, 1, false},  {"ui2", FieldType::kUnsigned, 2, false},
        {"ui4", FieldType::kUnsigned, 4, false},  {"ui", FieldType::kUnsigned, 4, false},
        {"uint", FieldType::kUnsigned, 4, false}, {"ui8", FieldType::kUnsigned, 8, false},
        {"boolean", FieldType::kBoolean, 2, false}, {"r4", FieldType::kSingle, 4, false},
        {"r8", FieldType::kFloat, 8, false},      {"r10", FieldType::kFloat, 10, false},
        {"fixed", FieldType::kBcd, 18, false},    {"fixedFMT", FieldType::kFmtBcd, 18, false},
        {"date", FieldType::kDate, 4, false},     {"time", FieldType::kTime, 4, false},
        {"dateTime", FieldType::kDateTime, 8, false}, {"SQLdateTime", FieldType::kSqlTimeStamp, 16, false},
        {"SQLdateTimeOffset", FieldType::kSqlTimeStampOffset, 20, false},
        {"string", FieldType::kString, 1, true},  {"string.uni", FieldType::kWideString, 1, true},
        {"bin.hex", FieldType::kBytes, 4, true},  {"ADT", FieldType::kAdt, 0, false},
    };
    // A linear search is enough, as it runs once per field and not per row. A WIDTH of 255 or more
    // makes the binary prefix of a string two bytes; 254, or no WIDTH at all, makes it one.
    for (const Entry& e : kTypes) {
      if (!SameTextAscii(name, e.name)) continue;
      f.type = e.type;
      f.size = e.size;
      f.varying = e.varying;
      // The prefix a binary packet would give the field.
      if (e.type == FieldType::kString || e.type == FieldType::kWideString)
        f.size = f.width && *f.width >= 255 ? 2 : 1;
      return true;
    }
    return false;  // nested and unknown names
  }

  void Params(Attributes atts) {
    for (const XmlAttribute& a : atts) {
      std::string_view key = a.name, value = a.value;
      if (SameTextAscii(key, "CHANGE_LOG")) {
        NumberList(key, value, &t_.change_log);
        // An empty parameter passes, since zero is a multiple of three.
        if (t_.change_log.size() % 3 != 0) Structure("the CHANGE_LOG parameter does not hold whole triples");
      } else if (const char* key_name = KeyParameterName(key)) {
        KeyParameter parameter{key_name, false, {}};
        NumberList(key, value, &parameter.elements);
        // The text does not say how wide the elements were; only 32 bits hold a larger number.
        for (std::uint32_t x : parameter.elements) parameter.wide = parameter.wide || x > 0xFFFF;
        t_.keys.push_back(std::move(parameter));
      }
    }
  }

  // Splits on spaces, with runs of them counting as one, and appends to *out. "1 0 4" adds three
  // numbers and a blank value adds none; a piece that does not fit 32 bits is an error.
  void NumberList(std::string_view key, std::string_view value, std::vector<std::uint32_t>* out) {
    std::size_t i = 0;
    while (i < value.size()) {
      if (value[i] == ' ') {
        ++i;
        continue;
      }
      std::size_t j = value.find(' ', i);
      if (j == std::string_view::npos) j = value.size();
      std::optional<std::uint32_t> n = ParseInteger<std::uint32_t>(value.substr(i, j - i));
      if (!n)
        Structure(Format("the %s parameter holds '%s', which is not a number", EscapeFileText(key),
                         EscapeFileText(value.substr(i, j - i))));
      out->push_back(*n);
      i = j;
    }
  }

  std::string ToAnsi(std::string_view utf8) const {
    if (IsAscii(utf8)) return std::string(utf8);
    return ansi_.Encode(Utf8ToUtf16(utf8));
  }

  // Builds one row in t_.built: the status byte, two state bits per field rounded up to whole
  // bytes, then the values in field order. Attributes are collected by field index first, because
  // the XML may list them in another order or leave some out.
  void Row(Attributes atts) {
    const std::size_t count = t_.fields.size();
    // The views point into the parser's attributes and are used up before this call returns.
    // Keeping the vector as a member spares an allocation per row.
    values_.assign(count, std::string_view());
    std::uint8_t status = 0;
    std::size_t guess = 0;
    for (const XmlAttribute& a : atts) {
      std::string_view key = a.name;
      if (key == "RowState") {
        std::optional<std::uint8_t> parsed = ParseInteger<std::uint8_t>(a.value);
        // The row has no offset yet, hence the + 1; messages raised after the push below use the
        // plain size for the same one-based number.
        if (!parsed)
          Structure(Format("row %d has RowState=\"%s\"", static_cast<std::int64_t>(t_.row_offsets.size() + 1),
                           EscapeFileText(a.value)));
        status = *parsed;
        continue;
      }
      // Attributes come in field order, so the next field is the likely one.
      std::size_t index;
      if (guess < count && t_.fields[guess].attr_name == key) {
        index = guess;
      } else {
        auto it = by_attr_.find(std::string(key));
        if (it == by_attr_.end()) continue;  // the engine ignores attributes it has no field for
        index = it->second;
      }
      values_[index] = a.value;
      guess = index + 1;
    }
    std::string& out = t_.built;
    if (out.size() >= Cell::kNullCell - 1) throw EDatabaseError(Format(kTooLarge, t_.label));
    // Counts the four bytes of each row offset as well. With 1000 fields an empty row costs 1 +
    // 250 + 4 bytes, though "<ROW/>" is only six bytes of input and adds 48 to the budget.
    if (out.size() + 4 * t_.row_offsets.size() > budget_)
      throw EDatabaseError(Format(kTooSparse, t_.label, static_cast<std::int64_t>(budget_ >> 20),
                                  static_cast<std::int64_t>(count)));
    t_.row_offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.push_back(static_cast<char>(status));
    t_.status_union = static_cast<std::uint8_t>(t_.status_union | status);
    // Kept as an index and not a pointer, because AppendValue grows the string and may move its
    // buffer.
    std::size_t states_at = out.size();
    out.append((count + 3) / 4, '\0');
    for (std::size_t i = 0; i < count; ++i) {
      int state = kStateValue;
      // A null data pointer marks an attribute that was absent. An empty but present value must
      // arrive with a non-null pointer, or it would be stored as null.
      if (!values_[i].data()) {
        // A missing memo or blob of a new version keeps the value of the previous one.
        state = (status & kStatusModified) && t_.fields[i].type == FieldType::kBytes ? kStateUnchanged : kStateNull;
      } else if (t_.layouts[i].none) {
        continue;
      } else {
        AppendValue(i, values_[i]);
      }
      // Four fields share a byte, lowest bits first: field 5 goes to byte 1, bits 2 and 3. ORing
      // works because the bytes were appended as zeros.
      out[states_at + i / 4] = static_cast<char>(static_cast<unsigned char>(out[states_at + i / 4]) | (state << (2 * (i % 4))));
    }
  }

  // Converts one attribute text to the bytes its field kind has in a row. The number of bytes
  // written must match the field's layout, since the values follow one another without separators.
  void AppendValue(std::size_t index, std::string_view text) {
    const FieldDef& f = t_.fields[index];
    std::string& out = t_.built;
    // Always throws, so the code after a failed check may rely on a valid value. The quoted text
    // is cut to 64 bytes to keep the message short.
    auto bad = [&]() {
      throw EDatabaseError(Format(kBadXmlValue, t_.label, static_cast<std::int64_t>(t_.row_offsets.size()),
                                  EscapeFileText(Utf8Head(text, 64)), t_.Quoted(f.name), f.type_name));
    };
    auto prefixed = [&](std::string_view bytes) {
      AppendLE(out, bytes.size(), kXmlPrefix);
      out.append(bytes);
    };
    switch (f.kind) {
      case ValueKind::kSigned: {
        std::optional<std::int64_t> v = ParseInteger<std::int64_t>(text);
        if (!v) bad();
        // For two bytes the limit is 32768, so -32768 to 32767 pass. Eight-byte fields are bounded
        // by the parse itself, and the limit would not fit in an int64.
        if (f.size < 8) {
          std::int64_t limit = std::int64_t{1} << (8 * f.size - 1);
          if (*v < -limit || *v >= limit) bad();
        }
        AppendLE(out, static_cast<std::uint64_t>(*v), f.size);
        return;
      }
      case ValueKind::kUnsigned: {
        std::optional<std::uint64_t> v = ParseInteger<std::uint64_t>(text);
        if (!v) bad();
        // A value is too large if anything remains above its bytes: for one byte, 256 >> 8 is 1
        // and 255 >> 8 is 0. Size 8 is excluded because shifting by 64 bits is undefined.
        if (f.size < 8 && *v >> (8 * f.size)) bad();
        AppendLE(out, *v, f.size);
        return;
      }
      case ValueKind::kBoolean:
        if (SameTextAscii(text, "TRUE"))
          AppendLE(out, 1, f.size);
        else if (SameTextAscii(text, "FALSE"))
          AppendLE(out, 0, f.size);
        else
          bad();
        return;
      case ValueKind::kDouble:
      case ValueKind::kSingle:
      // All three kinds are parsed as double, so an extended value carries no more precision than
      // a double has.
      case ValueKind::kExtended: {
        double v;
        if (!ParseFloat(text, &v)) bad();
        if (f.kind == ValueKind::kDouble)
          AppendLE(out, std::bit_cast<std::uint64_t>(v), 8);
        else if (f.kind == ValueKind::kSingle)
          AppendLE(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
        else
          AppendExtended(&out, v);
        return;
      }
      case ValueKind::kBcd:
        if (!EncodeBcd(text, &out)) bad();
        return;
      case ValueKind::kDate: {
        Stamp s;
        if (!ParseDate(text, &s)) bad();
        AppendLE(out, static_cast<std::uint32_t>(DayNumber(s.year, s.month, s.day)), 4);
        return;
      }
      case ValueKind::kTime: {
        Stamp s;
        if (!ParseTime(text, &s)) bad();
        // Milliseconds since midnight: "10:15:30123" gives 36,930,123. The largest, 86,399,999,
        // fits easily in four bytes.
        AppendLE(out, ((s.hour * 60 + s.minute) * 60 + s.second) * 1000 + s.ms, 4);
        return;
      }
      case ValueKind::kDateTime: {
        Stamp s;
        if (!ParseStamp(text, false, &s)) bad();
        // Milliseconds as a double. The product is taken in floating point, since days times
        // 86,400,000 passes 32 bits after 49 days.
        double v = static_cast<double>(DayNumber(s.year, s.month, s.day)) * 86400000.0 +
                   static_cast<double>(((s.hour * 60 + s.minute) * 60 + s.second) * 1000 + s.ms);
        AppendLE(out, std::bit_cast<std::uint64_t>(v), 8);
        return;
      }
      case ValueKind::kSqlTimeStamp:
      case ValueKind::kSqlTimeStampOffset: {
        Stamp s;
        bool with_offset = f.kind == ValueKind::kSqlTimeStampOffset;
        if (!ParseStamp(text, with_offset, &s) || s.year > 32767) bad();
        // Six parts of two bytes and four for the milliseconds make the 16 bytes given in
        // MapFieldType; the two offset parts bring it to 20. Negative offsets are stored in two's
        // complement.
        AppendLE(out, static_cast<std::uint64_t>(s.year), 2);
        for (unsigned part : {s.month, s.day, s.hour, s.minute, s.second}) AppendLE(out, part, 2);
        AppendLE(out, s.ms, 4);
        if (with_offset) {
          AppendLE(out, static_cast<std::uint16_t>(s.offset_hours), 2);
          AppendLE(out, static_cast<std::uint16_t>(s.offset_minutes), 2);
        }
        return;
      }
      case ValueKind::kString:
        // The prefix must count code page bytes and not UTF-8 bytes, so other text is converted
        // before its length is taken: "é" is two bytes in UTF-8 but one in Windows-1252. ASCII
        // text is the same in both and goes straight in.
        if (IsAscii(text))
          prefixed(text);
        else
          prefixed(ToAnsi(text));
        return;
      case ValueKind::kTextMemo:
        // The engine loads a present but empty memo as one NUL byte.
        prefixed(text.empty() ? std::string(1, '\0') : ToAnsi(text));
        return;
      case ValueKind::kWideString:
      case ValueKind::kWideMemo: {
        // Stored as UTF-16 little-endian with the length in bytes, not characters: "ab" gets the
        // prefix 4. A character outside the basic plane takes two units.
        std::u16string wide = Utf8ToUtf16(text);
        std::string bytes;
        bytes.reserve(wide.size() * 2);
        for (char16_t c : wide) AppendLE(bytes, c, 2);
        prefixed(bytes);
        return;
      }
      case ValueKind::kBytes: {
        std::string bytes;
        // The text is base64, although the fieldtype of these fields is written "bin.hex".
        if (!DecodeBase64(text, &bytes)) bad();
        if (f.varying || bytes.size() == static_cast<std::size_t>(f.size))
          prefixed(bytes);
        else
          bad();
        return;
      }
      // Not reached for fields built by Field, which refuses this kind.
      case ValueKind::kAdt:
        return;
    }
  }

  const CodePage& ansi_;
  TableData& t_;
  // Together with the allowance this sets the budget: a 1 MiB file may grow to 8 MiB plus 1 MiB of
  // rebuilt rows and offsets.
  static constexpr std::size_t kMemoryPerInputByte = 8;
  static constexpr std::size_t kMemoryAllowance = 1 << 20;
  std::size_t budget_ = 0;
  std::vector<Element> stack_;
  // Maps an attribute name to its index in fields, layouts and values_.
  std::unordered_map<std::string, std::size_t> by_attr_;
  std::vector<std::string_view> values_;
  bool saw_metadata_ = false;
  bool saw_rowdata_ = false;
};

}  // namespace

// Fills the table from the XML text. Errors surface as EDatabaseError and may leave the table
// partly filled, so it should be discarded then.
void ReadXmlPacket(std::string_view data, TableData& table) {
  if (data.size() >= Cell::kNullCell) throw EDatabaseError(Format(kTooLarge, table.label));
  XmlPacketReader reader(table);
  reader.Parse(data);
  // Only a large waste is worth the copy (and its momentary double size).
  if (table.built.capacity() > table.built.size() + table.built.size() / 4) table.built.shrink_to_fit();
  // Assigned only after the shrink, which may move the buffer, so that bytes is taken from the
  // final state of built.
  table.bytes = table.built;
  if (table.row_offsets.capacity() > table.row_offsets.size() + table.row_offsets.size() / 4)
    table.row_offsets.shrink_to_fit();
}

}  // namespace hv::cds
