// The exception hierarchy. Every failure of the system is an exception carrying its
// message text; the classes tell the kinds apart where a caller or a test needs to.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hv {

// The general base class: a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // Puts `prefix` before the message. A handler that adds where a failure happened does
  // this and rethrows the same object (`throw;`), so that its class stays what it was.
  void PrefixMessage(std::string_view prefix) { message_.insert(0, prefix); }

 private:
  std::string message_;
};

// A class that adds nothing to its base but its kind; the modules make theirs with it.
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

// Each module's own classes stand beside its texts: favorites/favorites_errors.h,
// cds/cds_errors.h, storage/storage_errors.h, xml/xml_errors.h.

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
inline constexpr const char* kCannotOpenFileBecause = "Cannot open file %s: %s";
inline constexpr const char* kChangedWhileRead = "%s changed while it was read";
inline constexpr const char* kNotARegularFile = "it is not a regular file";
inline constexpr const char* kCannotSyncFolder = "Cannot flush the folder of %s to the disk: %s";

}  // namespace hv
