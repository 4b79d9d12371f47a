// SPDX-License-Identifier: MIT
// The operating system's services (process.h) on Linux and in the browser.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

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

namespace {

// The termination requests a process can be sent (process.h).
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU};

}  // namespace

void CatchStopRequests(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);  // one at a time
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

void EndByRequest(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // for a signal whose default is to go on
}

void ExitNow(int status) { _exit(status); }

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace host
