// SPDX-License-Identifier: MIT
// The best rounds through the real programs: rounds played headless by
// unibite-replay --keep-bests (the game's own round keeper), the table and
// the recordings they leave in the data folder, unibite --scores, two
// processes ending rounds at once, bad tables, and folders that cannot be
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "program_run.h"
#include "replay_harness.h"

namespace gametest {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSeed = 23;
constexpr int64_t kCycle = 90;  // the quick mode's serving cycle

bool Good(int64_t kind) { return kind == kSlotGoodUrchin1 || kind == kSlotGoodUrchin2; }

// A round of the quick mode: Z on the first `good` good items it serves,
// then on the next wrong one. `frames` is the run's length, a while past
// the game-over screen.
struct Round {
  std::string keys;
  int64_t frames = 0;
  int64_t score = 0;
  int64_t end = 0;  // the frame the round ends on
};

// `wait` frames on the menu before the mode is chosen; `extra` goes to the
// planning runs (--daily DATE).
Round PlanRound(const Fixture& fixture, int good, int64_t seed = kSeed, int64_t wait = 0,
                const std::vector<std::string>& extra = {}) {
  Keys keys;
  QuickOpening(keys);
  const int64_t menu = kMenuFirstFrame + wait;
  keys.Press("down", menu).Press("z", menu + 2);
  const int64_t start = menu + 3;
  ReplayOptions plan;
  plan.keys = keys.Text();
  plan.frames = start + kCycle * 40;
  plan.seed = seed;
  plan.extraArgs = extra;
  const ReplayRun served = Replay(fixture, plan, "plan");
  Round round;
  int bitten = 0;
  for (int64_t step = start; step <= served.trace.Steps() && bitten <= good; ++step) {
    const int64_t frame = served.trace.At(step, "frame");
    if (frame < 2 || frame % kCycle != 1) continue;  // served in this step
    const bool goodItem = Good(served.trace.At(step, "itemKind"));
    if (goodItem == (bitten < good)) {
      keys.Press("z", step + 5, 3);
      ++bitten;
    }
  }
  EXPECT_EQ(bitten, good + 1) << "too few items served to plan the round";
  plan.keys = keys.Text();
  const ReplayRun played = Replay(fixture, plan, "plan");
  round.end = FirstStep(played.trace, "scene", GameOver, start);
  EXPECT_GT(round.end, 0) << "the planned round never ended";
  round.score = played.trace.At(round.end, "score");
  EXPECT_EQ(round.score, good);
  round.keys = keys.Text();
  round.frames = round.end + 120;
  return round;
}

std::vector<std::string> KeepArgs(const Fixture& fixture, const Round& round,
                                  const std::string& name) {
  WriteText(fixture.Path(name), round.keys);
  return {"--keys",      name,
          "--seed",      std::to_string(kSeed),
          "--frames",    std::to_string(round.frames),
          "--keep-bests"};
}

std::string DataDir(const Fixture& fixture) { return fixture.Path("xdg-data/unibite"); }

// The table's lines by key: score, frames, date, start, recording.
std::map<std::string, std::vector<std::string>> Table(const Fixture& fixture) {
  std::map<std::string, std::vector<std::string>> table;
  std::istringstream text(ReadText(DataDir(fixture) + "/bests.txt"));
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "unibite-bests 1");
  while (std::getline(text, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    std::vector<std::string> fields;
    words >> key;
    for (std::string w; words >> w;) fields.push_back(w);
    EXPECT_EQ(fields.size(), 5u) << line;
    table[key] = fields;
  }
  return table;
}

// The recordings in the data folder.
std::set<std::string> Recordings(const Fixture& fixture) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(DataDir(fixture), ec)) {
    const std::string name = entry.path().filename();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".rec") names.insert(name);
  }
  return names;
}

