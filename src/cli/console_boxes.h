// Message boxes on a terminal: problems on standard error as "warning: TEXT" and
// "error: TEXT" (a Yes/No box answers No), plain messages on standard output.
#pragma once

#include <iosfwd>

#include "platform/message_boxes.h"

namespace hv::cli {

class ConsoleBoxes : public MessageBoxes {
 public:
  ConsoleBoxes(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// A terminal has no cursor to change.
class NoCursor : public WaitCursor {
 public:
  void SetBusy(bool) override {}
};

}  // namespace hv::cli
