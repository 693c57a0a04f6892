// Linked into a test build of hvconvert (hvconvert_stopping) beside the program's own
// main: with HV_STOP_AT_FILE_STEP=N the process dies at the N-th step that changes the
// disk, before it is taken, as a crash or a kill would leave it (no cleanup runs). The
// step's name goes to standard error. Without the variable the program runs as ever.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file_steps.h"

namespace {

constexpr int kStoppedStatus = 86;  // what the test takes for "stopped at the step"

std::atomic<long> steps_left{0};

void CountStep(const char* step) {
  if (steps_left.fetch_sub(1) != 1) return;
  std::fprintf(stderr, "stopped before %s\n", step);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), kStoppedStatus);
#endif
  std::_Exit(kStoppedStatus);
}

// Set up before main runs.
const bool listening = [] {
  const char* n = std::getenv("HV_STOP_AT_FILE_STEP");
  if (n == nullptr || std::atol(n) <= 0) return false;
  steps_left = std::atol(n);
  hv::ListenToFileSteps(CountStep);
  return true;
}();

}  // namespace