// The kept recording of `key` verifies, and its last frame ends a round of
// `score`.
void ExpectRecordingOf(const Fixture& fixture, const std::string& key, int64_t score) {
  const auto table = Table(fixture);
  ASSERT_EQ(table.count(key), 1u) << "no best of " << key;
  const std::vector<std::string>& e = table.at(key);
  EXPECT_EQ(e[0], std::to_string(score)) << key;
  const std::string rec = DataDir(fixture) + "/" + e[4];
  ProgramRun verified = Replay(fixture, {"--keys", rec, "--verify"});
  EXPECT_EQ(verified.status, 0) << Joined(verified.errLines);
  EXPECT_EQ(verified.out.rfind("verified: ", 0), 0u) << verified.out;
  const int64_t last = std::stoll(e[3]) + std::stoll(e[1]);
  ReplayOptions replay;
  replay.keys = ReadText(rec);
  replay.frames = last;
  const ReplayRun run = Replay(fixture, replay, "kept");
  ASSERT_EQ(run.trace.Steps(), last);
  EXPECT_FIELD(run.trace, last, "scene", GameOver);
  EXPECT_FIELD(run.trace, last, "score", score);
}

TEST(BestRounds, ANewBestReplacesTheOldWithItsRecordingAndALowerScoreDoesNot) {
  Fixture fixture(TestName());
  const Round four = PlanRound(fixture, 4), two = PlanRound(fixture, 2),
              six = PlanRound(fixture, 6);

  ProgramRun first = Replay(fixture, KeepArgs(fixture, four, "four.keys"));
  ASSERT_EQ(first.status, 0) << Joined(first.errLines);
  EXPECT_EQ(first.errLines.size(), 0u) << Joined(first.errLines);
  EXPECT_NE(first.out.find("a new best in the quick mode: 4 in "), std::string::npos) << first.out;
  ExpectRecordingOf(fixture, "quick", 4);
  const auto table = Table(fixture);
  EXPECT_EQ(table.at("quick")[1], std::to_string(four.end - (kMenuFirstFrame + 2)));
  EXPECT_EQ(table.at("quick")[3], std::to_string(kMenuFirstFrame + 2));
  const std::string kept = ReadText(DataDir(fixture) + "/bests.txt");

  ProgramRun lower = Replay(fixture, KeepArgs(fixture, two, "two.keys"));
  ASSERT_EQ(lower.status, 0) << Joined(lower.errLines);
  EXPECT_EQ(lower.out, "");
  EXPECT_EQ(ReadText(DataDir(fixture) + "/bests.txt"), kept);
  EXPECT_EQ(Recordings(fixture).size(), 1u);

  ProgramRun higher = Replay(fixture, KeepArgs(fixture, six, "six.keys"));
  ASSERT_EQ(higher.status, 0) << Joined(higher.errLines);
  EXPECT_NE(higher.out.find("a new best in the quick mode: 6 in "), std::string::npos)
      << higher.out;
  EXPECT_NE(higher.out.find("(the last was 4 in "), std::string::npos) << higher.out;
  ExpectRecordingOf(fixture, "quick", 6);
  // The old recording went with its best.
  EXPECT_EQ(Recordings(fixture).size(), 1u);

  // unibite --scores prints the table without a window.
  ProgramRun scores = Exec(fixture.Dir(), {GAMETEST_GAME, "--scores"});
  EXPECT_EQ(scores.status, 0) << Joined(scores.errLines);
  EXPECT_NE(scores.out.find("\nquick "), std::string::npos) << scores.out;
  EXPECT_NE(scores.out.find(" 6 "), std::string::npos) << scores.out;
}

