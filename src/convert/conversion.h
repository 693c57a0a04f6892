// What every conversion routine is given, and the list of conversions in their fixed
// order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert/program_state.h"
#include "convert/run_control.h"
#include "convert/run_report.h"
#include "platform/file_system.h"
#include "platform/message_boxes.h"

namespace hv {

struct ConversionServices {
  FileSystem& fs;
  MessageBoxes& boxes;
  ProgramState& state;
  // Where the conversion says what it did (the run gives each its own); a conversion
  // called on its own reports into `unread`.
  ConversionReport* report = nullptr;
  ConversionReport unread{};
  // Where the run may be stopped and its progress shows; by default neither.
  RunControl control{};

  ConversionReport& Report() { return report != nullptr ? *report : unread; }
};

// A conversion: called with the normalised data directory; reports the problems it
// handles itself through the boxes and raises every other failure.
using ConversionRoutine = std::function<void(const std::string& data_directory, ConversionServices& services)>;

struct ConversionEntry {
  std::string key;      // favorites, proofreader, codelib
  std::string caption;  // the window's list entry
  ConversionRoutine routine;
};

// The three conversions, in the order the run calls them.
std::vector<ConversionEntry> StandardConversions();

}  // namespace hv
