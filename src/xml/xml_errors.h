// The failures of the XML document model: its exception class, which carries the W3C
// DOM exception code and the number of its message pattern, and its message table.
#pragma once

#include <string>

#include "core/errors.h"

namespace hv {

class EXMLException : public Exception {
 public:
  EXMLException(std::string message, int dom_code, int message_number)
      : Exception(std::move(message)), dom_code_(dom_code), message_number_(message_number) {}
  int DomCode() const noexcept { return dom_code_; }
  int MessageNumber() const noexcept { return message_number_; }

 private:
  int dom_code_;
  int message_number_;
};

namespace xml {

// Pattern numbers as EXMLException carries them, with their patterns.
inline constexpr int kMsgPlain = 0;
inline constexpr const char* kMsgPlainPattern = "%s";
inline constexpr int kMsgInvalidNodeType = 89;
inline constexpr const char* kMsgInvalidNodeTypePattern = "This operation can not be performed with a Node of type %s.";
inline constexpr const char* kInvalidRefChild = "Invalid RefChild";

}  // namespace xml
}  // namespace hv
