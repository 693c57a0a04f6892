#include "cli/json.h"

#include "core/format.h"

namespace hv::cli {

std::string JsonString(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  static const char kHexUpper[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char ch = utf8[i];
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else if (c >= 0x80) {
          std::size_t n = Utf8Sequence(utf8.substr(i));
          if (n == 0) {
            // A byte that is no UTF-8 (a name on a disk of another encoding) is shown
            // as the messages show it, "\xE9", and the text stays valid JSON.
            out += "\\\\x";
            out += kHexUpper[c >> 4];
            out += kHexUpper[c & 0x0F];
          } else {
            out.append(utf8.substr(i, n));
            i += n - 1;
          }
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace hv::cli
