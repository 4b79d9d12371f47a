// SPDX-License-Identifier: MIT
// Running the real programs (unibite, unibite-replay) as a player's shell
// would: in a folder, without a display, with standard output to a file, to
// a full device or into a pipe whose reader has gone, and reading back the
// status and the lines on standard error. For the tests of the programs'
// command lines, files and endings.
#pragma once

#include <string>
#include <vector>

#include "replay_harness.h"

namespace gametest {

// The whole of a file, or "" when it cannot be read.
std::string ReadText(const std::string& path);
// Writes `text` to `path` as it is (no line-end translation).
void WriteText(const std::string& path, const std::string& text);

// Where a child's standard output goes.
enum class Stdout { File, DevFull, ClosedPipe };

struct ProgramRun {
  int status = -1;                    // the exit status, or 128 + the signal that ended it
  std::string out;                    // standard output, when it went to a file
  std::vector<std::string> errLines;  // without the fixture's missing font
};

// Runs `args` (the program first) in `dir`, without a display.
ProgramRun Exec(const std::string& dir, std::vector<std::string> args, Stdout to = Stdout::File);

// Runs the replay tool with `args` in the fixture's folder.
ProgramRun Replay(const Fixture& fixture, std::vector<std::string> args, Stdout to = Stdout::File);

// The lines joined, each ending in a line feed, for failure messages.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace gametest

// Exactly one line on standard error, and it holds `text`.
#define EXPECT_ONE_LINE(run, text)                                              \
  do {                                                                          \
    EXPECT_EQ((run).errLines.size(), 1u) << ::gametest::Joined((run).errLines); \
    EXPECT_NE(::gametest::Joined((run).errLines).find(text), std::string::npos) \
        << ::gametest::Joined((run).errLines);                                  \
  } while (0)
