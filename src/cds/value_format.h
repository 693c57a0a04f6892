// Text forms of stored values: the dump's strings (UTF-8), and the calendar arithmetic
// of the engine's date types, shared with the XML reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cds/field_def.h"

namespace hv {
class CodePage;
}

namespace hv::cds {

// Day number of a proleptic Gregorian date, 1 = 0001-01-01.
std::int64_t DayNumber(std::int64_t year, unsigned month, unsigned day);
// The date of a day number.
void CivilDate(std::int64_t day_number, std::int64_t* year, unsigned* month, unsigned* day);
// Days in a month of a year.
unsigned DaysInMonth(std::int64_t year, unsigned month);

// The dump's string of a value of `field` held in `bytes` (in the row layout), or
// nullopt for NULL and for ADT fields. 8-bit strings and memos are decoded with
// `code_page`. Formats: integers in decimal, booleans True/False, floats as %.15g, BCD as
// plain decimal, dates YYYY-MM-DD, times HH:MM:SS.mmm, timestamps
// YYYY-MM-DDTHH:MM:SS.mmm (+HH:MM with an offset), other bytes as lowercase hex.
std::optional<std::string> DumpValue(const FieldDef& field, std::string_view bytes, bool is_null,
                                     const CodePage& code_page);

// The same text for the types that are not text or bytes (plain ASCII); "" for the others.
std::string FormatScalar(const FieldDef& field, std::string_view bytes);

// %.15g of a double, the dump's float form.
std::string FormatFloat(double value);
// A BCD value (18 bytes) as plain decimal without trailing zeros after the point.
std::string FormatBcd(std::string_view bytes);

}  // namespace hv::cds
