#include "core/format.h"

#include <cstdio>

namespace hv {

std::string FormatPattern(std::string_view pattern, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char kind = pattern[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (kind != 's' && kind != 'd' && kind != 'x') {
      out += c;
      continue;
    }
    ++i;
    if (next >= args.size()) {
      out += '%';
      out += kind;
      continue;
    }
    const FormatArg& arg = args[next++];
    if (const std::string* s = std::get_if<std::string>(&arg)) {
      out += *s;
      continue;
    }
    std::int64_t v = std::get<std::int64_t>(arg);
    char buf[32];
    if (kind == 'x') {
      unsigned long long u = v < 0 ? static_cast<std::uint32_t>(v) : static_cast<unsigned long long>(v);
      std::snprintf(buf, sizeof buf, "%llX", u);
    } else {
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    }
    out += buf;
  }
  return out;
}

}  // namespace hv
