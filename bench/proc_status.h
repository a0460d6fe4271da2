#pragma once

#include <fstream>
#include <string>

// A resident-set figure of /proc/self/status ("VmRSS:", "VmHWM:"), in MB.
inline double statusMb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
