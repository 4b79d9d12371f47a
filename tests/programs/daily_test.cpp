// SPDX-License-Identifier: MIT
// Today's challenge through the replay tool (--daily DATE, as the game's
// --daily on that day): the items served depend on the date alone, a
// recording of it names its date and verifies, and its bests are kept per
// date, apart from the modes' own.
#include <gtest/gtest.h>

#include <sstream>

#include "program_run.h"
#include "replay_harness.h"

namespace gametest {
namespace {

constexpr int64_t kCycle = 90;  // the quick mode's serving cycle
const std::string kDate = "2025-03-01";

// The kinds served in the quick rounds of a trace, a list per round, in the
// order they were served.
std::vector<std::vector<int64_t>> Served(const Trace& trace) {
  std::vector<std::vector<int64_t>> rounds;
  bool in = false;
  for (int64_t step = 1; step <= trace.Steps(); ++step) {
    const bool play = trace.At(step, "scene") == PlayMode2;
    if (play && !in) rounds.emplace_back();
    in = play;
    const int64_t frame = trace.At(step, "frame");
    if (play && frame > 2 && frame % kCycle == 1)
      rounds.back().push_back(trace.At(step, "itemKind"));
  }
  return rounds;
}

// Through the opening (Z after `opening` extra frames on each picture), a
// while on the menu, into the quick mode.
Keys Into(int64_t opening, int64_t menu, int64_t& start) {
  Keys keys;
  keys.Press("z", 29 + opening).Press("z", 89 + 2 * opening);
  const int64_t at = kMenuFirstFrame + 2 * opening + menu;
  keys.Press("down", at).Press("z", at + 2);
  start = at + 3;
  return keys;
}

ReplayRun Play(const Fixture& fixture, const Keys& keys, int64_t frames, int64_t seed,
               const std::vector<std::string>& extra, const std::string& tag) {
  ReplayOptions options;
  options.keys = keys.Text();
  options.frames = frames;
  options.seed = seed;
  options.extraArgs = extra;
  ReplayRun run = Replay(fixture, options, tag);
  EXPECT_EQ(run.status, 0) << run.stderrText;
  return run;
}

std::vector<int64_t> First(std::vector<int64_t> items, size_t n) {
  if (items.size() > n) items.resize(n);
  return items;
}

TEST(Daily, TheSameDateServesTheSameItemsWhateverTheWaitAndTheSeed) {
  Fixture fixture(TestName());
  const std::vector<std::string> daily = {"--daily", kDate};
  const size_t n = 16;
  int64_t start = 0;
  const Keys quick = Into(0, 0, start);
  const std::vector<int64_t> want =
      First(Served(Play(fixture, quick, start + kCycle * 20, 1, daily, "quick").trace).at(0), n);
  ASSERT_EQ(want.size(), n);

  const struct {
    int64_t opening, menu, seed;
  } waits[] = {{0, 700, 2}, {400, 0, 3}, {250, 1300, 4}};
  for (const auto& w : waits) {
    const Keys keys = Into(w.opening, w.menu, start);
    const ReplayRun run = Play(fixture, keys, start + kCycle * 20, w.seed, daily, "wait");
    EXPECT_EQ(First(Served(run.trace).at(0), n), want)
        << "opening " << w.opening << ", menu " << w.menu << ", seed " << w.seed;
  }

  // Another day serves another sequence; without the challenge, the seed
  // decides.
  EXPECT_NE(
      First(
          Served(
              Play(fixture, quick, start + kCycle * 20, 1, {"--daily", "2025-03-02"}, "next").trace)
              .at(0),
          n),
      want);
  const ReplayRun plain = Play(fixture, quick, start + kCycle * 20, 1, {}, "plain");
  const ReplayRun other = Play(fixture, quick, start + kCycle * 20, 2, {}, "other");
  EXPECT_NE(First(Served(plain.trace).at(0), n), First(Served(other.trace).at(0), n));

  // A second round of the same run, after a first one ended on a wrong
  // item, is served the same items as the first.
  Keys twice = Into(0, 0, start);
  size_t wrong = 0;
  while (want[wrong] == kSlotGoodUrchin1 || want[wrong] == kSlotGoodUrchin2) ++wrong;
  const int64_t bite = start + kCycle * static_cast<int64_t>(wrong + 1) + 5;
  twice.Press("z", bite, 3);
  const int64_t over = bite + 36 + 60;  // judged, then the game-over fade
  twice.Press("z", over + 200).Press("z", over + 260);
  const ReplayRun two = Play(fixture, twice, over + 260 + kCycle * 20, 5, daily, "twice");
  const auto rounds = Served(two.trace);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(First(rounds[0], wrong + 1), First(want, wrong + 1));
  EXPECT_EQ(First(rounds[1], n), want);
}

TEST(Daily, ARecordingNamesItsDateAndVerifiesAndItsBestIsKeptApart) {
  Fixture fixture(TestName());
  int64_t start = 0;
  Keys keys = Into(0, 0, start);
  const std::vector<int64_t> served =
      Served(Play(fixture, keys, start + kCycle * 20, 8, {"--daily", kDate}, "plan").trace).at(0);
  // Bites on the first three good items, then on a wrong one.
  int good = 0;
  for (size_t k = 0; k < served.size(); ++k) {
    const bool isGood = served[k] == kSlotGoodUrchin1 || served[k] == kSlotGoodUrchin2;
    if (isGood != (good < 3)) continue;
    keys.Press("z", start + kCycle * static_cast<int64_t>(k + 1) + 5, 3);
    if (!isGood) break;
    ++good;
  }
  WriteText(fixture.Path("round.keys"), keys.Text());
  ProgramRun made = Replay(fixture, {"--keys", "round.keys", "--frames", "2000", "--seed", "8",
                                     "--daily", kDate, "--record", "round.rec", "--keep-bests"});
  ASSERT_EQ(made.status, 0) << Joined(made.errLines);
  EXPECT_NE(made.out.find("a new best in today's challenge (" + kDate + ", the quick mode): 3 in "),
            std::string::npos)
      << made.out;
  const std::string bests = ReadText(fixture.Path("xdg-data/unibite/bests.txt"));
  EXPECT_NE(bests.find("\ndaily-" + kDate + "-quick "), std::string::npos) << bests;
  EXPECT_EQ(bests.find("\nquick "), std::string::npos) << bests;

  const std::string rec = ReadText(fixture.Path("round.rec"));
  EXPECT_NE(rec.find("\nseed 8\ndaily " + kDate + "\n"), std::string::npos) << rec;
  ProgramRun verified = Replay(fixture, {"--keys", "round.rec", "--verify"});
  EXPECT_EQ(verified.status, 0) << Joined(verified.errLines);
  // Without its date the recording's seed serves other items.
  std::string undated = rec;
  undated.erase(undated.find("daily " + kDate + "\n"), 17);
  WriteText(fixture.Path("undated.rec"), undated);
  ProgramRun differs = Replay(fixture, {"--keys", "undated.rec", "--verify"});
  EXPECT_EQ(differs.status, 1);
  EXPECT_ONE_LINE(differs, "differs from the recording");

  // Dates that are none.
  for (const std::string date : {"2025-02-29", "25-03-01", "2025-3-1", "1969-12-31"}) {
    ProgramRun bad = Replay(fixture, {"--daily", date, "--frames", "1"});
    EXPECT_EQ(bad.status, 2) << date;
    EXPECT_ONE_LINE(bad, "bad --daily value");
    std::string wrong = rec;
    wrong.replace(wrong.find("daily " + kDate), 16, "daily " + date);
    WriteText(fixture.Path("wrong.rec"), wrong);
    ProgramRun read = Replay(fixture, {"--keys", "wrong.rec", "--verify"});
    EXPECT_EQ(read.status, 2) << date;
    EXPECT_ONE_LINE(read, "expected \"daily YYYY-MM-DD\"");
  }
}

}  // namespace
}  // namespace gametest
