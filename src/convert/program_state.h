// What lives as long as the program and is handed down to the conversions: for now
// the snippet library that the snippet conversion opened, kept open until the run
// finishes it.
#pragma once

#include <memory>

#include "convert/run_report.h"
#include "platform/replacement_file.h"
#include "storage/structured_storage.h"

namespace hv {

class ProgramState {
 public:
  ProgramState() = default;
  // Finishes a library still held; a failure cannot be reported here, so the library's
  // new file is dropped and the old one stays as it was.
  ~ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  // Keeps `library` open until FinishLibrary; one held before is finished first. The
  // finish says in `report` (when given) which file it put in place.
  storage::RvStructuredStorage& HoldLibrary(storage::IRvStructuredStorage library,
                                             ConversionReport* report = nullptr);
  bool HoldsLibrary() const { return library_ != nullptr; }
  // Tidies the held library, writes it and puts it in place, then lets it go; raises
  // what that raises (the library is let go all the same). kUnchanged when none is held.
  CommitOutcome FinishLibrary();

 private:
  storage::IRvStructuredStorage library_;
  ConversionReport* report_ = nullptr;
};

}  // namespace hv
