// SPDX-License-Identifier: MIT
// Recordings through the real programs: a round recorded headless verifies
// and replays to the same state trace, a changed state or seed is found,
// bad recordings and loose arguments get one line, and every write of the
// replay tool is checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "replay_harness.h"

namespace gametest {
namespace {

namespace fs = std::filesystem;

// Joins suite and test name, as in "Recording.BadRecordingsGetOneLineAndStatus2", to give each
// test's fixture a name of its own. Call it from inside a running test: outside one, gtest's
// current_test_info() is null.
std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Binary mode keeps the bytes as written, so traces and recordings can be compared exactly. A file
// that cannot be opened reads as an empty string, with no failure raised here.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on file before a
// child is started to read it. The string's length decides what is written, so NUL bytes inside it
// survive.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Where a child's standard output goes.
enum class Stdout { File, DevFull, ClosedPipe };

// status stays -1 if no child could be run, is the exit code after a normal exit, and 128 plus the
// signal number after a kill. out is filled for Stdout::File and stays empty for the other two.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::vector<std::string> errLines;  // without the fixture's missing font
};

// Runs `args` (the program first) in `dir`, without a display.
ProgramRun Exec(const std::string& dir, std::vector<std::string> args, Stdout to = Stdout::File) {
  ProgramRun run;
  // Each run in the same directory truncates and reuses these two files. That works because Exec
  // waits for its child and reads them before it returns.
  const std::string outPath = dir + "/exec.stdout", errPath = dir + "/exec.stderr";
  int pipeFds[2] = {-1, -1};
  if (to == Stdout::ClosedPipe && pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  const pid_t pid = fork();
  // The child leaves by execv or _exit, never by return or exit(): it is a copy of the test
  // process, and would otherwise go on running tests or flush gtest's buffered output a second
  // time.
  if (pid == 0) {
    int out = -1;
    if (to == Stdout::File) out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // /dev/full opens normally but fails each write with "No space left on device", so a full disk
    // can be tested without filling one.
    if (to == Stdout::DevFull) out = open("/dev/full", O_WRONLY);
    if (to == Stdout::ClosedPipe) {
      // The read end has to be closed here and in the parent. While either copy is open the pipe
      // still has a reader, and writes would land in its buffer instead of failing with "Broken
      // pipe".
      close(pipeFds[0]);
      out = pipeFds[1];
    }
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both files are opened before chdir, so a relative dir still resolves from the test's own
    // directory. 126 here and 127 after a failed execv stay apart from the 0, 1 and 2 that the
    // tests expect.
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // execv wants mutable char pointers ended by a null one. They point into the strings of args,
    // which must not change or go away before the call.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (to == Stdout::ClosedPipe) {
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  int wstatus = 0;
  // The test for pid < 0 comes first because waitpid(-1) would wait for any child at all. The wait
  // has no time limit, so a program that hangs also hangs the test.
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "cannot run " << args[0];
    return run;
  }
  // An exit code of 2 gives 2; death by SIGPIPE, signal 13, gives 141. A test that expects 1
  // therefore also shows that the program was not killed.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // For the other targets the file may still hold the output of an earlier run in this directory,
  // so it is not read.
  if (to == Stdout::File) run.out = ReadText(outPath);
  std::istringstream err(ReadText(errPath));
  for (std::string line; std::getline(err, line);) {
    if (line.find("azuki.ttf") == std::string::npos) run.errLines.push_back(line);
  }
  return run;
}

// args is a copy, so the tool can be put in front without touching the caller's list. The child
// runs in the fixture's directory, which lets tests pass bare file names such as "round.rec".
ProgramRun Replay(const Fixture& fixture, std::vector<std::string> args, Stdout to = Stdout::File) {
  args.insert(args.begin(), GAMETEST_REPLAY_TOOL);
  return Exec(fixture.Dir(), args, to);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A macro, so that a failure is reported at the line of the test that used it. The text is
// searched in the joined lines, not in errLines[0], so an empty list fails the check instead of
// being indexed. `run` is evaluated several times: pass a variable, not a call.
#define EXPECT_ONE_LINE(run, text)                                                             \
  do {                                                                                         \
    EXPECT_EQ((run).errLines.size(), 1u) << Joined((run).errLines);                            \
    EXPECT_NE(Joined((run).errLines).find(text), std::string::npos) << Joined((run).errLines); \
  } while (0)

// A round of the quick mode with bites and the mode menu's quit row at the
// end; the seed decides the items.
std::string RoundKeys(int64_t& quitFrame) {
  Keys keys;
  const int64_t round = QuickStartRound(keys, 1);
  // Six presses, at round + 95, 185, 275, 365, 455 and 545, so the last comes well before the
  // Escape at round + 700.
  for (int64_t k = 0; k < 6; ++k) keys.Press("z", round + 95 + 90 * k, 3);
  keys.Press("escape", round + 700);
  // Handed back because the test builds the recording's expected last lines and frame count from
  // it.
  quitFrame = round + 700;
  return keys.Text();
}

TEST(Recording, ARecordedRoundVerifiesAndReplaysToTheSameTrace) {
  Fixture fixture(TestName());
  int64_t escape = 0;
  WriteText(fixture.Path("round.keys"), RoundKeys(escape));
  // 5000 frames is just a ceiling: the Escape in the keys ends the run first, as the end line
  // checked below shows.
  ProgramRun made = Replay(fixture, {"--keys", "round.keys", "--seed", "19", "--frames", "5000",
                                     "--state", "made.csv", "--record", "round.rec"});
  ASSERT_EQ(made.status, 0) << Joined(made.errLines);
  const std::string rec = ReadText(fixture.Path("round.rec"));
  // The leading newline ties the match to the start of a line, and here and in the next two checks
  // keeps a number from matching the tail of a longer one.
  EXPECT_NE(rec.find("\nunibite-keys 1\nseed 19\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find("\n" + std::to_string(escape) + " escape down\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find("\n" + std::to_string(escape) + " end\n"), std::string::npos) << rec;

  // The recording brings its seed and its length.
  ProgramRun again = Replay(fixture, {"--keys", "round.rec", "--state", "again.csv"});
  ASSERT_EQ(again.status, 0) << Joined(again.errLines);
  EXPECT_EQ(ReadText(fixture.Path("again.csv")), ReadText(fixture.Path("made.csv")));

  ProgramRun verified = Replay(fixture, {"--keys", "round.rec", "--verify"});
  EXPECT_EQ(verified.status, 0) << Joined(verified.errLines);
  // The checksum count fits one check per 60 frames with frame 0 included: a run of 700 frames
  // would have them at 0, 60, ... 660, and 700 / 60 + 1 = 12.
  EXPECT_EQ(verified.out, "verified: " + std::to_string(escape) + " frames, " +
                              std::to_string(escape / 60 + 1) + " checksums agree\n");

  // Another seed serves other items: the state differs at a check.
  ProgramRun reseeded = Replay(fixture, {"--keys", "round.rec", "--verify", "--seed", "20"});
  EXPECT_EQ(reseeded.status, 1);
  EXPECT_ONE_LINE(reseeded, "round.rec: the state after frame ");

  // A checksum changed by hand is found at its frame.
  std::string changed = rec;
  // "\n240 check " is 11 characters long, so `at` is the first digit of that checksum.
  const size_t at = changed.find("\n240 check ") + 11;
  // The swap gives a different character that is still a digit, so the recording stays readable
  // and the comparison is what fails.
  changed[at] = changed[at] == '0' ? '1' : '0';
  WriteText(fixture.Path("changed.rec"), changed);
  ProgramRun differs = Replay(fixture, {"--keys", "changed.rec", "--verify"});
  EXPECT_EQ(differs.status, 1);
  EXPECT_ONE_LINE(differs, "changed.rec: the state after frame 240 differs from the recording");

  // A recording that claims more frames than the game ran.
  std::string longer = rec;
  // Replaces everything from the end line on. The Escape is still in the recording, so the run
  // stops 50 frames before the length now claimed.
  longer.replace(longer.find("\n" + std::to_string(escape) + " end\n"), std::string::npos,
                 "\n" + std::to_string(escape + 50) + " end\n");
  WriteText(fixture.Path("longer.rec"), longer);
  ProgramRun early = Replay(fixture, {"--keys", "longer.rec", "--verify"});
  EXPECT_EQ(early.status, 1);
  EXPECT_ONE_LINE(early, "the run ended at frame " + std::to_string(escape));
}

// The menu's quit row and a run cut by its frame count end recordings
// that verify too.
TEST(Recording, EveryEndingLeavesACompleteRecording) {
  Fixture fixture(TestName());
  Keys quit;
  QuickOpening(quit);
  // Presses at kMenuFirstFrame + 0, 2 and 4 move down to the quit row; the z at + 6 picks it,
  // which is the frame count expected below.
  for (int64_t k = 0; k < 3; ++k) quit.Press("down", kMenuFirstFrame + 2 * k);
  quit.Press("z", kMenuFirstFrame + 6);
  WriteText(fixture.Path("quit.keys"), quit.Text());
  // The name also serves as the recording's file name and picks the expected length. "none" covers
  // a run of zero frames, which must still leave a recording that verifies.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"quit", {"--keys", "quit.keys", "--frames", "1000"}},
           {"frames", {"--frames", "77"}},
           {"none", {"--frames", "0"}}}) {
    std::vector<std::string> record = args;
    record.insert(record.end(), {"--record", name + ".rec"});
    ProgramRun made = Replay(fixture, record);
    ASSERT_EQ(made.status, 0) << name << ": " << Joined(made.errLines);
    ProgramRun verified = Replay(fixture, {"--keys", name + ".rec", "--verify"});
    EXPECT_EQ(verified.status, 0) << name << ": " << Joined(verified.errLines);
    const int64_t frames = name == "quit" ? kMenuFirstFrame + 6 : name == "frames" ? 77 : 0;
    // rfind(text, 0) == 0 asks whether the output starts with the text. The number of checksums
    // after it is left open.
    EXPECT_EQ(verified.out.rfind("verified: " + std::to_string(frames) + " frames", 0), 0u)
        << name << ": " << verified.out;
  }
}

// Bad recordings: one line each and status 2, from the replay tool and
// from the game, which says so before it opens a window.
TEST(Recording, BadRecordingsGetOneLineAndStatus2) {
  Fixture fixture(TestName());
  ProgramRun made = Replay(fixture, {"--frames", "200", "--seed", "3", "--record", "good.rec"});
  ASSERT_EQ(made.status, 0) << Joined(made.errLines);
  const std::string good = ReadText(fixture.Path("good.rec"));
  // The shortest valid start of a recording; cases add their faulty lines to it, so the header is
  // not what gets refused.
  const std::string head = "unibite-keys 1\nseed 3\n";
  // `expected` is a part of the error line, not the whole of it. nul.rec gives its length of 21
  // because a string built from the bare literal would stop at the NUL, after "1 z down". The cut
  // at rfind("200 end") falls just after a newline, so every line left is whole and only the end
  // is gone.
  const struct {
    const char* file;
    std::string text;
    std::string expected;
  } cases[] = {
      {"truncated.rec", good.substr(0, good.size() / 2), "truncated.rec"},
      {"cut-at-a-line.rec", good.substr(0, good.rfind("200 end")),
       "cut-at-a-line.rec is cut short: it has no end line"},
      {"version.rec", "unibite-keys 9\nseed 3\n0 end\n", "is a recording of version 9"},
      {"garbage.rec", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80",
       "garbage.rec is not a unibite recording"},
      {"plain.rec", "1 z down\n", "plain.rec is not a unibite recording"},
      {"backwards.rec", head + "9 z down\n8 z up\n9 end\n", "frame 8 comes after frame 9"},
      {"nul.rec", head + std::string("1 z down\0 junk\n1 end\n", 21), "byte 0x00 (NUL)"},
      {"missing.rec", "", "cannot read"},
      {"huge.rec", "", "file too large (2147483648 bytes"},
  };
  for (const auto& c : cases) {
    const std::string path = fixture.Path(c.file);
    if (std::string(c.file) == "huge.rec") {
      WriteText(path, head);
      // 2 << 30 is 2147483648, the size named in the expected message. The uintmax_t is needed
      // because that value does not fit in an int.
      fs::resize_file(path, uintmax_t{2} << 30);  // sparse: no disk is used
    } else if (std::string(c.file) != "missing.rec") {
      WriteText(path, c.text);
    }
    ProgramRun replay = Replay(fixture, {"--keys", c.file, "--verify"});
    EXPECT_EQ(replay.status, 2) << c.file;
    EXPECT_ONE_LINE(replay, c.expected);
    ProgramRun play = Exec(fixture.Dir(), {GAMETEST_GAME, "--play", c.file});
    EXPECT_EQ(play.status, 2) << c.file;
    EXPECT_ONE_LINE(play, c.expected);
    EXPECT_EQ(Joined(play.errLines).rfind("unibite: ", 0), 0u) << Joined(play.errLines);
    std::error_code ec;
    // Removed at once so that the 2 GiB file does not outlive its case. With the error_code, a
    // failed removal does not throw.
    fs::remove(path, ec);
  }
}

// Arguments are read as strictly as key scripts, and what is echoed stays
// short.
TEST(ReplayTool, RefusesLooseArgumentsWithOneLine) {
  Fixture fixture(TestName());
  // 100002 characters, still under Linux's 128 KiB limit for one argument; a longer one would make
  // execv itself fail with 127.
  const std::string longArg = "--" + std::string(100000, 'x');
  const std::vector<std::vector<std::string>> bad = {
      {"--frames", " 5"}, {"--frames", "+5"}, {"--frames", "5 "},
      {"--frames", ""},   {"--seed", "0x10"}, {"--keys", ""},
      {"--state", ""},    {"--record", ""},   {"--shot", "+1:a"},
      {"--verify"},       {longArg},          {"--keys", "k", "--verify", "--frames", "5"}};
  for (const auto& args : bad) {
    ProgramRun run = Replay(fixture, args);
    EXPECT_EQ(run.status, 2) << args[0].substr(0, 20);
    // ASSERT, because the next line indexes the first error line. The names in the messages are
    // cut to 20 characters to keep longArg out of the test log.
    ASSERT_EQ(run.errLines.size(), 1u) << args[0].substr(0, 20) << Joined(run.errLines);
    EXPECT_LT(run.errLines[0].size(), 400u) << args[0].substr(0, 20);
  }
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
  // Escape at frame 5 ends the run before the shot asked for at frame 9.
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
  // The case's own arguments come after these, and the later --frames wins: "shots past the end"
  // passes 10 and expects the run to end after frame 10, not 300.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--frames", "300"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = Replay(fixture, args, c.to);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_ONE_LINE(run, c.expected);
  }
  // The run went on without its recording: all 300 frames are in the trace.
  const std::string trace = ReadText(fixture.Path("goes-on.csv"));
  // One newline for each of the 300 frames and one for a further line. The file comes from the
  // "recording on a full disk" case above, which shares this fixture.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 301);
}

}  // namespace
}  // namespace gametest
