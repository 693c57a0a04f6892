// The progress line on a terminal, on a clock the test moves: nothing for a short
// conversion, one line rewritten in place for a long one, cleared at its end.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/terminal_progress.h"

namespace hv::cli {
namespace {

using namespace std::chrono_literals;

TEST(TerminalProgress, ShowsALongConversionOnOneLineAndClearsIt) {
  std::chrono::steady_clock::time_point now{};
  std::ostringstream err;
  TerminalProgress progress(err, [&now] { return now; });

  progress.Begin("favorites", 300);
  now += 1900ms;
  progress.Advance(256);
  progress.End();
  EXPECT_EQ(err.str(), "") << "a conversion shorter than two seconds shows nothing";

  progress.Begin("proofreader", 1234567);
  now += 2100ms;
  progress.Advance(1024);
  EXPECT_EQ(err.str(), "\rproofreader: 1,024 of 1,234,567 records");
  now += 100ms;
  progress.Advance(2048);  // too soon to write again
  now += 200ms;
  progress.Advance(1234000);
  EXPECT_EQ(err.str(), "\rproofreader: 1,024 of 1,234,567 records\rproofreader: 1,234,000 of 1,234,567 records");
  err.str("");
  progress.Begin("codelib", 0);  // the last one's line goes first
  now += 3s;
  progress.Advance(512);
  progress.End();
  progress.End();
  EXPECT_EQ(err.str(), "\r" + std::string(43, ' ') + "\r" + "\rcodelib: 512 records\r" + std::string(20, ' ') + "\r");
}

TEST(TerminalProgress, EachConversionStartsOnAClearedLine) {
  std::chrono::steady_clock::time_point now{};
  std::ostringstream err;
  TerminalProgress progress(err, [&now] { return now; });
  progress.Begin("codelib", 0);
  now += 3s;
  progress.Advance(100000);
  now += 1s;
  progress.Begin("codelib", 0);
  err.str("");
  now += 3s;
  progress.Advance(10);
  EXPECT_EQ(err.str(), "\rcodelib: 10 records");
}

}  // namespace
}  // namespace hv::cli
