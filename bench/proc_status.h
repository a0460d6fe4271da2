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

// Bytes this process has sent to the disk so far ("write_bytes" of /proc/self/io), less
// those of files removed before they reached it.
inline double writtenBytes() {
  std::ifstream io("/proc/self/io");
  std::string line;
  double written = 0;
  while (std::getline(io, line)) {
    if (line.rfind("write_bytes:", 0) == 0) written += std::stod(line.substr(12));
    if (line.rfind("cancelled_write_bytes:", 0) == 0) written -= std::stod(line.substr(22));
  }
  return written;
}
