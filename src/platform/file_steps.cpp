/*
 * Hands announced steps to one process-wide listener.
 */
#include "platform/file_steps.h"

#include <atomic>

namespace hv {
namespace {

std::atomic<FileStepListener> listener{nullptr};

}  // namespace

void ListenToFileSteps(FileStepListener to) { listener.store(to); }

void AnnounceFileStep(const char* step) {
  // Loaded once, so the pointer tested is the one called.
  if (FileStepListener to = listener.load(std::memory_order_relaxed)) to(step);
}

}  // namespace hv
