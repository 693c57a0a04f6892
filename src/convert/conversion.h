// What every conversion routine is given, and the list of conversions in their fixed
// order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert/program_state.h"
#include "platform/file_system.h"
#include "platform/message_boxes.h"

namespace hv {

struct ConversionServices {
  FileSystem& fs;
  MessageBoxes& boxes;
  ProgramState& state;
  // Extra lines for the command line only (counts, skipped entries); unset in the window.
  std::function<void(const std::string&)> note;
  bool verbose = false;
  // Counted by a conversion that showed a failure in a box of its own and returned, so
  // that the run can say that not everything was converted.
  int handled_failures = 0;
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
