// Checks that bytes are a well-formed XML document, with a real parser as the judge:
// libxml2, or on Windows the datapacket reader's XML event parser (MSXML).
#pragma once

#include <string>

namespace hv::test {

// Adds a test failure naming the parser's first complaint (message and line) when `bytes`
// is not a well-formed XML document. Nothing is fetched from the network.
void ExpectWellFormedXml(const std::string& bytes);

}  // namespace hv::test
