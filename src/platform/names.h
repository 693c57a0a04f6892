// Case-insensitive comparison of 8-bit names (storage entries) by the user's locale. On
// Windows the system compares them (CompareStringA, the user's locale, case ignored;
// the code page given is the system's own there and goes unused); elsewhere ICU folds
// the case of the text decoded with the code page given, the ANSI code page the
// program runs under. ASCII letters always compare equal regardless of case. Names
// that fold by ASCII alone (identifiers, keywords) go through core/ascii.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace hv {

// A key such that two names compare equal exactly when their keys are equal; usable
// for hashing and sorting.
std::string FoldName(std::string_view name, const CodePage& code_page);

// A hash of FoldName(name): names that SameName finds equal hash alike. Spares the key's
// copy where the system allows.
std::size_t NameHash(std::string_view name, const CodePage& code_page);

// True when the names are equal without regard to letter case.
bool SameName(std::string_view a, std::string_view b, const CodePage& code_page);

// Each UTF-16 unit mapped to its lower case (for case-insensitive ordering of values).
std::u16string LowerCaseText(std::u16string text);

}  // namespace hv
