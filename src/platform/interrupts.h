// The user's request to stop the program: Ctrl-C or a termination signal (SIGINT,
// SIGTERM) on POSIX; the console's Ctrl-C, Ctrl-Break and close on Windows. A handler of
// such an event may do nothing but note it, so the program asks at points where it can
// stop cleanly, through StopRequest, which tests replace.
#pragma once

namespace hv {

class StopRequest {
 public:
  virtual ~StopRequest() = default;
  virtual bool Requested() const = 0;
};

// Watches the process's interrupts while it lives (one at a time). The first interrupt
// is only noted; a second ends the program at once, as it would without the watch. A
// signal the program was started with ignored (as in "nohup") stays ignored.
class InterruptWatch final : public StopRequest {
 public:
  InterruptWatch();
  ~InterruptWatch() override;
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Requested() const override;
  // What a shell shows for a program the interrupt ended: 128 and the signal's number
  // (130 for Ctrl-C, 143 for a termination or a closed console).
  int ExitStatus() const;
};

// After the cleanup, with an InterruptWatch's ExitStatus: ends the program as the
// interrupt would have, so that a calling shell or script sees it (POSIX: by the signal
// itself; Windows: with that status). Flushes the standard streams first.
[[noreturn]] void EndAsInterrupted(int exit_status);

}  // namespace hv
