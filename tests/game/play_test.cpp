// SPDX-License-Identifier: MIT
// Replays of the play scenes: one bite from press to judgement, the poses
// and the sparkle frame by frame, the empty item, and both fades through to
// the result screens, each with the sound effects of its frames.
//
// Seeds (glibc's rand(), first kinds SpawnItem draws; 11 and 12 are good, 10
// and 13 wrong), found by running the tool and checked again in each test:
//   seed 1:  13 10 ...         the first item is wrong
//   seed 4:  11 13 ...         one good item, then a wrong one
//   seed 6:  11 11 12 11 ...   good items only
//   seed 19: 11 12 12 10 ...   three good items, then a wrong one
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

#include "replay_harness.h"

namespace gametest {
namespace {

// Cell of the 8-cell fixture sheet that the sparkle shows for a value of
// `sparkle`: source x ((24 - sparkle) / 5) * 512, wrapped on the sheet.
int SparkleCell(int64_t sparkle) {
  if (sparkle <= 0) return -1;
  const int64_t sx = ((24 - sparkle) / 5) * 512;
  return static_cast<int>(((sx % kSparkleSheetWidth) + kSparkleSheetWidth) % kSparkleSheetWidth /
                          512);
}

// The play frame of `step` as the trace says it was drawn.
Picture PlayPictureOf(const Trace& t, int64_t step, int pose) {
  return PlayPicture(pose, SparkleCell(t.At(step, "sparkle")), t.At(step, "itemKind"),
                     t.At(step, "itemX"), t.At(step, "itemY"), t.At(step, "coverX"),
                     t.At(step, "coverY"));
}

// Item position after its flight update for frames P to P+36 of a bite on a waiting
// good item; the same for both tempos.
struct FlightRow {
  int offset, bite, x, y;
};
constexpr FlightRow kFlight[] = {
    {0, 2, 470, 280},   {1, 3, 470, 280},   {21, 23, 470, 280}, {22, 24, 443, 229},
    {23, 25, 416, 185}, {24, 26, 389, 152}, {25, 27, 362, 126}, {26, 28, 335, 103},
    {27, 29, 308, 87},  {28, 30, 281, 82},  {29, 31, 254, 84},  {30, 32, 227, 89},
    {31, 33, 200, 101}, {32, 34, 173, 124}, {33, 35, 146, 154}, {34, 36, 119, 187},
    {35, 37, 92, 227},  {36, 38, 973, 278},
};

// The bite of the worked timeline: mode (menu row), press one frame after
// the first serving, good items only (seed 6).
struct BiteRun {
  ReplayRun run;
  int64_t round = 0;  // step with `frame` 0 on entry
  int64_t press = 0;  // P
};

BiteRun RunBite(const Fixture& fixture, int mode, int64_t cycle, std::vector<int64_t> shotOffsets,
                int64_t extraPressOffset = -1) {
  BiteRun b;
  Keys keys;
  b.round = QuickStartRound(keys, mode);
  b.press = b.round + cycle + 1;
  keys.Press("z", b.press);
  if (extraPressOffset >= 0) keys.Press("z", b.press + extraPressOffset);
  ReplayOptions o;
  o.keys = keys.Text();
  o.seed = 6;
  o.frames = b.press + 120;
  for (int64_t off : shotOffsets) o.shots.push_back(b.press + off);
  b.run =
      Replay(fixture, o, "mode" + std::to_string(mode) + "-" + std::to_string(extraPressOffset));
  EXPECT_EQ(b.run.status, 0) << b.run.stderrText;
  const Trace& t = b.run.trace;
  // The first item is served on the frame `frame` reaches the cycle, under
  // the raised cloche.
  const int64_t served = b.round + cycle;
  EXPECT_FIELD(t, served - 1, "itemKind", 0);
  EXPECT_FIELD(t, served, "itemKind", 11);
  EXPECT_FIELD(t, served, "itemX", 470);
  EXPECT_FIELD(t, served, "itemY", 280);
  EXPECT_FIELD(t, served, "coverY", mode == 0 ? -30 : -60);
  EXPECT_FIELD(t, served - 1, "coverY", 200);
  // The menu ticks for each row the band moves and chimes for the choice.
  std::vector<Sound> menu;
  for (int row = 0; row < mode; ++row) menu.push_back({kMenuFirstFrame + 2 * row, "move"});
  menu.push_back({b.round - 1, "choose"});
  EXPECT_EQ(b.run.SoundsIn(1, b.round - 1), menu);
  return b;
}

void ExpectFlight(const BiteRun& b) {
  const Trace& t = b.run.trace;
  EXPECT_FIELD(t, b.press - 1, "bite", 0);
  for (const FlightRow& row : kFlight) {
    const int64_t step = b.press + row.offset;
    SCOPED_TRACE("P+" + std::to_string(row.offset));
    EXPECT_FIELD(t, step, "bite", row.bite);
    EXPECT_FIELD(t, step, "itemX", row.x);
    EXPECT_FIELD(t, step, "itemY", row.y);
    EXPECT_FIELD(t, step, "score", row.offset < 36 ? 0 : 1);
  }
  EXPECT_FIELD(t, b.press + 36, "sparkle", 40);
  EXPECT_FIELD(t, b.press + 36, "ateLast", 1);
  EXPECT_FIELD(t, b.press + 36, "itemKind", 11);
}

TEST(BiteTimeline, SlowTempoJudgesAGoodItemAgainAtP70) {
  Fixture fixture(TestName());
  BiteRun b = RunBite(fixture, 0, 180, {});
  ExpectFlight(b);
  const Trace& t = b.run.trace;
  const int64_t p = b.press;
  EXPECT_FIELD(t, p + 69, "score", 1);
  EXPECT_FIELD(t, p + 69, "itemX", 1000 - 27 * 34);
  // Judged a second time at x 82, parked and moved in the same step.
  EXPECT_FIELD(t, p + 70, "bite", 72);
  EXPECT_FIELD(t, p + 70, "score", 2);
  EXPECT_FIELD(t, p + 70, "sparkle", 40);
  EXPECT_FIELD(t, p + 70, "itemX", 973);
  EXPECT_FIELD(t, p + 88, "bite", 90);
  EXPECT_FIELD(t, p + 89, "bite", 0);
  EXPECT_FIELD(t, p + 89, "itemX", 487);
  EXPECT_FIELD(t, p + 100, "itemX", 487);
  EXPECT_FIELD(t, p + 100, "score", 2);
  EXPECT_GT(t.At(p + 89, "itemY"), 480);
  // The bite sounds as it starts, each judgement as it is made.
  EXPECT_EQ(b.run.SoundsIn(b.round, p + 119),
            (std::vector<Sound>{{p, "bite"}, {p + 36, "good"}, {p + 70, "good"}}));
}

TEST(BiteTimeline, SlowTempoPressLateInABiteStartsABiteAgain) {
  Fixture fixture(TestName());
  // P+75 begins with bite 76: above holdMax, so the press restarts the bite.
  BiteRun b = RunBite(fixture, 0, 180, {}, 75);
  const int64_t p = b.press;
  EXPECT_FIELD(b.run.trace, p + 75, "bite", 2);
  EXPECT_EQ(
      b.run.SoundsIn(b.round, p + 100),
      (std::vector<Sound>{{p, "bite"}, {p + 36, "good"}, {p + 70, "good"}, {p + 75, "bite"}}));
}

TEST(BiteTimeline, QuickTempoEndsAtP59AndTakesANewPressFromP60) {
  Fixture fixture(TestName());
  // A press on P+59 is lost (the bite is still at 60 = holdMax on entry)...
  BiteRun late = RunBite(fixture, 1, 90, {}, 59);
  ExpectFlight(late);
  const Trace& t = late.run.trace;
  const int64_t p = late.press;
  EXPECT_FIELD(t, p + 58, "bite", 60);
  EXPECT_FIELD(t, p + 59, "bite", 0);
  EXPECT_FIELD(t, p + 60, "bite", 0);
  EXPECT_FIELD(t, p + 59, "itemX", 379);
  EXPECT_GT(t.At(p + 59, "itemY"), 3000);
  // ...and there is no second judgement with the quick tempo.
  EXPECT_FIELD(t, p + 88, "score", 1);
  EXPECT_FIELD(t, p + 88, "itemX", 379);
  // The lost press makes no sound.
  EXPECT_EQ(late.run.SoundsIn(late.round, p + 119),
            (std::vector<Sound>{{p, "bite"}, {p + 36, "good"}}));

  // ...while one on P+60 starts a new bite.
  BiteRun next = RunBite(fixture, 1, 90, {}, 60);
  EXPECT_FIELD(next.run.trace, next.press + 59, "bite", 0);
  EXPECT_FIELD(next.run.trace, next.press + 60, "bite", 2);
  EXPECT_EQ(next.run.SoundsIn(next.round, next.press + 88),
            (std::vector<Sound>{
                {next.press, "bite"}, {next.press + 36, "good"}, {next.press + 60, "bite"}}));
}

// The pose drawn on each frame of a bite, from the tables of poses per frame
// (the pose lags the bite counter by one frame), and the sparkle's cell on
// each of its 40 frames; the whole frame is compared.
struct PoseSpan {
  int from, to, pose;
};

void ExpectBiteFrames(const BiteRun& b, const std::vector<PoseSpan>& poses, int lastOffset,
                      const std::vector<int>& sparkleCells, int sparkleEnd) {
  const Trace& t = b.run.trace;
  for (int off = 0; off <= lastOffset; ++off) {
    int pose = -1;
    for (const PoseSpan& span : poses) {
      if (off >= span.from && off <= span.to) pose = span.pose;
    }
    ASSERT_GE(pose, 0) << "no pose for P+" << off;
    // Sparkle frames 1..40 begin at the judgement, P+36.
    const int effectFrame = off - 36 + 1;
    int cell = -1;
    if (effectFrame >= 1 && effectFrame <= static_cast<int>(sparkleCells.size())) {
      cell = sparkleCells[static_cast<size_t>(effectFrame - 1)];
    }
    if (off >= 36 && off < sparkleEnd) {
      ASSERT_GE(cell, 0) << "P+" << off;
    }
    const int64_t step = b.press + off;
    const Picture expected =
        PlayPicture(pose, cell, t.At(step, "itemKind"), t.At(step, "itemX"), t.At(step, "itemY"),
                    t.At(step, "coverX"), t.At(step, "coverY"));
    const std::string diff =
        ComparePicture(b.run.Shot(step), expected, b.run.dir, "P+" + std::to_string(off));
    EXPECT_EQ(diff, "") << "frame P+" << off << " (step " << step << "), pose " << pose
                        << ", sparkle cell " << cell;
  }
}

// Cells of the 4096-wide fixture sheet for the 40 sparkle frames: source x
// -1536 (cell 5) twice, -1024 (6) and -512 (7) five times, 0 nine times,
// then 512, 1024, 1536 five times each and 2048 four times.
std::vector<int> SparkleCells() {
  std::vector<int> cells;
  const std::pair<int, int> runs[] = {{5, 2}, {6, 5}, {7, 5}, {0, 9},
                                      {1, 5}, {2, 5}, {3, 5}, {4, 4}};
  for (auto [cell, n] : runs) cells.insert(cells.end(), static_cast<size_t>(n), cell);
  return cells;
}

std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> r;
  for (int64_t i = from; i <= to; ++i) r.push_back(i);
  return r;
}

TEST(PlayDrawing, QuickTablePosesAndTheSparkleCells) {
  Fixture fixture(TestName());
  BiteRun b = RunBite(fixture, 1, 90, Range(0, 76));
  // ateLast is 0 until the judgement at P+36 is drawn, so P+32..P+36 show 5.
  ExpectBiteFrames(b,
                   {{0, 0, 0},
                    {1, 6, 1},
                    {7, 10, 2},
                    {11, 14, 3},
                    {15, 31, 4},
                    {32, 36, 5},
                    {37, 59, 6},
                    {60, 76, 0}},
                   76, SparkleCells(), 76);
}

TEST(PlayDrawing, SlowTablePosesAndTheSparkleRestartedBySecondJudgement) {
  Fixture fixture(TestName());
  BiteRun b = RunBite(fixture, 0, 180, Range(0, 90));
  // The second judgement at P+70 (effect frame 35) starts the sparkle again.
  std::vector<int> cells = SparkleCells();
  cells.resize(34);
  const std::vector<int> again = SparkleCells();
  cells.insert(cells.end(), again.begin(), again.end());
  ExpectBiteFrames(
      b, {{0, 0, 0}, {1, 14, 1}, {15, 21, 2}, {22, 31, 3}, {32, 64, 4}, {65, 89, 6}, {90, 90, 0}},
      90, cells, 91);
  EXPECT_FIELD(b.run.trace, b.press + 109, "sparkle", 1);

  // The score shows the new value in the frame of each judgement: the
  // score's box changes from the frame before (same pose, same background)
  // while the counter word's box stays as it was.
  // No font file is in the fixture: the fallback face draws the text.
  for (int off : {36, 70}) {
    const canvas::Image before = b.run.Shot(b.press + off - 1), now = b.run.Shot(b.press + off);
    ASSERT_EQ(before.width, 640);
    ASSERT_EQ(now.width, 640);
    bool scoreChanged = false, wordChanged = false;
    for (int y = 16; y < 96; ++y) {
      for (int x = 0; x < 190; ++x) {
        const size_t at = static_cast<size_t>(y * 640 + x);
        const bool differs = before.pixels[at] != now.pixels[at];
        if (x < 90) scoreChanged |= differs;
        if (x >= 90) wordChanged |= differs;
      }
    }
    EXPECT_TRUE(scoreChanged) << "the score at (16, 16) did not change on P+" << off;
    EXPECT_FALSE(wordChanged) << "the counter word at (90, 16) changed on P+" << off;
    const Picture plain = PlayPicture(off == 36 ? 4 : 6, -1, 0, 1000, 1000, 350, -30);
    EXPECT_TRUE(HasInk(now, plain, 90, 16, 60, 50)) << "no counter word on P+" << off;
  }
}

// A bite before the first serving carries the empty item (kind 0) from
// (1000, 1000) and it is judged wrong at bite 58, unless the first serving
// replaces it first.
struct EmptyItemCase {
  int mode;
  // Round frame of the press; 1 is the first fresh press after the Z that
  // chose the mode.
  int64_t pressFrame;
  bool judged;
};

class EmptyItem : public ::testing::TestWithParam<EmptyItemCase> {};

TEST_P(EmptyItem, IsJudgedWrongUnlessServingComesFirst) {
  const EmptyItemCase c = GetParam();
  Fixture fixture(TestName());
  Keys keys;
  const int64_t round = QuickStartRound(keys, c.mode);
  const int64_t p = round + c.pressFrame;
  keys.Press("z", p);
  ReplayOptions o;
  o.keys = keys.Text();
  o.seed = 6;
  o.frames = p + 60;
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;
  EXPECT_FIELD(t, p, "bite", 2);
  for (int64_t step = p; step < p + 56; ++step) {
    if (t.At(step, "itemKind") != 0) break;
    EXPECT_GE(t.At(step, "itemY"), 800) << "step " << step;
  }
  EXPECT_FIELD(t, p + 55, "itemX", 82);
  EXPECT_FIELD(t, p + 56, "bite", c.judged ? 0 : 58);
  EXPECT_FIELD(t, p + 56, "gameOverFade", c.judged ? 118 : 0);
  EXPECT_FIELD(t, p + 56, "score", 0);
  EXPECT_FIELD(t, p + 56, "itemKind", c.judged ? 0 : 11);
}

INSTANTIATE_TEST_SUITE_P(FirstCycle, EmptyItem,
                         ::testing::Values(EmptyItemCase{0, 1, true}, EmptyItemCase{0, 123, true},
                                           EmptyItemCase{0, 124, false}, EmptyItemCase{1, 33, true},
                                           EmptyItemCase{2, 34, false}),
                         [](const ::testing::TestParamInfo<EmptyItemCase>& test) {
                           return "Mode" + std::to_string(test.param.mode + 1) + "PressOnFrame" +
                                  std::to_string(test.param.pressFrame);
                         });

// The pose of the slow table for a bite counter and ateLast.
int SlowPose(int64_t bite, int64_t ateLast) {
  if (bite == 0) return 0;
  if (bite <= 15) return 1;
  if (bite <= 22) return 2;
  if (bite <= 32) return 3;
  if (bite <= 65) return 4;
  return ateLast != 0 ? 6 : 5;
}

uint32_t Black(int alpha) { return uint32_t(alpha) << 24; }

// A good item, then a wrong one (seed 4) in PlayMode1: the game-over fade
// with its 60 overlay alphas, then the game-over screen's thresholds, and the
// menu reopening on the row left marked when the round was chosen.
TEST(Fades, GameOverFadeAndScreen) {
  Fixture fixture(TestName());
  Keys keys;
  QuickOpening(keys);
  // Z and Down together: the marked row 0 is chosen, then the marker moves.
  keys.Press("z", kMenuFirstFrame).Press("down", kMenuFirstFrame);
  const int64_t round = kMenuFirstFrame + 1;
  const int64_t firstPress = round + 181, secondPress = round + 361;
  keys.Press("z", firstPress).Press("z", secondPress);
  const int64_t judged = secondPress + 36;  // first frame of the fade
  const int64_t screen = judged + 60;       // first frame of the game-over screen
  // A press in the fade, held into the screen: its bite is dropped at once
  // and the screen does not take it.
  keys.Press("z", judged + 40, 40);
  const int64_t leave = screen + 162;
  keys.Press("z", leave);
  keys.Press("escape", leave + 5);

  ReplayOptions o;
  o.keys = keys.Text();
  o.seed = 4;
  o.frames = leave + 100;
  o.shots = Range(judged, screen);
  for (int64_t n : {89, 90, 160, 161}) o.shots.push_back(screen - 1 + n);
  o.shots.push_back(leave);
  o.shots.push_back(leave + 1);
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;

  EXPECT_FIELD(t, round + 180, "itemKind", 11);
  EXPECT_FIELD(t, round + 360, "itemKind", 13);
  EXPECT_FIELD(t, firstPress + 70, "score", 2);
  EXPECT_FIELD(t, judged - 1, "gameOverFade", 0);
  for (int k = 1; k <= 60; ++k) {
    const int64_t step = judged + k - 1;
    SCOPED_TRACE("game-over fade frame " + std::to_string(k));
    EXPECT_FIELD(t, step, "gameOverFade", 120 - 2 * k);
    EXPECT_FIELD(t, step, "scene", k < 60 ? PlayMode1 : GameOver);
    EXPECT_FIELD(t, step, "frame", 1);
    EXPECT_FIELD(t, step, "score", 2);
    EXPECT_FIELD(t, step, "bite", 0);
    EXPECT_FIELD(t, step, "itemX", 1000);
    EXPECT_FIELD(t, step, "itemKind", 0);
    // The first frame still shows the pose chosen before the judgement.
    Picture expected = PlayPictureOf(t, step, k == 1 ? SlowPose(38 - 1, 0) : 0);
    expected.Full(Black(k));
    EXPECT_EQ(ComparePicture(run.Shot(step), expected, run.dir, "fade-" + std::to_string(k)), "");
  }
  // The game-over screen: `frame` 1 on entry, the final score kept.
  for (int64_t n : {1, 89, 90, 160, 161, 163}) {
    const int64_t step = screen - 1 + n;
    SCOPED_TRACE("game-over screen frame " + std::to_string(n));
    EXPECT_FIELD(t, step, "scene", n < 163 ? GameOver : ModeSelect);
    EXPECT_FIELD(t, step, "frame", n < 163 ? n + 1 : 0);
    EXPECT_FIELD(t, step, "score", n < 163 ? 2 : 0);
    if (n == 163) continue;
    Picture expected(0xFF000000);
    expected.Full(SlotColour(24));
    if (n >= 161) expected.Full(SlotColour(25));
    const canvas::Image shot = run.Shot(step);
    if (n >= 90) {
      const int* box = kGameOverScoreBox;
      EXPECT_TRUE(HasInk(shot, expected, box[0], box[1], box[2], box[3]))
          << "the score is drawn from frame 90 on";
      expected.Ignore(box[0], box[1], box[2], box[3]);
    }
    EXPECT_EQ(ComparePicture(shot, expected, run.dir, "screen-" + std::to_string(n)), "");
  }
  // The held press never left the screen; the fresh one did.
  EXPECT_EQ(FirstStep(t, "scene", ModeSelect, screen), leave);
  // Every sound of the run: the choice with the move that came with it, two
  // bites with the good piece's two judgements and the wrong one, and the
  // score as it appears. The press during the fade starts a bite that the
  // same frame drops again, and makes no sound; leaving a screen makes none.
  EXPECT_EQ(run.sounds, (std::vector<Sound>{{kMenuFirstFrame, "choose"},
                                            {kMenuFirstFrame, "move"},
                                            {firstPress, "bite"},
                                            {firstPress + 36, "good"},
                                            {firstPress + 70, "good"},
                                            {secondPress, "bite"},
                                            {judged, "wrong"},
                                            {screen - 1 + 90, "score"}}));
  EXPECT_FIELD(t, leave + 1, "menuCursor", 1);
  Picture menu(0xFF000000);
  menu.Full(SlotColour(23)).Rect(0, 120, 640, 120, 0x88FFFFFF);
  EXPECT_EQ(ComparePicture(run.Shot(leave + 1), menu, run.dir, "menu"), "");
  // Escape ends the program on the frame it goes down.
  EXPECT_EQ(t.Steps(), leave + 5);
  EXPECT_FIELD(t, leave + 5, "result", -1);
  EXPECT_FIELD(t, leave + 4, "result", 0);
}

// Ten points in PlayMode1 (seed 19: three good items, then a wrong one). The
// third item, bitten at cycle position 105, is judged at positions 141 and
// 175 and reaches the target; the bite carries the wrong fourth item, which
// is judged in the 20th frame of the clear fade. The clear still wins, and
// the leftover game-over fade is dropped with the round, so the next round
// plays on by itself.
TEST(Fades, ClearFadeWithAWrongItemJudgedDuringIt) {
  Fixture fixture(TestName());
  Keys keys;
  const int64_t round = QuickStartRound(keys, 0);
  // Two bites on each of the first two items (4 points each), one late bite
  // on the third.
  for (int64_t f : {181, 271, 361, 451, 540 + 105}) keys.Press("z", round + f);
  const int64_t reached = round + 540 + 175;  // first frame of the clear fade
  const int64_t clearScreen = reached + 30;
  const int64_t leave = clearScreen + 4;
  keys.Press("z", leave).Press("z", leave + 2);
  const int64_t nextRound = leave + 3;

  ReplayOptions o;
  o.keys = keys.Text();
  o.seed = 19;
  o.frames = nextRound + 300;
  o.shots = Range(reached, clearScreen);
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;

  EXPECT_FIELD(t, round + 540, "itemKind", 12);
  EXPECT_FIELD(t, round + 720, "itemKind", 10);
  EXPECT_FIELD(t, reached - 1, "score", 9);
  EXPECT_FIELD(t, reached - 1, "clearFade", 0);
  const int wrongFrame = 20;  // of the clear fade
  for (int k = 1; k <= 30; ++k) {
    const int64_t step = reached + k - 1;
    SCOPED_TRACE("clear fade frame " + std::to_string(k));
    EXPECT_FIELD(t, step, "clearFade", 30 - k);
    EXPECT_FIELD(t, step, "scene", k < 30 ? PlayMode1 : Clear);
    EXPECT_FIELD(t, step, "score", k < 30 ? 10 : 0);
    const int goFrame = k - wrongFrame + 1;  // frame of the game-over fade
    EXPECT_FIELD(t, step, "gameOverFade", goFrame >= 1 && k < 30 ? 120 - 2 * goFrame : 0);
    const int clearAlpha = 60 - (30 - k) / 2;
    if (k < 30) {
      Picture expected =
          PlayPictureOf(t, step, SlowPose(t.At(step - 1, "bite"), t.At(step - 1, "ateLast")));
      expected.Full(Black(clearAlpha));
      if (goFrame >= 1) expected.Full(Black(goFrame));
      EXPECT_EQ(ComparePicture(run.Shot(step), expected, run.dir, "clear-" + std::to_string(k)),
                "");
    } else {
      // The round is reset after the last frame was drawn: it shows the
      // state of the frame before, under the last clear overlay alone.
      Picture expected = PlayPictureOf(t, step - 1, 0);
      expected.Full(Black(60));
      EXPECT_EQ(ComparePicture(run.Shot(step), expected, run.dir, "clear-30"), "");
      EXPECT_FIELD(t, step, "frame", 0);
      EXPECT_FIELD(t, step, "itemX", 1000);
      // It still shows the score: the reset comes after the drawing.
      EXPECT_TRUE(HasInk(run.Shot(step), expected, 16, 16, 70, 80)) << "no score on the last frame";
    }
  }
  Picture clear(0xFF000000);
  clear.Full(SlotColour(21));
  EXPECT_EQ(ComparePicture(run.Shot(clearScreen), clear, run.dir, "clear-screen"), "");
  EXPECT_FIELD(t, leave, "scene", ModeSelect);
  EXPECT_FIELD(t, leave + 2, "scene", PlayMode1);
  // Every sound of the run: each item bitten twice scores twice per bite,
  // the tenth piece sounds with the fanfare as the clear fade starts, and
  // the wrong piece in the fade sounds too. Leaving the clear screen is
  // silent; the next round's choice is not.
  std::vector<Sound> sounds = {{round - 1, "choose"}};
  for (int64_t f : {181, 271, 361, 451, 645}) {
    sounds.push_back({round + f, "bite"});
    sounds.push_back({round + f + (f == 271 || f == 451 ? 37 : 36), "good"});
    sounds.push_back({round + f + (f == 271 || f == 451 ? 71 : 70), "good"});
  }
  sounds.push_back({reached, "clear"});
  sounds.push_back({reached + wrongFrame - 1, "wrong"});
  sounds.push_back({leave + 2, "choose"});
  EXPECT_EQ(run.sounds, sounds);
  EXPECT_EQ(t.Steps(), nextRound + 300);
  for (int64_t step = nextRound; step <= t.Steps(); ++step) {
    ASSERT_EQ(t.At(step, "scene"), PlayMode1) << "step " << step;
    ASSERT_EQ(t.At(step, "gameOverFade"), 0) << "step " << step;
  }
}

// ---- The score and its counter word ----------------------------------------

// A round planned from the pieces a seed serves (they depend on the round's
// frames alone, not on the bites): Z a few frames after each serving of a
// good piece until `good` are bitten, then on the first wrong one.
struct PlannedRound {
  ReplayRun run;
  std::vector<int64_t> presses;  // the last one bites the wrong piece
  int64_t screen = 0;            // first step of the game-over screen
};

PlannedRound PlayPlanned(const Fixture& fixture, int mode, int64_t seed, int good,
                         const std::vector<int64_t>& shotsOnScreen,
                         const std::vector<int>& shotsAtScore) {
  const int64_t cycle = mode == 0 ? 180 : 90;
  PlannedRound planned;
  Keys keys;
  const int64_t round = QuickStartRound(keys, mode);
  ReplayOptions o;
  o.keys = keys.Text();
  o.seed = seed;
  o.frames = round + cycle * (4 * good + 20);
  const ReplayRun served = Replay(fixture, o, "served" + std::to_string(mode));
  EXPECT_EQ(served.status, 0) << served.stderrText;
  const Trace& s = served.trace;
  int bitten = 0;
  for (int64_t step = round; step <= s.Steps() && planned.presses.size() <= size_t(good); ++step) {
    if (s.At(step, "frame") % cycle != 1 || s.At(step, "frame") < cycle) continue;
    const int64_t kind = s.At(step, "itemKind");
    const bool isGood = kind == 11 || kind == 12;
    if (bitten < good && isGood) {
      ++bitten;
      planned.presses.push_back(step + 5);
    } else if (bitten == good && !isGood) {
      planned.presses.push_back(step + 5);
    }
  }
  EXPECT_EQ(planned.presses.size(), size_t(good) + 1) << "seed " << seed << " serves too few";
  if (planned.presses.size() != size_t(good) + 1) return planned;
  for (int64_t p : planned.presses) keys.Press("z", p);
  // Judged 36 frames after the press, then 60 frames of fade.
  planned.screen = planned.presses.back() + 36 + 60;
  o.keys = keys.Text();
  o.frames = planned.screen + 100;
  // A play frame with the score after k good bites: the frame before the
  // next press, when Uniko is idle again.
  for (int k : shotsAtScore) o.shots.push_back(planned.presses[size_t(k)] - 1);
  for (int64_t n : shotsOnScreen) o.shots.push_back(planned.screen - 1 + n);
  planned.run = Replay(fixture, o, "round" + std::to_string(mode));
  EXPECT_EQ(planned.run.status, 0) << planned.run.stderrText;
  const Trace& t = planned.run.trace;
  for (int k : shotsAtScore) {
    const int64_t step = planned.presses[size_t(k)] - 1;
    EXPECT_FIELD(t, step, "score", k);
    EXPECT_FIELD(t, step, "bite", 0);
    EXPECT_FIELD(t, step - 1, "bite", 0);  // the pose drawn is the idle one
  }
  EXPECT_FIELD(t, planned.screen, "scene", GameOver);
  EXPECT_FIELD(t, planned.screen, "score", good);
  return planned;
}

struct Box {
  int x0 = 640, y0 = 480, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  void Add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + 1);
    y1 = std::max(y1, y + 1);
  }
  bool Empty() const { return x0 >= x1; }
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << ", " << b.x1 << ") x [" << b.y0 << ", " << b.y1 << ")";
}

