/*
 * Answers registry queries from the text of a Wine prefix's user.reg and turns Windows paths into
 * local ones. A query opens the file, checks its header and walks it line by line; lines outside
 * the wanted key are passed over, and those inside are parsed into values that an opened key then
 * owns. Broken input is reported through two flags, one for the key's existence and one for its
 * readability, so a key can exist and still not open. Path translation does not use the registry
 * text: it follows the drive's link and searches directories.
 */
#include "platform/wine_registry.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/little_endian.h"
#include "platform/code_page.h"
#include "platform/registry.h"

namespace hv::wine {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// One line at a time, with the line's length bounded; the rest of an overlong line is
// dropped and reported.
class LineReader {
 public:
  // Works on the stream's buffer directly, so reaching the end sets no state flag on the stream
  // itself.
  explicit LineReader(std::istream& in) : buf_(in.rdbuf()) {}

  // False means there was no byte left to read. An empty line and a last line without a newline
  // both return true.
  bool Next(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    if (buf_ == nullptr) return false;
    int c = buf_->sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    while (c != std::char_traits<char>::eof() && c != '\n') {
      if (line.size() < kMaxLineBytes)
        line.push_back(static_cast<char>(c));
      else
        too_long = true;
      c = buf_->sbumpc();
    }
    // Without this, a file with CRLF line ends would fail the header comparison and hide the
    // backslash that ends a continued line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  std::streambuf* buf_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
}

// Wine's escaped text from `pos` up to the first unescaped `end`, which is consumed.
// Raw bytes are UTF-8; escapes give UTF-16 units directly. False when `end` is missing.
bool ParseEscaped(std::string_view s, std::size_t& pos, char end, std::u16string& out) {
  // Raw bytes are gathered into a run and converted together, so a character of several UTF-8
  // bytes is not split. The run is flushed before an escape adds its unit, which keeps the text in
  // order.
  std::string raw;
  auto flush = [&] {
    if (!raw.empty()) out += Utf8ToUtf16(raw);
    raw.clear();
  };
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == end) {
      flush();
      return true;
    }
    if (c != '\\') {
      raw.push_back(c);
      continue;
    }
    if (pos >= s.size()) return false;
    char e = s[pos++];
    // A backslash before a non-ASCII byte is dropped and the byte joins the raw run, since it may
    // be the start of a longer character.
    if (static_cast<unsigned char>(e) >= 0x80) {
      raw.push_back(e);
      continue;
    }
    flush();
    switch (e) {
      case 'a': out += u'\a'; break;
      case 'b': out += u'\b'; break;
      case 'e': out += char16_t{27}; break;
      case 'f': out += u'\f'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'v': out += u'\v'; break;
      case 'x': {
        // Takes up to four hex digits, so \x0041 gives the unit 0x41. With no digit after it, the
        // escape stands for the letter x.
        unsigned value = 0;
        int digits = 0;
        while (digits < 4 && pos < s.size() && HexDigit(s[pos]) >= 0) value = value * 16 + HexDigit(s[pos++]), ++digits;
        out += digits == 0 ? u'x' : static_cast<char16_t>(value);
        break;
      }
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        // Takes up to three octal digits: \101 gives 1*64 + 0*8 + 1 = 65, the letter A, and \0
        // gives a NUL. The largest, \777, is 511 and fits one unit.
        unsigned value = static_cast<unsigned>(e - '0');
        int digits = 1;
        while (digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7')
          value = value * 8 + static_cast<unsigned>(s[pos++] - '0'), ++digits;
        out += static_cast<char16_t>(value);
        break;
      }
      // Other characters stand for themselves, which is how an escaped backslash, quote or bracket
      // enters the text without ending it.
      default: out += static_cast<char16_t>(e); break;
    }
  }
  return false;
}

// A hexadecimal number of at most 8 digits, as in "hex(7)" or "dword:0000002a".
bool ParseHexNumber(std::string_view s, std::size_t& pos, std::uint32_t& value) {
  // Eight digits fill 32 bits exactly, so the value cannot overflow. A ninth digit is left at pos
  // for the caller to deal with.
  value = 0;
  int digits = 0;
  while (digits < 8 && pos < s.size() && HexDigit(s[pos]) >= 0) value = value * 16 + HexDigit(s[pos++]), ++digits;
  return digits > 0;
}