// Two processes end their rounds on the same frame, started together: the
// table keeps the higher score, with the recording of that round, and no
// other recording is left. Repeated, since the two cross at a different
// moment each time.
TEST(BestRounds, TwoProcessesEndingAtOnceKeepTheHigherWithItsOwnRecording) {
  Fixture a(TestName() + "_a");
  Fixture b(TestName() + "_b");
  // Both rounds end on the same wrong item: the one bitten after the
  // fifth good one.
  const Round high = PlanRound(a, 5);
  Round low = high;
  {
    // The low round leaves out its first three good bites.
    std::istringstream lines(high.keys);
    std::string line, kept;
    int zDowns = 0;
    const int64_t menuZ = kMenuFirstFrame + 2;
    while (std::getline(lines, line)) {
      std::istringstream w(line);
      int64_t frame = 0;
      std::string key, how;
      w >> frame >> key >> how;
      const bool bite = key == "z" && frame > menuZ + 1;
      if (bite && how == "down") ++zDowns;
      if (bite && zDowns <= 3) continue;
      kept += line + "\n";
    }
    low.keys = kept;
    low.score = 2;
  }
  const std::string shared = a.Path("shared-data");
  const ExecOptions options{{"XDG_DATA_HOME=" + shared}};
  for (int round = 0; round < 8; ++round) {
    fs::remove_all(shared);
    const auto lowArgs = KeepArgs(a, low, "low.keys");
    const auto highArgs = KeepArgs(b, high, "high.keys");
    std::vector<std::string> lowRun = {GAMETEST_REPLAY_TOOL}, highRun = {GAMETEST_REPLAY_TOOL};
    lowRun.insert(lowRun.end(), lowArgs.begin(), lowArgs.end());
    highRun.insert(highRun.end(), highArgs.begin(), highArgs.end());
    // Who starts first changes from one round to the next.
    const bool lowFirst = round % 2 == 0;
    const int first = Start(lowFirst ? a.Dir() : b.Dir(), lowFirst ? lowRun : highRun, options);
    const int second = Start(lowFirst ? b.Dir() : a.Dir(), lowFirst ? highRun : lowRun, options);
    const ProgramRun one = Collect(lowFirst ? a.Dir() : b.Dir(), first);
    const ProgramRun two = Collect(lowFirst ? b.Dir() : a.Dir(), second);
    ASSERT_EQ(one.status, 0) << Joined(one.errLines);
    ASSERT_EQ(two.status, 0) << Joined(two.errLines);

    std::istringstream text(ReadText(shared + "/unibite/bests.txt"));
    std::string line, key, recording;
    int64_t score = 0, frames = 0, start = 0;
    std::string date;
    while (std::getline(text, line)) {
      if (line.rfind("quick ", 0) == 0)
        std::istringstream(line) >> key >> score >> frames >> date >> start >> recording;
    }
    ASSERT_EQ(score, 5) << "round " << round << ": " << ReadText(shared + "/unibite/bests.txt");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(shared + "/unibite")) {
      const std::string name = entry.path().filename();
      if (name != "bests.txt" && name != "lock") left.insert(name);
    }
    EXPECT_EQ(left, std::set<std::string>{recording}) << "round " << round;
    ReplayOptions replay;
    replay.keys = ReadText(shared + "/unibite/" + recording);
    replay.frames = start + frames;
    const ReplayRun run = Replay(a, replay, "race");
    EXPECT_FIELD(run.trace, start + frames, "score", 5);
  }
}

