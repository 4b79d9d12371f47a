// SPDX-License-Identifier: MIT
// What both programs say about themselves: --help and --version print on
// standard output with status 0, as every command-line program does, and a
// text that cannot be written is an error.
#include <gtest/gtest.h>

#include "program_run.h"
#include "replay_harness.h"

namespace gametest {
namespace {

TEST(CommandLine, HelpAndVersionPrintWithStatus0) {
  Fixture fixture(TestName());
  const struct {
    const char* program;
    const char* other;  // an argument of its own beside
    const char* option;
    std::string starts;  // what standard output begins with
  } cases[] = {
      {GAMETEST_GAME, "--mute", "--help",
       "usage: unibite [--record FILE | --play FILE] [--mute], or unibite --submit URL FILE"},
      {GAMETEST_GAME, "--mute", "--version", "unibite " UNIBITE_VERSION "\n"},
      {GAMETEST_REPLAY_TOOL, "--verify", "--help",
       "usage: unibite-replay [--keys FILE [--verify]] [--frames N]"},
      {GAMETEST_REPLAY_TOOL, "--verify", "--version", "unibite-replay " UNIBITE_VERSION "\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = Exec(fixture.Dir(), {c.program, c.option});
    EXPECT_EQ(run.status, 0) << c.program << " " << c.option;
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << c.option << ": " << run.out;
    EXPECT_TRUE(run.errLines.empty()) << Joined(run.errLines);
    // Other arguments do not matter once help is asked for.
    ProgramRun full = Exec(fixture.Dir(), {c.program, c.other, c.option}, Stdout::DevFull);
    EXPECT_EQ(full.status, 1) << c.program << " " << c.option;
    EXPECT_ONE_LINE(full, "cannot write standard output: No space left on device");
  }
}

}  // namespace
}  // namespace gametest
