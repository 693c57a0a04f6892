// Runs a program and collects its exit status and output, for tests of the command line.
#pragma once

#include <string>
#include <vector>

namespace hv::test {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), standard input empty.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace hv::test
