/*
 * Parses the bytes in memory with libxml2 and turns an error it recorded into a test failure. The
 * order matters: old errors are cleared first, and the new one is copied into a string before
 * anything else is called.
 */
#include "support/xml_check.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace hv::test {
namespace {

// Keeps libxml2 from printing to stderr; the failure carries the message instead.
void IgnoreError(void*, const xmlError*) {}

}  // namespace

void ExpectWellFormedXml(const std::string& bytes) {
  // The parser takes the length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    ADD_FAILURE() << "document too large for the well-formedness check: " << bytes.size() << " bytes";
    return;
  }
  xmlResetLastError();
  // The cast fits the handler to the library's callback type whether or not that declares the
  // error const.
  xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(&IgnoreError));
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "check.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const xmlError* error = xmlGetLastError();
  std::string complaint;
  if (error && error->level >= XML_ERR_ERROR) {
    complaint = (error->message ? error->message : "unknown error");
    complaint += " (line " + std::to_string(error->line) + ")";
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (doc) xmlFreeDoc(doc);
  // A document can come back although an error was recorded, as with an undeclared namespace
  // prefix, so both are checked.
  if (!doc || !complaint.empty()) {
    ADD_FAILURE() << "not well-formed XML: " << (complaint.empty() ? "no document" : complaint);
  }
}

}  // namespace hv::test
