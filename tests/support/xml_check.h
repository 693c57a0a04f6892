// Checks that bytes are a well-formed XML document, with libxml2 as the judge.
#pragma once

#include <string>

namespace hv::test {

// Adds a test failure naming libxml2's first complaint (message and line) when `bytes`
// is not a well-formed XML document. Nothing is fetched from the network.
void ExpectWellFormedXml(const std::string& bytes);

}  // namespace hv::test
