// SPDX-License-Identifier: MIT
// Recordings through the real programs: a round recorded headless verifies
// and replays to the same state trace, a changed state or seed is found,
// every ending leaves a complete recording, bad recordings get one line, and
// one cut short plays and verifies up to the cut.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "program_run.h"
#include "replay_harness.h"

namespace gametest {
namespace {

namespace fs = std::filesystem;

// A round of the quick mode with bites and the mode menu's quit row at the
// end; the seed decides the items.
std::string RoundKeys(int64_t& quitFrame) {
  Keys keys;
  const int64_t round = QuickStartRound(keys, 1);
  for (int64_t k = 0; k < 6; ++k) keys.Press("z", round + 95 + 90 * k, 3);
  keys.Press("escape", round + 700);
  quitFrame = round + 700;
  return keys.Text();
}

TEST(Recording, ARecordedRoundVerifiesAndReplaysToTheSameTrace) {
  Fixture fixture(TestName());
  int64_t escape = 0;
  WriteText(fixture.Path("round.keys"), RoundKeys(escape));
  ProgramRun made = Replay(fixture, {"--keys", "round.keys", "--seed", "19", "--frames", "5000",
                                     "--state", "made.csv", "--record", "round.rec"});
  ASSERT_EQ(made.status, 0) << Joined(made.errLines);
  const std::string rec = ReadText(fixture.Path("round.rec"));
  EXPECT_NE(rec.find("\nunibite-keys 1\nseed 19\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find("\n" + std::to_string(escape) + " escape down\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find("\n" + std::to_string(escape) + " end\n"), std::string::npos) << rec;

  // The recording brings its seed and its length.
  ProgramRun again = Replay(fixture, {"--keys", "round.rec", "--state", "again.csv"});
  ASSERT_EQ(again.status, 0) << Joined(again.errLines);
  EXPECT_EQ(ReadText(fixture.Path("again.csv")), ReadText(fixture.Path("made.csv")));

  ProgramRun verified = Replay(fixture, {"--keys", "round.rec", "--verify"});
  EXPECT_EQ(verified.status, 0) << Joined(verified.errLines);
  EXPECT_EQ(verified.out, "verified: " + std::to_string(escape) + " frames, " +
                              std::to_string(escape / 60 + 1) + " checksums agree\n");

  // Another seed serves other items: the state differs at a check.
  ProgramRun reseeded = Replay(fixture, {"--keys", "round.rec", "--verify", "--seed", "20"});
  EXPECT_EQ(reseeded.status, 1);
  EXPECT_ONE_LINE(reseeded, "round.rec: the state after frame ");

  // A checksum changed by hand is found at its frame.
  std::string changed = rec;
  const size_t at = changed.find("\n240 check ") + 11;
  changed[at] = changed[at] == '0' ? '1' : '0';
  WriteText(fixture.Path("changed.rec"), changed);
  ProgramRun differs = Replay(fixture, {"--keys", "changed.rec", "--verify"});
  EXPECT_EQ(differs.status, 1);
  EXPECT_ONE_LINE(differs, "changed.rec: the state after frame 240 differs from the recording");

  // A recording that claims more frames than the game ran (its last check
  // moved along with its end).
  std::string longer = rec;
  const size_t lastCheck = longer.rfind("\n" + std::to_string(escape) + " check ");
  const std::string sum = longer.substr(lastCheck + std::to_string(escape).size() + 8, 16);
  longer.replace(lastCheck, std::string::npos,
                 "\n" + std::to_string(escape) + " check " + sum + "\n" +
                     std::to_string(escape + 50) + " check " + sum + "\n" +
                     std::to_string(escape + 50) + " end\n");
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
  for (int64_t k = 0; k < 3; ++k) quit.Press("down", kMenuFirstFrame + 2 * k);
  quit.Press("z", kMenuFirstFrame + 6);
  WriteText(fixture.Path("quit.keys"), quit.Text());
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
    EXPECT_EQ(verified.out.rfind("verified: " + std::to_string(frames) + " frames", 0), 0u)
        << name << ": " << verified.out;
  }
}

// Bad recordings: one line each and status 2, from the replay tool and
// from the game, which says so before it opens a window; no usage line, as
// the arguments were right.
TEST(Recording, BadRecordingsGetOneLineAndStatus2) {
  Fixture fixture(TestName());
  ProgramRun made = Replay(fixture, {"--frames", "200", "--seed", "3", "--record", "good.rec"});
  ASSERT_EQ(made.status, 0) << Joined(made.errLines);
  const std::string good = ReadText(fixture.Path("good.rec"));
  const std::string head = "unibite-keys 1\nseed 3\n";
  // Every check line taken out.
  std::string unchecked;
  for (size_t at = 0; at < good.size();) {
    const size_t eol = good.find('\n', at) + 1;
    const std::string line = good.substr(at, eol - at);
    if (line.find(" check ") == std::string::npos) unchecked += line;
    at = eol;
  }
  const struct {
    const char* file;
    std::string text;
    std::string expected;
  } cases[] = {
      {"version.rec", "unibite-keys 9\nseed 3\n0 end\n", "is a recording of version 9"},
      {"garbage.rec", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80",
       "garbage.rec is not a unibite recording"},
      {"plain.rec", "1 z down\n", "plain.rec is not a unibite recording"},
      {"backwards.rec", head + "9 z down\n8 z up\n9 end\n", "frame 8 comes after frame 9"},
      {"nul.rec", head + std::string("1 z down\0 junk\n1 end\n", 21), "byte 0x00 (NUL)"},
      {"unchecked.rec", unchecked, "frame 200 lies more than 60 frames past the last check"},
      {"days.rec", head + "60 check 0000000000000000\n1099511627776 end\n",
       "frame 1099511627776 lies more than 60 frames past the last check (frame 60)"},
      {"no-last-check.rec", good.substr(0, good.rfind("200 check")) + "200 end\n",
       "the recording ends at frame 200 without a check line for that frame"},
      {"seedless.rec", "unibite-keys 1\nseed 1", "is cut short at line 2, before its seed line"},
      {"missing.rec", "", "cannot read"},
      {"huge.rec", "", "file too large (2147483648 bytes"},
  };
  for (const auto& c : cases) {
    const std::string path = fixture.Path(c.file);
    if (std::string(c.file) == "huge.rec") {
      WriteText(path, head);
      fs::resize_file(path, uintmax_t{2} << 30);  // sparse: no disk is used
    } else if (std::string(c.file) != "missing.rec") {
      WriteText(path, c.text);
    }
    ProgramRun replay = Replay(fixture, {"--keys", c.file, "--verify"});
    EXPECT_EQ(replay.status, 2) << c.file;
    EXPECT_ONE_LINE(replay, c.expected);
    EXPECT_EQ(Joined(replay.errLines).find("usage:"), std::string::npos) << c.file;
    ProgramRun play = Exec(fixture.Dir(), {GAMETEST_GAME, "--play", c.file});
    EXPECT_EQ(play.status, 2) << c.file;
    EXPECT_ONE_LINE(play, c.expected);
    EXPECT_EQ(Joined(play.errLines).rfind("unibite: ", 0), 0u) << Joined(play.errLines);
    std::error_code ec;
    fs::remove(path, ec);
  }
}

// A recording cut short, however that came about, is run up to its last
// whole line: one line says where it was cut, --verify holds the run to the
// checks it has, and the status (3) says it was incomplete. A checksum that
// differs before the cut is still a difference (status 1).
TEST(Recording, ARecordingCutShortIsPlayedAndVerifiedUpToTheCut) {
  Fixture fixture(TestName());
  int64_t escape = 0;
  WriteText(fixture.Path("round.keys"), RoundKeys(escape));
  ASSERT_EQ(Replay(fixture, {"--keys", "round.keys", "--seed", "7", "--frames", "5000", "--record",
                             "round.rec"})
                .status,
            0);
  const std::string rec = ReadText(fixture.Path("round.rec"));
  const size_t check300 = rec.find("\n300 check ") + 1;
  const size_t after300 = rec.find('\n', check300) + 1;
  // The line numbers of the lines up to frame 300's check.
  const int lines300 =
      static_cast<int>(std::count(rec.begin(), rec.begin() + static_cast<long>(after300), '\n'));
  const std::string upTo300 = rec.substr(0, after300);
  const struct {
    const char* what;
    std::string text;
    int cutLine;
  } cases[] = {
      {"at a line's end", upTo300, lines300 + 1},
      {"inside a checksum", upTo300 + "360 check 12ab", lines300 + 1},
      {"inside a frame number", upTo300 + "3", lines300 + 1},
      {"zeros the disk kept of a lost write", upTo300 + std::string(512, '\0'), lines300 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(fixture.Path("cut.rec"), c.text);
    const std::string said =
        "cut.rec is cut short at line " + std::to_string(c.cutLine) + ", after frame 300";
    ProgramRun verify = Replay(fixture, {"--keys", "cut.rec", "--verify"});
    EXPECT_EQ(verify.status, 3);
    EXPECT_ONE_LINE(verify, said + ": running the 300 frames it holds");
    EXPECT_EQ(verify.out, "verified up to the cut: 300 frames, 5 checksums agree\n");
    ProgramRun traced = Replay(fixture, {"--keys", "cut.rec", "--state", "cut.csv"});
    EXPECT_EQ(traced.status, 3);
    const std::string trace = ReadText(fixture.Path("cut.csv"));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 301);
    // The game plays it (here without a display: said, then the window).
    ProgramRun play = Exec(fixture.Dir(), {GAMETEST_GAME, "--play", "cut.rec"});
    EXPECT_EQ(play.status, 1);
    ASSERT_EQ(play.errLines.size(), 2u) << Joined(play.errLines);
    EXPECT_EQ(play.errLines[0], "unibite: " + said + ": playing the 300 frames it holds");
  }
  std::string changed = upTo300;
  const size_t at = changed.find("\n240 check ") + 11;
  changed[at] = changed[at] == '0' ? '1' : '0';
  WriteText(fixture.Path("changed.rec"), changed);
  ProgramRun differs = Replay(fixture, {"--keys", "changed.rec", "--verify"});
  EXPECT_EQ(differs.status, 1);
  EXPECT_EQ(differs.errLines.size(), 2u) << Joined(differs.errLines);
  EXPECT_NE(Joined(differs.errLines).find("the state after frame 240 differs"), std::string::npos);

  // Made on another system: CR LF line ends are line ends.
  std::string crlf;
  for (char ch : rec) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  WriteText(fixture.Path("crlf.rec"), crlf);
  ProgramRun edited = Replay(fixture, {"--keys", "crlf.rec", "--verify"});
  EXPECT_EQ(edited.status, 0) << Joined(edited.errLines);
  EXPECT_EQ(edited.out.rfind("verified: " + std::to_string(escape) + " frames", 0), 0u);
}

// A recording another program is writing is refused, not written into
// by two: the second recorder says so and its run goes on without it.
TEST(Recording, TwoRecordersOnOneRecordingAreRefused) {
  Fixture fixture(TestName());
  ProgramRun second;
  ProgramRun first = ExecDuring(
      fixture.Dir(),
      {GAMETEST_REPLAY_TOOL, "--random-keys", "4", "--frames", "1099511627776", "--record",
       "one.rec"},
      [&](pid_t pid) {
        WaitForText(fixture.Path("one.rec"), "\n60 check ");
        second = Replay(fixture, {"--frames", "100", "--record", "one.rec", "--state", "s.csv"});
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(first.status, 128 + SIGTERM);
  EXPECT_EQ(second.status, 1);
  EXPECT_ONE_LINE(second,
                  "unibite-replay: cannot write the recording \"one.rec\": another program is "
                  "writing it (the game goes on without it)");
  const std::string trace = ReadText(fixture.Path("s.csv"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 101);  // the run went on
  ProgramRun verify = Replay(fixture, {"--keys", "one.rec", "--verify"});
  EXPECT_EQ(verify.status, 0) << Joined(verify.errLines);
  // Once the first is done, the name is free again.
  ProgramRun again = Replay(fixture, {"--frames", "100", "--record", "one.rec"});
  EXPECT_EQ(again.status, 0) << Joined(again.errLines);
}

// A recorder that is killed (SIGKILL: nothing can be done) or whose disk
// fills up leaves a recording cut short that plays and verifies up to the
// cut.
TEST(Recording, KilledOrOutOfSpaceTheRecordingIsCutShortButPlayable) {
  Fixture fixture(TestName());
  ProgramRun killed = ExecDuring(fixture.Dir(),
                                 {GAMETEST_REPLAY_TOOL, "--random-keys", "5", "--frames",
                                  "1099511627776", "--record", "killed.rec"},
                                 [&](pid_t pid) {
                                   WaitForText(fixture.Path("killed.rec"), "\n3000 check ");
                                   kill(pid, SIGKILL);
                                 });
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  ProgramRun verify = Replay(fixture, {"--keys", "killed.rec", "--verify"});
  EXPECT_EQ(verify.status, 3) << Joined(verify.errLines);
  EXPECT_ONE_LINE(verify, "killed.rec is cut short at line ");
  EXPECT_EQ(verify.out.rfind("verified up to the cut: ", 0), 0u) << verify.out;

  SmallDisk disk(fixture.Path("disk"), 64 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  disk.Fill(4096);  // room for the head and a few seconds of a round
  ProgramRun full = Replay(fixture, {"--random-keys", "5", "--frames", "100000", "--record",
                                     "disk/full.rec", "--state", "/dev/null"});
  EXPECT_EQ(full.status, 1);
  EXPECT_ONE_LINE(full, "cannot write the recording \"disk/full.rec\": No space left on device");
  const std::string cut = ReadText(fixture.Path("disk/full.rec"));
  EXPECT_GT(cut.size(), 1000u);
  WriteText(fixture.Path("full.rec"), cut);
  ProgramRun played = Replay(fixture, {"--keys", "full.rec", "--verify"});
  EXPECT_EQ(played.status, 3) << Joined(played.errLines);
  EXPECT_EQ(played.out.rfind("verified up to the cut: ", 0), 0u) << played.out;
}

}  // namespace
}  // namespace gametest
