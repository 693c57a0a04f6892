// The client-dataset reader's failures: its error class and every text, in one place.
// Messages about a damaged file start with the file's full path.
#pragma once

#include "core/errors.h"

namespace hv {

// Table errors ("Field '%s' not found", files that are no table or are damaged).
HV_EXCEPTION_CLASS(EDatabaseError, Exception);

}  // namespace hv

namespace hv::cds {

inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kNotADatapacket = "%s is not a client-dataset table (neither a binary nor an XML datapacket)";
inline constexpr const char* kTruncated = "%s is damaged: the file ends inside %s";
inline constexpr const char* kDamaged = "%s is damaged: %s";
inline constexpr const char* kNoMetadata = "%s cannot be loaded as a table: the datapacket holds no metadata";
inline constexpr const char* kTooLarge = "%s is too large for a client-dataset table";
inline constexpr const char* kTooSparse =
    "%s cannot be loaded: its rows would need more than %d MB of memory (%d fields, most of them without a value)";
inline constexpr const char* kUnsupportedField = "%s: field '%s' has type %s, which this reader cannot read";
inline constexpr const char* kBadXml = "%s is not a well-formed XML datapacket: %s (line %d, column %d)";
inline constexpr const char* kKeyNotArray = "the %s parameter is not an array of 16-bit or 32-bit numbers";
inline constexpr const char* kKeyNoField =
    "the %s parameter holds %d, but the table has no field %d (its fields are numbered 1 to %d)";
inline constexpr const char* kKeyUnknownBits =
    "%s cannot be loaded: the %s parameter holds %d (0x%x), a 32-bit element with bits set beyond a field number, "
    "whose meaning is not known";
inline constexpr const char* kBadXmlStructure = "%s is not a valid XML datapacket: %s";
inline constexpr const char* kBadXmlValue = "%s: row %d holds '%s' for field '%s', which is not a valid %s value";
inline constexpr const char* kBadFilter = "Filter expression '%s' is not supported (expected Field=number)";
inline constexpr const char* kIndexNotFound = "Index '%s' not found";
inline constexpr const char* kNotAnInteger = "Field '%s' of type %s cannot be read as an integer";
inline constexpr const char* kBookmarkNotFound = "Record not found";

}  // namespace hv::cds
