// A MessageBoxes and WaitCursor that record every call, for tests of conversions and
// of the run.
#pragma once

#include <string>
#include <vector>

#include "platform/message_boxes.h"

namespace hv::test {

struct ShownBox {
  MessageKind kind;
  MessageButtons buttons;
  std::string text;
  std::string more = "";     // below the text
  std::string details = "";  // behind the box's details
};

class RecordingBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override {
    return ShowWithDetails(kind, buttons, text, "", "");
  }
  MessageAnswer ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                const std::string& more, const std::string& details) override {
    shown.push_back({kind, buttons, text, more, details});
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
  }
  std::vector<ShownBox> shown;
};

class RecordingCursor : public WaitCursor {
 public:
  void SetBusy(bool value) override {
    busy = value;
    changes.push_back(value);
  }
  bool busy = false;
  std::vector<bool> changes;
};

}  // namespace hv::test
