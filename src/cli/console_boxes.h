// Message boxes on a terminal: problems on standard error as "warning: TEXT" and
// "error: TEXT" (a Yes/No box answers No), plain messages on standard output. What a
// box has below its text goes first, a line each, so that the completion line comes
// last; its details only when they are asked for.
#pragma once

#include <iosfwd>

#include "platform/message_boxes.h"

namespace hv::cli {

struct ConsoleBoxOptions {
  bool details = false;   // print what lies behind a box's details too (--verbose)
  bool quiet_out = false;  // nothing on standard output (it carries a JSON document)
};

class ConsoleBoxes : public MessageBoxes {
 public:
  ConsoleBoxes(std::ostream& out, std::ostream& err, ConsoleBoxOptions options = {})
      : out_(out), err_(err), options_(options) {}
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override;
  MessageAnswer ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                const std::string& more, const std::string& details) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
  ConsoleBoxOptions options_;
};

// A terminal has no cursor to change.
class NoCursor : public WaitCursor {
 public:
  void SetBusy(bool) override {}
};

}  // namespace hv::cli
