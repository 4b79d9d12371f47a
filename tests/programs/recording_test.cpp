// SPDX-License-Identifier: MIT
// Recordings through the real programs: a round recorded headless verifies
// and replays to the same state trace, a changed state or seed is found,
// every ending leaves a complete recording, and bad recordings get one line.
#include <gtest/gtest.h>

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

  // A recording that claims more frames than the game ran.
  std::string longer = rec;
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
// from the game, which says so before it opens a window.
TEST(Recording, BadRecordingsGetOneLineAndStatus2) {
  Fixture fixture(TestName());
  ProgramRun made = Replay(fixture, {"--frames", "200", "--seed", "3", "--record", "good.rec"});
  ASSERT_EQ(made.status, 0) << Joined(made.errLines);
  const std::string good = ReadText(fixture.Path("good.rec"));
  const std::string head = "unibite-keys 1\nseed 3\n";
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
    fs::remove(path, ec);
  }
}

}  // namespace
}  // namespace gametest
