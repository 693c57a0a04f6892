// Snippet tables (CodeDB.cds) of any size for the tests of the snippet conversion.
#pragma once

#include <string>

namespace hv::test {

// A binary datapacket of `count` snippets under three topics named `prefix` "Topic1" to
// "Topic3"; snippet i is `prefix` "Snippet" i with code of 300, 1297 or 2294 bytes, so
// that files take one to three blocks.
std::string SnippetTable(int count, const std::string& prefix);

}  // namespace hv::test
