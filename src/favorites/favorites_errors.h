// The failures of the favorites model and its stream reader: their classes and every
// text.
#pragma once

#include "core/errors.h"

namespace hv {

// Component errors (naming) and streaming errors (the component stream).
HV_EXCEPTION_CLASS(EComponentError, Exception);
HV_EXCEPTION_CLASS(EClassNotFound, EStreamError);
HV_EXCEPTION_CLASS(EFilerError, EStreamError);

}  // namespace hv

namespace hv::favorites {

// Naming.
inline constexpr const char* kInvalidComponentName = "''%s'' is not a valid component name";
inline constexpr const char* kDuplicateName = "A component named %s already exists";

// The component stream.
inline constexpr const char* kInvalidStreamFormat = "Invalid stream format";
inline constexpr const char* kClassNotFound = "Class %s not found";
inline constexpr const char* kAncestorNotFound = "Ancestor for '%s' not found";
inline constexpr const char* kPropertyDoesNotExist = "Property %s does not exist";
inline constexpr const char* kInvalidPropertyPath = "Invalid property path";
inline constexpr const char* kInvalidPropertyValue = "Invalid property value";
// Wraps a failure while a property is read: instance name (or class name), ".",
// property name, inner message.
inline constexpr const char* kErrorReading = "Error reading %s%s%s: %s";
// Hostile input: components, lists, sets or collections nested beyond the bound.
inline constexpr const char* kNestingTooDeep = "Favorites data nested deeper than %d levels";

// The deepest nesting the reader follows: components inside components (through "List"
// or child sections), and values inside values while one is skipped.
inline constexpr int kMaxNestingDepth = 256;

}  // namespace hv::favorites
