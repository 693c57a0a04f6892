// Modal message boxes and the wait cursor, as the conversions and the run use them.
// The window shows real boxes; hvconvert prints; tests record the calls.
#pragma once

#include <string>

namespace hv {

// warning: caption "Warning", warning icon; error: caption "Error", error icon;
// information: caption "Information"; plain: the application title, no icon;
// default error: the box of a failure nobody handled, the application title with an
// error icon.
enum class MessageKind { kWarning, kError, kInformation, kPlain, kDefaultError };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows `text` (UTF-8) modally and returns the button pressed.
  virtual MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) = 0;
  // The same with `more` below the text (lines of CR LF) and `details` behind the box's
  // details where it has a place for them; here both go below the text.
  virtual MessageAnswer ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                        const std::string& more, const std::string& details) {
    std::string all = text;
    for (const std::string* part : {&more, &details})
      if (!part->empty()) all += "\r\n\r\n" + *part;
    return Show(kind, buttons, all);
  }
};

// The screen's cursor during a run.
class WaitCursor {
 public:
  virtual ~WaitCursor() = default;
  virtual void SetBusy(bool busy) = 0;
};

// The caption a box of that kind carries.
inline std::string MessageCaption(MessageKind kind, const std::string& application_title) {
  switch (kind) {
    case MessageKind::kWarning: return "Warning";
    case MessageKind::kError: return "Error";
    case MessageKind::kInformation: return "Information";
    case MessageKind::kPlain:
    case MessageKind::kDefaultError: break;
  }
  return application_title;
}

inline constexpr const char* kApplicationTitle = "Halvorne 1.1 to 1.2 Converter";

}  // namespace hv
