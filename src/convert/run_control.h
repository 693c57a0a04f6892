// What a conversion tells its run while it goes, and where the run can stop it: every
// so many records a conversion reports how far it is and passes a safe point, where a
// requested stop raises RunInterrupted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/interrupts.h"

namespace hv {

// Raised at a safe point once a stop was requested. Not an std::exception: nothing that
// reports failures may take it for one. The run drops the output being written.
struct RunInterrupted {};

// Where a conversion's progress shows (a line on a terminal); the run's one at a time.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // `key`'s conversion starts going through `total` records (0: not known beforehand).
  virtual void Begin(const std::string& key, std::int64_t total) = 0;
  virtual void Advance(std::int64_t done) = 0;
  // It ended, however it ended.
  virtual void End() = 0;
};

struct RunControl {
  const StopRequest* stop = nullptr;  // nullptr: nothing stops the run
  ProgressSink* progress = nullptr;   // nullptr: nobody watches

  // Raises RunInterrupted when a stop was requested.
  void SafePoint() const {
    if (stop != nullptr && stop->Requested()) throw RunInterrupted{};
  }
};

// A conversion's walk over its records: Step after each; every kEvery records the
// progress is told and a safe point is passed. The progress ends with the walk.
class RecordWalk {
 public:
  static constexpr std::int64_t kEvery = 256;

  RecordWalk(const RunControl& control, const std::string& key, std::int64_t total) : control_(control) {
    control_.SafePoint();
    if (control_.progress != nullptr) control_.progress->Begin(key, total);
  }
  ~RecordWalk() {
    if (control_.progress != nullptr) control_.progress->End();
  }
  RecordWalk(const RecordWalk&) = delete;
  RecordWalk& operator=(const RecordWalk&) = delete;

  void Step() {
    if (++done_ % kEvery == 0) Pass();
  }

 private:
  void Pass() const {
    if (control_.progress != nullptr) control_.progress->Advance(done_);
    control_.SafePoint();
  }

  const RunControl& control_;
  std::int64_t done_ = 0;
};

}  // namespace hv
