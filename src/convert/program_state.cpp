#include "convert/program_state.h"

#include "convert/library_errors.h"

namespace hv {

ProgramState::~ProgramState() {
  report_ = nullptr;  // whoever held the report may be gone by now
  try {
    FinishLibrary();
  } catch (...) {
  }
}

storage::RvStructuredStorage& ProgramState::HoldLibrary(storage::IRvStructuredStorage library,
                                                         ConversionReport* report) {
  FinishLibrary();
  library_ = std::move(library);
  report_ = report;
  return *library_;
}

void ProgramState::DropLibrary() {
  storage::IRvStructuredStorage library = std::move(library_);
  ConversionReport* report = report_;
  library_.reset();
  report_ = nullptr;
  if (!library) return;
  library->Discard();
  if (report != nullptr) report->status = ConversionStatus::kInterrupted;
}

CommitOutcome ProgramState::FinishLibrary() {
  storage::IRvStructuredStorage library = std::move(library_);
  ConversionReport* report = report_;
  library_.reset();
  report_ = nullptr;
  if (!library) return CommitOutcome::kUnchanged;
  std::string file = library->DataFile();
  CommitOutcome outcome;
  try {
    outcome = InLibrary(file, [&] { return library->Finish(); });
  } catch (...) {
    if (report != nullptr) report->status = ConversionStatus::kFailed;
    throw;
  }
  if (report != nullptr && outcome != CommitOutcome::kDropped) {
    // What the library holds now is what the run leaves, also after a failure that came
    // after some snippets were written.
    report->output = file;
    report->changed = outcome != CommitOutcome::kUnchanged;
    report->backup = library->KeptBackup();
    if (report->status == ConversionStatus::kNotRun) report->status = ConversionStatus::kWritten;
  }
  return outcome;
}

}  // namespace hv
