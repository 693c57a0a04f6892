#include "cli/console_boxes.h"

#include <ostream>
#include <string>

#include "core/format.h"

namespace hv::cli {
namespace {

// Box texts use CR LF between lines; a terminal wants LF. Nothing else in a message
// reaches the terminal raw.
std::string TerminalLines(const std::string& message) {
  const std::string text = EscapeMessage(message);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

MessageAnswer ConsoleBoxes::Show(MessageKind kind, MessageButtons buttons, const std::string& text) {
  switch (kind) {
    case MessageKind::kWarning: err_ << "warning: " << TerminalLines(text) << "\n"; break;
    case MessageKind::kError:
    case MessageKind::kDefaultError: err_ << "error: " << TerminalLines(text) << "\n"; break;
    case MessageKind::kInformation:
    case MessageKind::kPlain: out_ << TerminalLines(text) << "\n"; break;
  }
  return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
}

}  // namespace hv::cli
