#include "convert/program_state.h"

namespace hv {

ProgramState::~ProgramState() {
  try {
    FinishLibrary();
  } catch (...) {
  }
}

storage::IRvStructuredStorage& ProgramState::HoldLibrary(std::shared_ptr<storage::IRvStructuredStorage> library) {
  FinishLibrary();
  library_ = std::move(library);
  return *library_;
}

CommitOutcome ProgramState::FinishLibrary() {
  std::shared_ptr<storage::IRvStructuredStorage> library = std::move(library_);
  library_.reset();
  if (!library) return CommitOutcome::kUnchanged;
  return library->Finish();
}

}  // namespace hv
