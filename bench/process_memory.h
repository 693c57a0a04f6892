// The process's memory as Linux reports it, for the benchmarks' peak-memory counters.
#pragma once

#include <fstream>
#include <string>

namespace hv::bench {

// A figure of /proc/self/status ("VmRSS:", "VmHWM:") in kB; 0 when it is not there.
inline double StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = field;
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::stod(line.substr(key.size()));
  return 0;
}

// Resets the peak ("VmHWM:") to the present resident size.
inline void ResetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace hv::bench
