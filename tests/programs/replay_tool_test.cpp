// SPDX-License-Identifier: MIT
// The replay tool's command line and outputs, through the real program: bad
// arguments, writes that fail, shots that never came, the seed and
// unreadable frames of key scripts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "program_run.h"
#include "replay_harness.h"

namespace gametest {
namespace {

namespace fs = std::filesystem;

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
      {"sounds and memory figures on stdout",
       {"--sounds", "/dev/stdout", "--rss-every", "5"},
       Stdout::File,
       2,
       "--sounds names standard output, where --rss-every"},
      {"sounds and the start-up time on stdout",
       {"--sounds", "/proc/self/fd/1", "--startup-time"},
       Stdout::File,
       2,
       "--sounds names standard output, where --rss-every"},
      {"a recording and the start-up time on stdout",
       {"--record", "/dev/stdout", "--startup-time"},
       Stdout::File,
       2,
       "--record names standard output"},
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

// Two outputs that are one file would overwrite or mix with each other:
// refused before anything is written, whatever names the file.
TEST(ReplayTool, TwoOutputsNamingOneFileAreRefused) {
  Fixture fixture(TestName());
  WriteText(fixture.Path("kept.csv"), "old\n");
  fs::create_hard_link(fixture.Path("kept.csv"), fixture.Path("hard.csv"));
  fs::create_symlink("kept.csv", fixture.Path("soft.csv"));
  fs::create_symlink("not-yet.csv", fixture.Path("dangling.csv"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"the same name", {"--state", "s.csv", "--sounds", "s.csv"}, "--state and --sounds"},
      {"another spelling", {"--state", "s.csv", "--sounds", "./s.csv"}, "--state and --sounds"},
      {"a hard link", {"--state", "kept.csv", "--record", "hard.csv"}, "--state and --record"},
      {"a link", {"--sounds", "soft.csv", "--state", "kept.csv"}, "--state and --sounds"},
      {"a link to nothing yet",
       {"--state", "dangling.csv", "--shot", "5:not-yet.csv"},
       "--state and --shot"},
      {"standard output twice",
       {"--state", "/dev/stdout", "--sounds", "/dev/stdout"},
       "--state and --sounds"},
      {"two shots", {"--shot", "5:a.png", "--shot", "6:a.png"}, "--shot and --shot"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--frames", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = Replay(fixture, args);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_ONE_LINE(run, c.expected + " name the same file");
    EXPECT_EQ(ReadText(fixture.Path("kept.csv")), "old\n") << c.what;
    EXPECT_FALSE(fs::exists(fixture.Path("s.csv"))) << c.what;
    EXPECT_FALSE(fs::exists(fixture.Path("not-yet.csv"))) << c.what;
  }
  // Discarded output may go to /dev/null as often as asked.
  ProgramRun nulls = Replay(fixture, {"--frames", "10", "--state", "/dev/null", "--sounds",
                                      "/dev/null", "--shot", "5:/dev/null"});
  EXPECT_EQ(nulls.status, 0) << Joined(nulls.errLines);
}

// A failed write destroys nothing: on a full disk every output already
// there keeps what it held, and no temporary file is left behind.
TEST(ReplayTool, AFullDiskLeavesEveryOldOutputAsItWas) {
  Fixture fixture(TestName());
  SmallDisk disk(fixture.Path("disk"), 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const struct {
    const char* option;
    std::string value;
    const char* file;
    std::string expected;
  } cases[] = {
      {"--shot", "30:disk/old.png", "old.png", "cannot write shot \"disk/old.png\": "},
      {"--state", "disk/old.csv", "old.csv", "cannot write the state trace \"disk/old.csv\": "},
      {"--sounds", "disk/old.txt", "old.txt", "cannot write the sound trace \"disk/old.txt\": "},
      {"--record", "disk/old.rec", "old.rec", "cannot write the recording \"disk/old.rec\": "},
  };
  for (const auto& c : cases) WriteText(fixture.Path("disk/") + c.file, "what was there\n");
  disk.Fill();
  Keys keys;
  QuickOpening(keys).Press("down", kMenuFirstFrame);  // a sound to trace
  WriteText(fixture.Path("menu.keys"), keys.Text());
  for (const auto& c : cases) {
    ProgramRun run = Replay(fixture, {"--keys", "menu.keys", "--frames", "200", c.option, c.value});
    EXPECT_EQ(run.status, 1) << c.option;
    EXPECT_ONE_LINE(run, c.expected + "No space left on device");
    EXPECT_EQ(ReadText(fixture.Path("disk/") + c.file), "what was there\n") << c.option;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fixture.Path("disk"))) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"filler", "old.csv", "old.png", "old.rec", "old.txt"}));
}

// A termination request ends the run: the recording is completed (it
// verifies), the other outputs are dropped with the files of their names
// as they were, and the tool ends by that signal.
TEST(ReplayTool, ATerminationRequestCompletesTheRecordingAndKeepsTheOldOutputs) {
  Fixture fixture(TestName());
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    WriteText(fixture.Path("old.csv"), "what was there\n");
    ProgramRun run = ExecDuring(fixture.Dir(),
                                {GAMETEST_REPLAY_TOOL, "--random-keys", "3", "--frames",
                                 "1099511627776", "--state", "old.csv", "--record", "run.rec"},
                                [&](pid_t pid) {
                                  WaitForText(fixture.Path("run.rec"), "\n600 check ");
                                  kill(pid, signal);
                                });
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_TRUE(run.errLines.empty()) << Joined(run.errLines);
    EXPECT_EQ(ReadText(fixture.Path("old.csv")), "what was there\n");
    ProgramRun verify = Replay(fixture, {"--keys", "run.rec", "--verify"});
    EXPECT_EQ(verify.status, 0) << Joined(verify.errLines);
    for (const auto& entry : fs::directory_iterator(fixture.Dir())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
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
