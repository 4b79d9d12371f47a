// SPDX-License-Identifier: MIT
// The replay tool's command line and outputs, through the real program: bad
// arguments, writes that fail, shots that never came, the seed and
// unreadable frames of key scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "program_run.h"
#include "replay_harness.h"

namespace gametest {
namespace {

// Bad arguments and key lines end the run with status 2 and one short line
// that names the tool; what is echoed of an argument stays short.
TEST(ReplayTool, RefusesBadArgumentsWithOneShortLine) {
  Fixture fixture(TestName());
  const std::string longArg = "--" + std::string(100000, 'x');
  const std::vector<std::vector<std::string>> bad = {{"--frames", "many"},
                                                     {"--frames", " 5"},
                                                     {"--frames", "+5"},
                                                     {"--frames", "5 "},
                                                     {"--frames", ""},
                                                     {"--seed", "-1"},
                                                     {"--seed", "0x10"},
                                                     {"--keys", ""},
                                                     {"--state", ""},
                                                     {"--record", ""},
                                                     {"--shot", "5"},
                                                     {"--shot", "0:x.png"},
                                                     {"--shot", "+1:a"},
                                                     {"--verify"},
                                                     {"--what"},
                                                     {longArg},
                                                     {"--keys", "k", "--verify", "--frames", "5"}};
  for (const auto& args : bad) {
    ProgramRun run = Replay(fixture, args);
    EXPECT_EQ(run.status, 2) << args[0].substr(0, 20);
    ASSERT_EQ(run.errLines.size(), 1u) << args[0].substr(0, 20) << Joined(run.errLines);
    EXPECT_EQ(run.errLines[0].rfind("unibite-replay: ", 0), 0u) << run.errLines[0].substr(0, 80);
    EXPECT_LT(run.errLines[0].size(), 400u) << args[0].substr(0, 20);
  }
  ReplayOptions o;
  o.keys = "# a comment line\n1 z down\n2 q down\n";
  ReplayRun run = Replay(fixture, o, "badkeys");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find("badkeys.keys.txt:3"), std::string::npos) << run.stderrText;

  ProgramRun game = Exec(fixture.Dir(), {GAMETEST_GAME, longArg});
  EXPECT_EQ(game.status, 2);
  EXPECT_ONE_LINE(game,
                  "unibite: unknown argument \"--xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...");
  for (const char* option : {"--play", "--record"}) {
    ProgramRun empty = Exec(fixture.Dir(), {GAMETEST_GAME, option, ""});
    EXPECT_EQ(empty.status, 2) << option;
    EXPECT_ONE_LINE(empty, std::string(option) + " needs a file name");
  }
}

// A write that fails ends the run with status 1 and one line naming the
// file and the system's reason; so do shots whose frame never came. A
// recording that cannot be written is said, and the run goes on.
TEST(ReplayTool, FailedWritesAndMissedShotsEndWithStatus1) {
  Fixture fixture(TestName());
  WriteText(fixture.Path("escape.keys"), "5 escape down\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    Stdout to;
    int status;
    std::string expected;
  } cases[] = {
      {"state on a full disk",
       {"--state", "/dev/full"},
       Stdout::File,
       1,
       "cannot write the state trace \"/dev/full\": No space left on device"},
      {"state into a closed pipe",
       {"--state", "/dev/stdout"},
       Stdout::ClosedPipe,
       1,
       "cannot write the state trace \"/dev/stdout\": Broken pipe"},
      {"memory figures on a full disk",
       {"--rss-every", "1"},
       Stdout::DevFull,
       1,
       "cannot write standard output: No space left on device"},
      {"memory figures into a closed pipe",
       {"--rss-every", "100"},
       Stdout::ClosedPipe,
       1,
       "cannot write standard output: Broken pipe"},
      {"start-up time on a full disk",
       {"--startup-time"},
       Stdout::DevFull,
       1,
       "cannot write standard output: No space left on device"},
      {"recording on a full disk",
       {"--record", "/dev/full", "--state", "goes-on.csv"},
       Stdout::File,
       1,
       "cannot write the recording \"/dev/full\": No space left on device (the game goes on"},
      {"shots past the end",
       {"--frames", "10", "--shot", "20:a.png", "--shot", "30:b.png"},
       Stdout::File,
       1,
       "the run ended after frame 10; shots not taken: 20:\"a.png\", 30:\"b.png\""},
      {"a shot after Escape",
       {"--keys", "escape.keys", "--shot", "9:c.png"},
       Stdout::File,
       1,
       "the run ended after frame 5; shots not taken: 9:\"c.png\""},
      {"state and memory figures on stdout",
       {"--state", "/dev/stdout", "--rss-every", "5"},
       Stdout::File,
       2,
       "--state names standard output"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--frames", "300"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = Replay(fixture, args, c.to);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_ONE_LINE(run, c.expected);
  }
  // The run went on without its recording: all 300 frames are in the trace.
  const std::string trace = ReadText(fixture.Path("goes-on.csv"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 301);
}

// A sound trace that cannot be written ends the run with status 1 and one
// line naming the file and why: a file that cannot be made, and a device
// that takes no bytes (the menu's tick is the one line to write).
TEST(ReplayTool, ASoundTraceThatCannotBeWrittenIsAnError) {
  Fixture fixture(TestName());
  Keys keys;
  QuickOpening(keys).Press("down", kMenuFirstFrame);
  const std::pair<std::string, std::string> cases[] = {
      {fixture.Path("no-such-folder/sounds.txt"), "No such file or directory"},
      {"/dev/full", "No space left on device"}};
  for (const auto& [path, why] : cases) {
    ReplayOptions o;
    o.keys = keys.Text();
    o.frames = kMenuFirstFrame + 2;
    o.extraArgs = {"--sounds", path};  // the last --sounds counts
    ReplayRun run = Replay(fixture, o, "unwritable");
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_NE(run.stderrText.find("unibite-replay: cannot write the sound trace \"" + path +
                                  "\": " + why + "\n"),
              std::string::npos)
        << run.stderrText;
  }
}

TEST(ReplayTool, SeedRepeatsARoundAndAnUnreadableFrameDelaysAPress) {
  Fixture fixture(TestName());
  Keys keys;
  const int64_t round = QuickStartRound(keys, 1);
  ReplayOptions o;
  o.keys = keys.Text();
  o.frames = round + 270;
  o.seed = 19;
  const ReplayRun a = Replay(fixture, o, "a"), b = Replay(fixture, o, "b");
  EXPECT_EQ(a.trace.rows, b.trace.rows);
  const int64_t kinds[] = {11, 12, 12};  // seed 19
  for (int i = 0; i < 3; ++i) EXPECT_FIELD(a.trace, round + 90 * (i + 1), "itemKind", kinds[i]);

  // Frame 29 cannot read the keyboard: the press is first seen on frame 30.
  ReplayOptions late;
  late.keys = "29 z down\n29 unreadable\n31 z up\n";
  late.frames = 40;
  ReplayRun run = Replay(fixture, late, "unreadable");
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(FirstStep(run.trace, "openingLeaving", 1), 30);

  // Numbers are decimal, also with a leading zero.
  ReplayOptions decimal;
  decimal.extraArgs = {"--frames", "010"};
  ReplayRun ten = Replay(fixture, decimal, "decimal");
  EXPECT_EQ(ten.status, 0) << ten.stderrText;
  EXPECT_EQ(ten.trace.Steps(), 10);
}

}  // namespace
}  // namespace gametest
