// SPDX-License-Identifier: MIT
// The operating system's services (process.h) on Linux and in the browser.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <string>

#include "host/process.h"

namespace host {

const char* ProgramName() { return program_invocation_short_name; }

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void CatchStopRequests(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool SameAsStdout(int fd) {
  struct stat a {
  }, b{}, null{};
  if (fstat(fd, &a) != 0 || fstat(1, &b) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  return !(S_ISCHR(a.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           null.st_rdev == a.st_rdev);
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace host