// "01,02,ff" with blanks allowed between the bytes (continuations already joined).
bool ParseHexBytes(std::string_view s, std::size_t pos, std::string& bytes) {
  // Each byte needs two digits, so "01,2" fails. Empty data and a comma after the last byte are
  // accepted, because running out of text before a byte is a normal end.
  while (true) {
    SkipBlanks(s, pos);
    if (pos >= s.size()) return true;
    if (pos + 1 >= s.size() || HexDigit(s[pos]) < 0 || HexDigit(s[pos + 1]) < 0) return false;
    bytes.push_back(static_cast<char>(HexDigit(s[pos]) * 16 + HexDigit(s[pos + 1])));
    pos += 2;
    SkipBlanks(s, pos);
    if (pos >= s.size()) return true;
    if (s[pos++] != ',') return false;
  }
}

// substr throws when pos is past the end, so pos must be at most s.size(). The callers keep to
// this by moving only over characters they have matched. Text shorter than `what` compares
// unequal.
bool StartsWith(std::string_view s, std::size_t pos, std::string_view what) {
  return s.substr(pos, what.size()) == what;
}

// The data after "=": a quoted string, str(N):"...", dword:N, hex:... or hex(N):...
bool ParseData(std::string_view s, std::size_t pos, Value& value) {
  // The form of the data decides the type, and an unknown form fails. For quoted strings, whatever
  // follows the closing quote is not looked at.
  SkipBlanks(s, pos);
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    value.type = static_cast<std::uint32_t>(RegistryType::kString);
    value.has_text = true;
    return ParseEscaped(s, pos, '"', value.text);
  }
  if (StartsWith(s, pos, "str(")) {
    pos += 4;
    if (!ParseHexNumber(s, pos, value.type) || !StartsWith(s, pos, "):\"")) return false;
    pos += 3;
    value.has_text = true;
    return ParseEscaped(s, pos, '"', value.text);
  }
  if (StartsWith(s, pos, "dword:")) {
    pos += 6;
    // The number is parsed only to check its syntax. Value has no field for it, so a dword keeps
    // just its type.
    std::uint32_t number;
    value.type = static_cast<std::uint32_t>(RegistryType::kDword);
    return ParseHexNumber(s, pos, number);
  }
  if (!StartsWith(s, pos, "hex")) return false;
  pos += 3;
  value.type = static_cast<std::uint32_t>(RegistryType::kBinary);
  if (StartsWith(s, pos, "(")) {
    ++pos;
    if (!ParseHexNumber(s, pos, value.type) || !StartsWith(s, pos, ")")) return false;
    ++pos;
  }
  if (!StartsWith(s, pos, ":")) return false;
  // The bytes are checked for every hex type, but only the two string types below keep them.
  std::string bytes;
  if (!ParseHexBytes(s, pos + 1, bytes)) return false;
  // Wine falls back to hex for strings whose data is not a whole number of units.
  if (value.type == static_cast<std::uint32_t>(RegistryType::kString) ||
      value.type == static_cast<std::uint32_t>(RegistryType::kExpandString)) {
    // The bytes are UTF-16LE units: hex(1):41,00,00,00 gives the letter A and a NUL, and the NUL
    // stays in the text.
    value.has_text = true;
    value.text += DecodeUtf16Le(bytes);
  }
  return true;
}

std::u16string_view TrimSeparators(std::u16string_view path) {
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

enum class Section { kOther, kWanted, kBelow };

// Expects `wanted` to be trimmed already. With Software\Wine, 13 units long, the section
// Software\Wine\Drives has a backslash at index 13 and lies below it, while Software\WineX has a
// letter there and is unrelated.
Section Classify(std::u16string_view section, std::u16string_view wanted) {
  section = TrimSeparators(section);
  if (section.size() == wanted.size()) return SameRegistryName(section, wanted) ? Section::kWanted : Section::kOther;
  if (section.size() > wanted.size() && section[wanted.size()] == u'\\' &&
      SameRegistryName(section.substr(0, wanted.size()), wanted))
    return Section::kBelow;
  return Section::kOther;
}

}  // namespace

// Compares single UTF-16 units. A character stored as a surrogate pair has no upper case in either
// half, so it must match exactly.
bool SameRegistryName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && u_toupper(a[i]) != u_toupper(b[i])) return false;
  return true;
}

