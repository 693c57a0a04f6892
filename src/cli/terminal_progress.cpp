/*
 * Draws a progress line and rewrites it in place: Begin restarts the timing, Advance draws when
 * enough time has passed, and End blanks it.
 */
#include "cli/terminal_progress.h"

#include <ostream>

namespace hv::cli {

std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before index
    // 1 and one before index 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return n < 0 ? "-" + text : text;
}

void TerminalProgress::Begin(const std::string& key, std::int64_t total) {
  End();
  key_ = key;
  total_ = total;
  started_ = clock_();
  shown_ = started_;
}

void TerminalProgress::Advance(std::int64_t done) {
  auto now = clock_();
  // A width of 0 means no line is shown yet, so the first one need not wait for kEvery.
  if (now - started_ < kQuietStart || (width_ > 0 && now - shown_ < kEvery)) return;
  shown_ = now;
  std::string line = key_ + ": " + Grouped(done) + (total_ > 0 ? " of " + Grouped(total_) : "") + " records";
  // Spaces over what a longer line before left; carriage returns work on every console.
  std::string pad(width_ > line.size() ? width_ - line.size() : 0, ' ');
  err_ << '\r' << line << pad << std::flush;
  width_ = line.size();
}

void TerminalProgress::End() {
  if (width_ == 0) return;
  err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

}  // namespace hv::cli