size_t At(int x, int y) { return static_cast<size_t>(y * 640 + x); }

uint32_t Pixel(const canvas::Image& image, int x, int y) { return image.pixels[At(x, y)]; }

// The counter word in the game-over picture: what is not white inside the
// score's white frame, apart from the frame's own outline (which reaches the
// edges of the part of the frame searched).
Box PictureCounterWord(const canvas::Image& picture) {
  constexpr int kX0 = 357, kY0 = 76, kX1 = 442, kY1 = 176;  // right of the score's place
  auto inked = [&](int x, int y) { return (Pixel(picture, x, y) & 0xFFFFFF) != 0xFFFFFF; };
  std::vector<bool> outline(640 * 480, false);
  std::vector<std::pair<int, int>> todo;
  for (int x = kX0; x < kX1; ++x) todo.insert(todo.end(), {{x, kY0}, {x, kY1 - 1}});
  for (int y = kY0; y < kY1; ++y) todo.insert(todo.end(), {{kX0, y}, {kX1 - 1, y}});
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x < kX0 || x >= kX1 || y < kY0 || y >= kY1 || outline[At(x, y)] || !inked(x, y)) {
      continue;
    }
    outline[At(x, y)] = true;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) todo.push_back({x + dx, y + dy});
    }
  }
  Box word;
  for (int y = kY0; y < kY1; ++y) {
    for (int x = kX0; x < kX1; ++x) {
      if (inked(x, y) && !outline[At(x, y)]) word.Add(x, y);
    }
  }
  return word;
}

