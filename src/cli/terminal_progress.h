// How far a long conversion is, as one line on a terminal's standard error: it appears
// once the conversion has run for about two seconds (a short run shows nothing), is
// rewritten a few times a second at most, and is cleared when the conversion ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "convert/run_control.h"

namespace hv::cli {

class TerminalProgress : public ProgressSink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kQuietStart{2000};
  static constexpr std::chrono::milliseconds kEvery{200};

  explicit TerminalProgress(std::ostream& err, Clock clock = std::chrono::steady_clock::now)
      : err_(err), clock_(std::move(clock)) {}
  ~TerminalProgress() override { End(); }

  void Begin(const std::string& key, std::int64_t total) override;
  void Advance(std::int64_t done) override;
  void End() override;

 private:
  std::ostream& err_;
  Clock clock_;
  std::string key_;
  std::int64_t total_ = 0;
  std::chrono::steady_clock::time_point started_{}, shown_{};
  std::size_t width_ = 0;  // of the line on the terminal; 0: none shown
};

// "1,234,567".
std::string Grouped(std::int64_t n);

}  // namespace hv::cli
