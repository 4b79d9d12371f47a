// SPDX-License-Identifier: MIT
// The little the programs ask of the operating system beyond standard C++:
// their name for messages, a monotonic clock, what a write into a closed
// pipe does, termination requests and ending at once, and the replay tool's
// memory. One source file for each system, chosen by the build:
// process_posix.cpp (Linux, the browser), process_win32.cpp (Windows).
#pragma once

#include <cstdint>

namespace host {

// The running program's short name ("unibite"), for the start of a message.
const char* ProgramName();

// Nanoseconds on a monotonic clock (CLOCK_MONOTONIC, on Windows the
// performance counter): only differences mean anything.
int64_t MonotonicNs();

// A write into a pipe whose reader went away fails as a write (with its
// line) instead of ending the program. Windows has no SIGPIPE: there such a
// write fails already, and this does nothing.
void IgnoreBrokenPipes();

// Calls `handler` with the request's signal number when the program is
// asked to end, one request at a time. On POSIX systems the requests are
// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM and
// SIGXCPU, the handler a signal handler; SIGXFSZ is ignored, so that a file
// grown past its limit fails as a write. On Windows they are the console's
// events, the handler called on a thread Windows starts for them: Ctrl+C
// (SIGINT), Ctrl+Break (SIGBREAK), and the console closed, the user logging
// off or the system shutting down (SIGTERM; Windows ends the process a few
// seconds after such an event, so the handler's caller waits there for the
// program to end). Windows has no counterpart of the other POSIX requests.
void CatchStopRequests(void (*handler)(int));

// Ends the process now as termination request `signal` asks when it is not
// taken as a close: by that signal itself (its handler put back to the
// default and the signal unblocked first), so that whoever sent it sees it;
// on Windows with STATUS_CONTROL_C_EXIT, as Windows' own handler of the
// console's events ends a process. Async-signal-safe.
[[noreturn]] void EndByRequest(int signal);

// Ends the process now with `status`: no destructors, no handlers run, no
// streams flushed (_exit). Async-signal-safe.
[[noreturn]] void ExitNow(int status);

// The resident memory of this process in KiB, -1 when unknown.
long ResidentKiB();

}  // namespace host