// `readable` is set only at the very end, so each early return below reports failure while keeping
// what `exists` has learned so far.
KeyScan ScanKey(std::istream& in, std::string_view key_path, bool collect_values) {
  KeyScan scan;
  std::u16string wanted_text = Utf8ToUtf16(key_path);
  std::u16string_view wanted = TrimSeparators(wanted_text);
  LineReader reader(in);
  std::string line;
  bool too_long = false;
  if (!reader.Next(line, too_long) || too_long) return scan;
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  if (line != kHeader) return scan;

  bool in_wanted = false;
  // Counted over the whole pass and not reset at a section line, so a key that appears in several
  // sections shares one bound.
  std::size_t wanted_bytes = 0;
  while (reader.Next(line, too_long)) {
    // A section line ends the wanted key, even when its own name turns out to be too long or
    // malformed. Text after the closing bracket is ignored.
    if (!line.empty() && line[0] == '[') {
      in_wanted = false;
      if (too_long) continue;  // longer than any key we look for
      std::size_t pos = 1;
      std::u16string name;
      if (!ParseEscaped(line, pos, ']', name)) continue;  // not a key we can name
      Section kind = Classify(name, wanted);
      // A section below the key is enough: a file that holds only [A\\B] still makes A exist,
      // though with no values.
      if (kind != Section::kOther) scan.exists = true;
      in_wanted = kind == Section::kWanted;
      continue;
    }
    if (!in_wanted) continue;
    wanted_bytes += line.size();
    if (too_long || wanted_bytes > kMaxKeyBytes) return scan;
    std::size_t pos = 0;
    SkipBlanks(line, pos);
    // Blank and comment lines carry no value, but they have already been counted against the byte
    // bound.
    if (pos >= line.size() || line[pos] == ';' || line[pos] == '#') continue;
    Value value;
    if (line[pos] == '@') {
      ++pos;
    } else if (line[pos] == '"') {
      ++pos;
      if (!ParseEscaped(line, pos, '"', value.name)) return scan;
    } else {
      return scan;
    }
    SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') return scan;
    ++pos;
    // Hex data goes on over lines that end in a backslash.
    std::string data = line.substr(pos);
    std::size_t data_start = 0;
    SkipBlanks(data, data_start);
    if (StartsWith(data, data_start, "hex")) {
      // The joined text is tested again after each line, so any number of continuations is
      // followed: "hex:01,\" and then "  02" become "hex:01,02". They are consumed here, so the
      // outer loop does not take them for values. If the input ends first, what was gathered is
      // parsed.
      while (!data.empty() && data.back() == '\\') {
        data.pop_back();
        if (!reader.Next(line, too_long)) break;
        wanted_bytes += line.size();
        if (too_long || wanted_bytes > kMaxKeyBytes) return scan;
        std::size_t start = 0;
        SkipBlanks(line, start);
        data.append(line, start, std::string::npos);
      }
    }
    // Parsed even when values are not collected, so `readable` means the same in both modes.
    if (!ParseData(data, 0, value)) return scan;
    if (collect_values) scan.values.push_back(std::move(value));
  }
  // Also reached when the key was not found, so callers must check `exists` as well.
  scan.readable = true;
  return scan;
}

}  // namespace hv::wine

namespace hv {
namespace {

namespace fs = std::filesystem;

// Limits how many entries MatchEntry looks at for one name; beyond it the name is used as given.
constexpr std::size_t kMaxEntriesSearched = 100000;

// Owns the values of one scan, so it answers without the file and does not see later changes to
// it.
class WineKey : public RegistryKey {
 public:
  explicit WineKey(std::vector<wine::Value> values) : values_(std::move(values)) {}

  bool ValueExists(const std::string& name) override { return Find(name) != nullptr; }
  std::uint32_t ValueType(const std::string& name) override {
    const wine::Value* value = Find(name);
    return value == nullptr ? static_cast<std::uint32_t>(RegistryType::kNone) : value->type;
  }
  std::string ReadString(const std::string& name) override {
    const wine::Value* value = Find(name);
    // A missing value raises the same error as one of the wrong type. The type is tested besides
    // has_text because str(7) data has text too.
    if (value == nullptr || !value->has_text ||
        (value->type != static_cast<std::uint32_t>(RegistryType::kString) &&
         value->type != static_cast<std::uint32_t>(RegistryType::kExpandString)))
      throw Exception(Format(kInvalidRegistryDataType, name));
    std::u16string_view text = value->text;
    // Cuts at the first NUL; when there is none, find returns npos and substr takes the whole
    // text.
    return Utf16ToUtf8(text.substr(0, text.find(u'\0')));
  }

