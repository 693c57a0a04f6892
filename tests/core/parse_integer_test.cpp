// The two integer readings: the formats' strict one and the run time's StrToInt.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "core/parse_integer.h"

namespace hv {
namespace {

// An empty optional stands for refused text. Leading zeros pass, but blanks, a second sign, a base
// prefix or trailing characters refuse the whole text, as does a value one past the range, such as
// 2147483648.
TEST(ParseInteger, TakesOneSignAndDigitsOnly) {
  struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},      {"+7", 7},      {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
      {"007", 7},    {"2147483648", {}}, {"", {}},    {"+", {}},  {"-", {}},
      {"+-5", {}},   {"--5", {}},    {"-+5", {}},     {" 5", {}}, {"5 ", {}},
      {"0x10", {}},  {"1e3", {}},    {"$10", {}},     {"1.0", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger<std::int32_t>(c.text), c.value) << "'" << c.text << "'";
}

// An unsigned type refuses the minus sign itself, so even -0 has no value, while a plus sign is
// accepted. With base 16 the digits come without a prefix, in either case.
TEST(ParseInteger, KeepsToTheRangeAndSignOfItsType) {
  EXPECT_EQ(ParseInteger<std::uint32_t>("4294967295"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseInteger<std::uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(ParseInteger<std::uint32_t>("-0"), std::nullopt);
  EXPECT_EQ(ParseInteger<std::uint32_t>("+12"), 12u);
  EXPECT_EQ(ParseInteger<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(ParseInteger<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInteger<std::int64_t>("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ParseInteger<std::int32_t>("7fffffff", 16), INT32_MAX);
  // Hex digits are a magnitude here, not a bit pattern: 80000000 is 2147483648, one past
  // INT32_MAX, so it is refused. StrToInt below reads $80000000 as INT32_MIN.
  EXPECT_EQ(ParseInteger<std::int32_t>("80000000", 16), std::nullopt);
  EXPECT_EQ(ParseInteger<std::int32_t>("fF", 16), 255);
  EXPECT_EQ(ParseInteger<std::int32_t>("g", 16), std::nullopt);
}

// Leading blanks and tabs are skipped, trailing ones are refused. The sign comes before the $ or
// 0x prefix, never after it. Hex takes a full 32-bit pattern and applies the sign afterwards:
// $FFFFFFFF is -1, so -$FFFFFFFF is 1. Decimal text gets no such wrapping, and 2147483648 has no
// value.
TEST(StrToInt, ReadsAsTheRunTimeDoes) {
  struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"42", 42},           {" \t42", 42},        {"+42", 42},          {"-7", -7},
      {"$1F", 31},          {"0x10", 16},         {"0X1f", 31},         {"-$10", -16},
      {"$FFFFFFFF", -1},    {"-$FFFFFFFF", 1},    {"$80000000", INT32_MIN},
      {"-2147483648", INT32_MIN},                 {"2147483647", INT32_MAX},
      {"2147483648", {}},   {"-2147483649", {}},  {"$100000000", {}},   {"42 ", {}},
      {"", {}},             {"  ", {}},           {"-", {}},            {"$", {}},
      {"0x", {}},           {"x10", {}},          {"$-5", {}},          {"0x+5", {}},
      {"--5", {}},          {"+-5", {}},          {"- 5", {}},          {"abc", {}},
      {"1_000", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace hv
