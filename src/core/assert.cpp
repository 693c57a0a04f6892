/*
 * Builds and throws the exception behind HV_ASSERT.
 */
#include "core/assert.h"

#include "core/format.h"

namespace hv {

void RaiseAssertion(std::string_view text, std::string_view file, int line) {
  // Either slash counts: "a/b\c.cpp" gives "c.cpp"; without one, `file` is used whole.
  size_t slash = file.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  throw EAssertionFailed(Format("%s (%s, line %d)", text, name, line));
}

}  // namespace hv