 private:
  // The last one wins, as when Wine loads the file.
  const wine::Value* Find(const std::string& name) const {
    std::u16string wanted = Utf8ToUtf16(name);
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
      if (wine::SameRegistryName(it->name, wanted)) return &*it;
    return nullptr;
  }

  std::vector<wine::Value> values_;
};

// The entry of `dir` that Windows would take for `name`: the exact one when present,
// else one equal without regard to case, else `name` itself.
std::string MatchEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow links, so a link with a missing target still counts as present.
  // An exact match also spares the directory search.
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) return name;
  std::u16string wanted = Utf8ToUtf16(name);
  std::size_t seen = 0;
  // The error_code forms do not throw for a directory that is missing or cannot be listed; the
  // loop just ends and the name is kept, so paths that do not exist yet can be translated too.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end && seen < kMaxEntriesSearched; it.increment(ec), ++seen) {
    std::string candidate = it->path().filename().string();
    if (wine::SameRegistryName(Utf8ToUtf16(candidate), wanted)) return candidate;
  }
  return name;
}

// Keeps only the prefix path. Each key query scans user.reg afresh, and an empty prefix makes
// every key missing.
class WineRegistry : public Registry {
 public:
  explicit WineRegistry(std::string prefix) : prefix_(std::move(prefix)) {}

  // A key whose own lines are broken still exists; it only cannot be opened.
  bool KeyExists(const std::string& path) override { return Scan(path, false).exists; }
  std::unique_ptr<RegistryKey> OpenKeyReadOnly(const std::string& path) override {
    wine::KeyScan scan = Scan(path, true);
    if (!scan.readable || !scan.exists) return nullptr;
    return std::make_unique<WineKey>(std::move(scan.values));
  }

  // "X:\a\b" goes through the prefix's link for drive X:, and each part is matched
  // without regard to case as Wine does. Other forms stay as they are.
  std::string LocalPath(const std::string& stored) override {
    // "C:" alone or followed by a separator counts as a drive path; "C:file" does not and is
    // returned unchanged.
    bool drive = stored.size() >= 2 && stored[1] == ':' && IsAsciiLetter(stored[0]) &&
                 (stored.size() == 2 || stored[2] == '\\' || stored[2] == '/');
    if (!drive || prefix_.empty()) return stored;
    fs::path devices = fs::path(prefix_) / "dosdevices";
    char letter = ToLowerAscii(stored[0]);
    fs::path link = devices / (std::string(1, letter) + ":");
    std::error_code ec;
    // Reads one level of link. A relative target counts from dosdevices, so ../drive_c normalizes
    // to drive_c in the prefix. If the entry is not a readable link, its own path is the base.
    fs::path base = fs::read_symlink(link, ec);
    if (ec)
      base = link;
    else if (base.is_relative())
      base = devices / base;
    base = base.lexically_normal();
    std::string rest = stored.substr(2);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at either separator and resolves dots by text: \a\.\b\..\c leaves a and c. A ".."
    // with nothing before it is dropped. The test is <= so that empty text gets one pass, and
    // start = end + 1 then ends the loop.
    while (start <= rest.size()) {
      std::size_t end = rest.find_first_of("\\/", start);
      if (end == std::string::npos) end = rest.size();
      std::string part = rest.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    fs::path local = base;
    // Goes from the top down, because a directory's real name must be known before its entries can
    // be searched.
    for (const std::string& part : parts) local /= MatchEntry(local, part);
    std::string result = local.string();
    // Splitting loses a final separator, so it is put back, unless the result already ends in one,
    // as when the drive links to the root directory.
    bool trailing = rest.size() > 0 && (rest.back() == '\\' || rest.back() == '/');
    if (trailing && (result.empty() || result.back() != '/')) result += '/';
    return result;
  }

 private:
  wine::KeyScan Scan(const std::string& path, bool collect) {
    if (prefix_.empty()) return {};
    std::string file = prefix_ + "/user.reg";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};  // a pipe or device would never end
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return wine::ScanKey(in, path, collect);
  }

  std::string prefix_;
};

}  // namespace

std::unique_ptr<Registry> OpenWineRegistry(const std::string& prefix) { return std::make_unique<WineRegistry>(prefix); }

// The empty result, when neither variable has a value, makes WineRegistry find no keys and leave
// paths unchanged.
std::string WinePrefixFromEnvironment() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix != nullptr && *prefix != '\0') return prefix;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.wine";
  return "";
}

}  // namespace hv