// Scores of one, two and three digits on the play screen and on the
// game-over screen: no ink of the digits lies in the counter word's box.
//
// On the play screen the counter word as a one-digit score leaves it, at its
// place and clear of the number, is found again whole and untouched in every
// frame, at its place or right of it, with the number beside it. On the
// game-over screen (with the game's own picture, which letters the counter
// word) the score's ink stays out of the picture's counter word.
TEST(Score, DigitsNeverReachTheCounterWord) {
  Fixture fixture(TestName());
  std::filesystem::copy_file(std::string(GAMETEST_ART_DIR) + "/game_over.png",
                             fixture.Path("r/game_over.png"),
                             std::filesystem::copy_options::overwrite_existing);
  // 108 good bites in the long mode, then a wrong one; 12 and 3 in the quick.
  const std::vector<int> scores = {1, 4, 8, 10, 11, 47, 99, 100, 104, 108};
  std::vector<PlannedRound> rounds;
  rounds.push_back(PlayPlanned(fixture, 2, 6, 108, {89, 100}, scores));
  rounds.push_back(PlayPlanned(fixture, 1, 6, 12, {89, 100}, {}));
  rounds.push_back(PlayPlanned(fixture, 1, 4, 3, {89, 100}, {}));
  for (const PlannedRound& r : rounds) ASSERT_FALSE(r.run.shots.empty());

  const PlannedRound& r = rounds[0];
  const Trace& t = r.run.trace;
  const int* box = kPlayTextBox;
  // The counter word alone: the ink right of x 70 in the frame of score 1.
  const int64_t first = r.presses[1] - 1;
  const canvas::Image one = r.run.Shot(first);
  ASSERT_EQ(one.width, 640);
  const Picture oneBack = PlayPictureOf(t, first, 0);
  Box word;
  for (int y = box[1]; y < box[1] + box[3]; ++y) {
    for (int x = 70; x < box[0] + box[2]; ++x) {
      if (Pixel(one, x, y) != oneBack.At(x, y)) word.Add(x, y);
    }
  }
  ASSERT_FALSE(word.Empty());
  EXPECT_GE(word.x0, 90) << "the counter word left its place: " << word;
  for (int score : scores) {
    SCOPED_TRACE("play screen, score " + std::to_string(score));
    const int64_t step = r.presses[size_t(score)] - 1;
    const canvas::Image shot = r.run.Shot(step);
    ASSERT_EQ(shot.width, 640);
    const Picture back = PlayPictureOf(t, step, 0);
    // Everything outside the score's box is as the play frame has it.
    EXPECT_EQ(ComparePicture(shot, back, r.run.dir, "score-" + std::to_string(score)), "");
    int found = -1;
    for (int dx = 0; found < 0 && word.x1 + dx <= box[0] + box[2]; ++dx) {
      bool same = true;
      for (int y = word.y0; same && y < word.y1; ++y) {
        for (int x = word.x0; same && x < word.x1; ++x) {
          same = Pixel(shot, x + dx, y) == Pixel(one, x, y);
        }
      }
      if (same) found = dx;
    }
    ASSERT_GE(found, 0) << "no whole counter word in the frame: digits lie in its box";
    if (score < 10) {
      EXPECT_EQ(found, 0) << "a one-digit score moved the counter word";
    }
    // The number is drawn from x 16, all of it left of the counter word.
    Box digits;
    for (int y = box[1]; y < box[1] + box[3]; ++y) {
      for (int x = box[0]; x < word.x0 + found; ++x) {
        if (Pixel(shot, x, y) != back.At(x, y)) digits.Add(x, y);
      }
    }
    EXPECT_FALSE(digits.Empty());
    EXPECT_GE(digits.x0, 16);
  }

  for (const PlannedRound& over : rounds) {
    const int64_t score = over.run.trace.At(over.screen, "score");
    SCOPED_TRACE("game-over screen, score " + std::to_string(score));
    const canvas::Image bare = over.run.Shot(over.screen - 1 + 89);  // before the score shows
    const canvas::Image shot = over.run.Shot(over.screen - 1 + 100);
    ASSERT_EQ(bare.width, 640);
    ASSERT_EQ(shot.width, 640);
    const Box kan = PictureCounterWord(bare);
    ASSERT_FALSE(kan.Empty());
    EXPECT_GT(kan.x1 - kan.x0, 40) << kan;  // the whole character, no stray pixel
    EXPECT_GT(kan.y1 - kan.y0, 40) << kan;
    Box digits;
    int inside = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (Pixel(shot, x, y) == Pixel(bare, x, y)) continue;
        digits.Add(x, y);
        inside += kan.Holds(x, y);
      }
    }
    EXPECT_FALSE(digits.Empty()) << "no score drawn";
    EXPECT_EQ(inside, 0) << "digits " << digits << " reach into the counter word " << kan;
  }
}

}  // namespace
}  // namespace gametest