// A table that is truncated, empty, foreign or of a later version is set
// aside with one line and a new one begun, with the good lines of a
// damaged one; the run goes on and keeps its best.
TEST(BestRounds, BadTablesAreSetAsideWithOneLine) {
  Fixture fixture(TestName());
  const Round three = PlanRound(fixture, 3);
  const std::string good =
      "unibite-bests 1\nslow 7 3000 2025-01-02 200 slow-00000000000000aa.rec\n";
  const struct {
    const char* name;
    std::string text;
    const char* said;
    bool slowKept;
  } cases[] = {
      {"truncated", good + "long 12 40", "is damaged (line 3: ", true},
      {"empty", "", "is empty", false},
      {"foreign", "\x89PNG\r\n\x1a\n", "is not a table of best rounds", false},
      {"later", "unibite-bests 2\nslow 9 1 2 3 4\n", "is of version 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DataDir(fixture));
    fs::create_directories(DataDir(fixture));
    WriteText(DataDir(fixture) + "/bests.txt", c.text);
    WriteText(DataDir(fixture) + "/slow-00000000000000aa.rec", "kept\n");

    // --scores reads without changing anything and says what is wrong.
    ProgramRun scores = Exec(fixture.Dir(), {GAMETEST_GAME, "--scores"});
    EXPECT_EQ(scores.status, 1);
    EXPECT_ONE_LINE(scores, c.said);
    EXPECT_EQ(scores.out.find("slow ") != std::string::npos, c.slowKept) << scores.out;

    ProgramRun run = Replay(fixture, KeepArgs(fixture, three, "three.keys"));
    EXPECT_EQ(run.status, 0);
    EXPECT_ONE_LINE(run, c.said);
    EXPECT_ONE_LINE(run, "it is set aside as \"bests.txt.set-aside-1\"");
    EXPECT_NE(run.out.find("a new best in the quick mode: 3"), std::string::npos) << run.out;
    EXPECT_EQ(ReadText(DataDir(fixture) + "/bests.txt.set-aside-1"), c.text);
    const auto table = Table(fixture);
    EXPECT_EQ(table.count("slow"), c.slowKept ? 1u : 0u);
    EXPECT_EQ(table.count("long"), 0u);
    ExpectRecordingOf(fixture, "quick", 3);
  }
}

// A data folder that cannot be written (read-only, or full: a file size
// limit stands in for a full disk) gives one line; the run goes on to its
// last frame, says no best was kept, ends with status 1 and leaves the
// folder as it was.
TEST(BestRounds, AReadOnlyOrFullFolderGivesOneLineAndTheRunGoesOn) {
  Fixture fixture(TestName());
  const Round three = PlanRound(fixture, 3);
  const std::string old =
      "unibite-bests 1\nquick 1 900 2025-01-02 200 quick-00000000000000aa.rec\n";
  const struct {
    const char* name;
    ExecOptions options;
    bool readOnly;
    const char* said;
  } cases[] = {
      {"read-only", {{}, true, -1}, true, "Permission denied"},
      {"full", {{}, false, 600}, false, "File too large"},
  };
  bool readOnlySkipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readOnly && !NobodyCanRun(fixture.Path("unibite-replay"))) {
      readOnlySkipped = true;
      continue;
    }
    fs::remove_all(fixture.Path("xdg-data"));
    fs::create_directories(DataDir(fixture));
    WriteText(DataDir(fixture) + "/bests.txt", old);
    WriteText(DataDir(fixture) + "/lock", "");
    // The user the read-only case runs as writes its trace in the fixture.
    if (c.readOnly) chmod(DataDir(fixture).c_str(), 0555);
    chmod(fixture.Dir().c_str(), c.readOnly ? 0777 : 0755);
    std::vector<std::string> args = KeepArgs(fixture, three, "three.keys");
    args.insert(args.end(), {"--state", "trace.csv"});
    // The trace alone would pass the size limit.
    if (!c.readOnly) args.resize(args.size() - 2);
    ProgramRun run = Replay(fixture, args, Stdout::File, c.options);
    chmod(DataDir(fixture).c_str(), 0755);
    chmod(fixture.Dir().c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_ONE_LINE(run, "cannot keep the round of the quick mode (3 in ");
    EXPECT_ONE_LINE(run, c.said);
    EXPECT_EQ(run.out.find("best"), std::string::npos) << run.out;
    if (c.readOnly) {
      // Every frame ran after the failure.
      std::istringstream trace(ReadText(fixture.Path("trace.csv")));
      std::string line, last;
      while (std::getline(trace, line)) last = line;
      EXPECT_EQ(last.substr(0, last.find(',')), std::to_string(three.frames));
    }
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(DataDir(fixture))) {
      left.insert(entry.path().filename());
    }
    EXPECT_EQ(left, (std::set<std::string>{"bests.txt", "lock"}));
    EXPECT_EQ(ReadText(DataDir(fixture) + "/bests.txt"), old);
  }
  if (readOnlySkipped) {
    GTEST_SKIP() << "the read-only case runs as the user nobody, who cannot reach " << fixture.Dir()
                 << " (the checkout lies in a folder only root may enter)";
  }
}

}  // namespace
}  // namespace gametest
