/*
 * Turns each box into stream output and answers at once, without reading any input. Show goes
 * through ShowWithDetails with empty extras, so both share one path: the texts are escaped, the
 * extras gathered, and the kind picks stream and prefix.
 */
#include "cli/console_boxes.h"

#include <ostream>
#include <string>

#include "cli/messages.h"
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
    // Drops a CR only directly before LF: "a\r\nb" gives "a\nb", while a lone or final CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

MessageAnswer ConsoleBoxes::Show(MessageKind kind, MessageButtons buttons, const std::string& text) {
  return ShowWithDetails(kind, buttons, text, "", "");
}

MessageAnswer ConsoleBoxes::ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                            const std::string& more, const std::string& details) {
  std::string lines = TerminalLines(text);
  std::string before;
  if (!more.empty()) before += TerminalLines(more) + "\n";
  if (options_.details && !details.empty()) before += TerminalLines(details) + "\n";
  switch (kind) {
    case MessageKind::kWarning: err_ << before << kWarningPrefix << lines << "\n"; break;
    case MessageKind::kError:
    case MessageKind::kDefaultError: err_ << before << kErrorPrefix << lines << "\n"; break;
    case MessageKind::kInformation:
    case MessageKind::kPlain:
      // Quiet output drops the extras along with the text; warnings and errors still print theirs.
      if (!options_.quiet_out) out_ << before << lines << "\n";
      break;
  }
  return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
}

}  // namespace hv::cli
