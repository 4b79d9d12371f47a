// SPDX-License-Identifier: MIT
// The operating system's services (process.h) on Windows.
// windows.h first: the headers of its parts build on it.
// clang-format off
#include <windows.h>
#include <io.h>
#include <psapi.h>
// clang-format on

#include <csignal>
#include <cstdlib>
#include <string>

#include "host/process.h"

namespace host {

namespace {

void (*stopHandler)(int) = nullptr;

// Runs on a thread of its own that Windows starts for the console's event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (stopHandler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT: stopHandler(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: stopHandler(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning would end the process at once, before the loop completed
      // its files: this thread waits instead until the program ends (or
      // Windows' grace time runs out).
      stopHandler(SIGTERM);
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

const char* ProgramName() {
  static const std::string* name = [] {
    char path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string stem(path, n > 0 && n < sizeof path ? n : 0);
    stem.erase(0, stem.find_last_of("\\/") == std::string::npos ? 0 : stem.find_last_of("\\/") + 1);
    if (stem.size() > 4 && _stricmp(stem.c_str() + stem.size() - 4, ".exe") == 0) {
      stem.resize(stem.size() - 4);
    }
    return new std::string(stem.empty() ? "unibite" : stem);  // kept to the end
  }();
  return name->c_str();
}

int64_t MonotonicNs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so that the product cannot overflow.
  const int64_t ticks = static_cast<int64_t>(now.QuadPart);
  return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

// Windows has no SIGPIPE: a write into a closed pipe fails with its error.
void IgnoreBrokenPipes() {}

void CatchStopRequests(void (*handler)(int)) {
  stopHandler = handler;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndByRequest(int) { _exit(static_cast<int>(STATUS_CONTROL_C_EXIT)); }

void ExitNow(int status) { _exit(status); }

long ResidentKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

}  // namespace host
