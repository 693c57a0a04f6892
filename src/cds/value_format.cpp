/*
 * Turns stored field bytes into the dump's text and converts between calendar dates and day
 * numbers. DumpValue settles nulls, text and raw bytes itself and passes the other kinds to
 * FormatScalar, which reads a number through IntegerValue or FloatValue, or unpacks the bytes in
 * place, and then picks a formatter. Day numbers become printed dates through CivilDate, which
 * undoes DayNumber. No call leaves state behind for the next.
 */
#include "cds/value_format.h"

#include <cmath>
#include <cstdio>

#include "cds/table_data.h"
#include "core/little_endian.h"
#include "platform/code_page.h"

namespace hv::cds {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 1970-01-01, the epoch of the civil-date arithmetic below.
constexpr std::int64_t kUnixEpochDay = 719163;

std::string Printf(const char* pattern, auto... args) {
  char buf[96];
  // snprintf returns the length the full text needs, which may exceed the buffer, so the copy is
  // capped at 95 characters; a negative result gives an empty string.
  int n = std::snprintf(buf, sizeof buf, pattern, args...);
  return std::string(buf, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

std::string FormatDate(std::int64_t day_number) {
  std::int64_t y;
  unsigned m, d;
  CivilDate(day_number, &y, &m, &d);
  return Printf("%04lld-%02u-%02u", static_cast<long long>(y), m, d);
}

// Hours are not wrapped at 24: 90061001 ms gives 25:01:01.001. FormatScalar keeps negative counts
// away from here.
std::string FormatTime(std::int64_t ms) {
  return Printf("%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
}

}  // namespace

std::int64_t DayNumber(std::int64_t y, unsigned m, unsigned d) {
  // Days from civil (H. Hinnant's algorithm), shifted so that 0001-01-01 is day 1.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first: year -1 falls in
  // era -1 with yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March, which puts a leap day at the end of the shifted year: 1 March is doy
  // 0, 29 February is 337 + 28 = 365.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + kUnixEpochDay;
}

void CivilDate(std::int64_t day_number, std::int64_t* year, unsigned* month, unsigned* day) {
  std::int64_t z = day_number - kUnixEpochDay + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. On the last day of an era, doe
  // 146096, they give 145999 / 365 = 399; without them the year would come out as 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string FormatFloat(double value) { return Printf("%.15g", value); }

// Byte 0 is the digit count, byte 1 holds the sign in its top bit and the scale in its low six,
// and 16 bytes of digits follow, high nibble first. Precision 6, byte 1 of 0x83 and digits 012500
// split into 012 and 500 and print as -12.5.
std::string FormatBcd(std::string_view v) {
  if (v.size() < 18) return "";
  unsigned precision = static_cast<unsigned char>(v[0]);
  unsigned sign_scale = static_cast<unsigned char>(v[1]);
  unsigned scale = sign_scale & 0x3F;
  // 32 digits fill the 16 bytes, so the clamp keeps the loop inside the value; the next one keeps
  // precision - scale from wrapping below zero.
  if (precision > 32) precision = 32;
  if (scale > precision) scale = precision;
  std::string digits;
  for (unsigned i = 0; i < precision; ++i) {
    unsigned char b = static_cast<unsigned char>(v[2 + i / 2]);
    unsigned digit = i % 2 == 0 ? b >> 4 : b & 0x0F;
    digits.push_back(static_cast<char>('0' + (digit > 9 ? 9 : digit)));
  }
  std::string whole = digits.substr(0, precision - scale);
  std::string fraction = digits.substr(precision - scale);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // Decided after trimming, so that a zero with the sign bit set prints as 0, not -0.
  bool zero = whole == "0" && fraction.empty();
  return std::string((sign_scale & 0x80) && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string FormatScalar(const FieldDef& f, std::string_view b) {
  switch (f.kind) {
    case ValueKind::kSigned:
      return std::to_string(IntegerValue(f, b));
    case ValueKind::kUnsigned:
      // The cast back undoes the wrap IntegerValue makes above INT64_MAX.
      return std::to_string(static_cast<std::uint64_t>(IntegerValue(f, b)));
    case ValueKind::kBoolean:
      return IntegerValue(f, b) != 0 ? "True" : "False";
    case ValueKind::kDouble:
    case ValueKind::kSingle:
    case ValueKind::kExtended:
      return FormatFloat(FloatValue(f, b));
    case ValueKind::kBcd:
      return FormatBcd(b);
    case ValueKind::kDate:
      return FormatDate(IntegerValue(f, b));
    case ValueKind::kTime: {
      std::int64_t ms = IntegerValue(f, b);
      return ms < 0 ? std::to_string(ms) : FormatTime(ms);
    }
    case ValueKind::kDateTime: {
      double v = FloatValue(f, b);
      // Beyond about 29 million years the millisecond count no longer fits; such a value
      // is printed as the number it is.
      if (!std::isfinite(v) || std::fabs(v) > 9.2e17) return FormatFloat(v);
      std::int64_t total = std::llround(v);
      std::int64_t days = total / kMsPerDay, ms = total % kMsPerDay;
      // The remainder of a negative total is negative, so a day is borrowed: -1 ms becomes day -1
      // at 23:59:59.999.
      if (ms < 0) {
        ms += kMsPerDay;
        --days;
      }
      return FormatDate(days) + "T" + FormatTime(ms);
    }
    case ValueKind::kSqlTimeStamp:
    case ValueKind::kSqlTimeStampOffset: {
      if (b.size() < 16) return "";
      const char* p = b.data();
      std::string text = Printf("%04d-%02u-%02uT%02u:%02u:%02u.%03u", ReadLE<std::int16_t>(p),
                                ReadLE<std::uint16_t>(p + 2), ReadLE<std::uint16_t>(p + 4),
                                ReadLE<std::uint16_t>(p + 6), ReadLE<std::uint16_t>(p + 8),
                                ReadLE<std::uint16_t>(p + 10), ReadLE<std::uint32_t>(p + 12));
      if (f.kind == ValueKind::kSqlTimeStampOffset && b.size() >= 20) {
        int hours = ReadLE<std::int16_t>(p + 16), minutes = ReadLE<std::int16_t>(p + 18);
        // Either part can carry the sign: 0 hours and -30 minutes print as -00:30.
        bool negative = hours < 0 || minutes < 0;
        text += Printf("%c%02d:%02d", negative ? '-' : '+', std::abs(hours), std::abs(minutes));
      }
      return text;
    }
    default:
      return "";
  }
}

std::optional<std::string> DumpValue(const FieldDef& f, std::string_view b, bool is_null,
                                     const CodePage& code_page) {
  // Only the flag marks a NULL; empty bytes of a kBytes field still give an empty string.
  if (is_null || f.kind == ValueKind::kAdt) return std::nullopt;
  switch (f.kind) {
    case ValueKind::kString:
    case ValueKind::kTextMemo:
      return Utf16ToUtf8(code_page.Decode(b));
    case ValueKind::kWideString:
    case ValueKind::kWideMemo:
      return Utf16ToUtf8(DecodeUtf16Le(b));
    case ValueKind::kBytes: {
      static const char kHex[] = "0123456789abcdef";
      std::string hex(b.size() * 2, '0');
      for (std::size_t i = 0; i < b.size(); ++i) {
        hex[2 * i] = kHex[static_cast<unsigned char>(b[i]) >> 4];
        hex[2 * i + 1] = kHex[static_cast<unsigned char>(b[i]) & 0x0F];
      }
      return hex;
    }
    default:
      return FormatScalar(f, b);
  }
}

}  // namespace hv::cds
