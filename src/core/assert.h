// Internal consistency checks. A failed check raises EAssertionFailed with the message
// "<text> (<source file name>, line <n>)", the platform's assertion suffix.
#pragma once

#include <string>
#include <string_view>

#include "core/errors.h"

namespace hv {

// Builds the message and throws; `file` may be a full path, only its name is shown.
[[noreturn]] void RaiseAssertion(std::string_view text, std::string_view file, int line);

// The text used by the converter's own checks when none is given.
inline constexpr const char* kAssertionFailure = "Assertion failure";

}  // namespace hv

// HV_DEBUG_CHECKS is 1 where the checks too costly for a release run (a structure's
// invariants after each of its operations) are made: debug builds, and the sanitizer
// builds, which define it.
#ifndef HV_DEBUG_CHECKS
#ifdef NDEBUG
#define HV_DEBUG_CHECKS 0
#else
#define HV_DEBUG_CHECKS 1
#endif
#endif

// HV_ASSERT(condition) or HV_ASSERT(condition, text).
#define HV_ASSERT_1(cond) \
  do { if (!(cond)) ::hv::RaiseAssertion(::hv::kAssertionFailure, __FILE__, __LINE__); } while (0)
#define HV_ASSERT_2(cond, text) \
  do { if (!(cond)) ::hv::RaiseAssertion((text), __FILE__, __LINE__); } while (0)
#define HV_ASSERT_PICK(_1, _2, NAME, ...) NAME
#define HV_ASSERT(...) HV_ASSERT_PICK(__VA_ARGS__, HV_ASSERT_2, HV_ASSERT_1, unused)(__VA_ARGS__)
