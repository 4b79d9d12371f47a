// SPDX-License-Identifier: MIT
// The little the programs ask of the operating system beyond standard C++:
// their name for messages, a monotonic clock, what a write into a closed
// pipe does, termination requests, and two questions of the replay tool.
// One source file for each system, chosen by the build: process_posix.cpp
// (Linux, the browser), process_win32.cpp (Windows).
#pragma once

#include <cstdint>

namespace host {

// The running program's short name ("unibite"), for the start of a message.
const char* ProgramName();

// Nanoseconds on a monotonic clock (CLOCK_MONOTONIC, on Windows the
// performance counter): only differences mean anything.
int64_t MonotonicNs();

// A write into a pipe whose reader went away fails as a write (with its
// line) instead of ending the program.
void IgnoreBrokenPipes();

// Calls `handler` when the program is asked to end (SIGINT, SIGTERM; on
// Windows Ctrl+C and Ctrl+Break in its console).
void CatchStopRequests(void (*handler)(int));

// True when the descriptor `fd` writes where standard output does (other
// than into the null device): two outputs would mix there.
bool SameAsStdout(int fd);

// The resident memory of this process in KiB, -1 when unknown.
long ResidentKiB();

}  // namespace host
