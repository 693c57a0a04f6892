// The exception hierarchy. Every failure of the system is an exception carrying its
// message text; the classes tell the kinds apart where a caller or a test needs to.
#pragma once

#include <stdexcept>
#include <string>

namespace hv {

// The general base class: a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

#define HV_EXCEPTION_CLASS(Name, Base)          \
  class Name : public Base {                    \
   public:                                      \
    using Base::Base;                           \
  }

// Stream and file errors of the platform layer.
HV_EXCEPTION_CLASS(EStreamError, Exception);
HV_EXCEPTION_CLASS(EFileStreamError, EStreamError);
HV_EXCEPTION_CLASS(EFOpenError, EFileStreamError);    // "Cannot open file %s"
HV_EXCEPTION_CLASS(EFCreateError, EFileStreamError);  // "Cannot create file %s: %s"
HV_EXCEPTION_CLASS(EReadError, EStreamError);         // "Stream read error"
HV_EXCEPTION_CLASS(EWriteError, EStreamError);        // "Stream write error"

// Errors of the language run time that the system raises explicitly.
HV_EXCEPTION_CLASS(ERangeError, Exception);        // "Range check error"
HV_EXCEPTION_CLASS(EIntOverflow, Exception);       // "Integer overflow"
HV_EXCEPTION_CLASS(EConvertError, Exception);      // "'%s' is not a valid integer value"
HV_EXCEPTION_CLASS(EListError, Exception);         // "List index out of bounds (%d)"
HV_EXCEPTION_CLASS(EAssertionFailed, Exception);   // "<text> (<file>, line <n>)"

// Component and streaming errors of the favorites model and its reader.
HV_EXCEPTION_CLASS(EComponentError, Exception);
HV_EXCEPTION_CLASS(EClassNotFound, EStreamError);
HV_EXCEPTION_CLASS(EFilerError, EStreamError);

// Table errors of the client-dataset reader ("Field '%s' not found", bad files).
HV_EXCEPTION_CLASS(EDatabaseError, Exception);

// The structured storage's own error class.
HV_EXCEPTION_CLASS(ERvStructuredStorage, Exception);

// Raised by the XML document model; carries the W3C DOM exception code and the
// number of its message pattern.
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

#undef HV_EXCEPTION_CLASS

// Fixed texts of the platform's errors, shared so that every raiser uses the same words.
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kIntegerOverflow = "Integer overflow";
inline constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* kListIndexError = "List index out of bounds (%d)";
inline constexpr const char* kCannotOpenFile = "Cannot open file %s";
// File failures with the system's reason after the name.
inline constexpr const char* kCannotCreateFileBecause = "Cannot create file %s: %s";
inline constexpr const char* kCannotWriteFile = "Cannot write %s: %s";
inline constexpr const char* kCannotReadFile = "Cannot read %s: %s";
inline constexpr const char* kCannotResizeFile = "Cannot change the size of %s: %s";
inline constexpr const char* kCannotSyncFile = "Cannot flush %s to the disk: %s";
inline constexpr const char* kCannotReplaceFile = "Cannot replace %s: %s";
inline constexpr const char* kCannotSyncFolder = "Cannot flush the folder of %s to the disk: %s";

}  // namespace hv
