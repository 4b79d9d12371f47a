// SPDX-License-Identifier: MIT
// Unit tests of single routines of the play scenes, driving the game state
// directly where a replay would need long key scripts to reach the case.
#include <gtest/gtest.h>

#include <climits>

#include "game/scenes.h"
#include "game/state.h"
#include "platform/services.h"

namespace {

// Every field set to a value of its own, so that a test sees what a routine
// changed.
void FillState() {
  // The state is written as one run of kGameStateFieldCount int32_t values, so it must consist of
  // 32-bit fields without gaps. Field i gets 5000 + i: no two fields agree, and none holds 0 or
  // 1000, the values ResetRound is expected to leave.
  int32_t* fields = reinterpret_cast<int32_t*>(&gameState);
  for (int i = 0; i < kGameStateFieldCount; ++i) fields[i] = 5000 + i;
}

// SetStartValues comes first so that it cannot overwrite the scene chosen here. Tests set their
// own fields after this call, for the same reason.
void StartRound(int32_t scene) {
  SetStartValues();
  gameState.scene = scene;
}

// Makes this frame's count of Z 1 (fresh) or 0.
void SetZ(bool fresh) {
  // The key state outlives a test case, so samples with Z up come first; without them a Z left
  // down by the case before would count as held, not as a fresh press.
  platform::KeySample up;
  platform::Keys().Update(up);
  platform::Keys().Update(up);
  if (fresh) {
    platform::KeySample down;
    down.down[kKeyZ] = true;
    platform::Keys().Update(down);
  }
}

TEST(ResetRound, ClearsTheRoundFieldsOnly) {
  FillState();
  // Copied after the fill, so a field that must survive is compared with its own 5000 + i value.
  const GameState before = gameState;
  ResetRound();
  EXPECT_EQ(gameState.score, 0);
  EXPECT_EQ(gameState.ateLast, 0);
  EXPECT_EQ(gameState.bite, 0);
  EXPECT_EQ(gameState.sparkle, 0);
  EXPECT_EQ(gameState.itemKind, 0);
  EXPECT_EQ(gameState.frame, 0);
  EXPECT_EQ(gameState.itemX, 1000);
  EXPECT_EQ(gameState.itemY, 1000);
  EXPECT_EQ(gameState.scene, before.scene);
  EXPECT_EQ(gameState.coverX, before.coverX);
  EXPECT_EQ(gameState.coverY, before.coverY);
  EXPECT_EQ(gameState.openingFade, before.openingFade);
  EXPECT_EQ(gameState.openingImage, before.openingImage);
  EXPECT_EQ(gameState.openingLeaving, before.openingLeaving);
  EXPECT_EQ(gameState.menuCursor, before.menuCursor);
  EXPECT_EQ(gameState.gameOverFade, before.gameOverFade);
  EXPECT_EQ(gameState.clearFade, before.clearFade);
  EXPECT_EQ(gameState.quitRequested, before.quitRequested);
}

// The pose tables: bite ranges and their pose, 7 standing for "5, or 6 when
// ateLast is nonzero".
struct PoseRange {
  // Both ends of a range are inclusive. PlayMode1 uses slow; PlayMode2 and PlayMode3 share quick.
  int32_t from, to, slow, quick;
};
// The ranges join without a gap from bite 0 to 90. Bite 33, for example, gives pose 4 in PlayMode1
// but 7, hence 5 or 6, in the other two modes.
constexpr PoseRange kPoses[] = {
    {0, 0, 0, 0},   {1, 7, 1, 1},   {8, 11, 1, 2},  {12, 15, 1, 3},
    {16, 22, 2, 4}, {23, 32, 3, 4}, {33, 65, 4, 7}, {66, 90, 7, 7},
};

TEST(SelectPose, FollowsTheSlowAndQuickTables) {
  for (int32_t scene : {PlayMode1, PlayMode2, PlayMode3}) {
    for (int32_t ateLast : {0, 1}) {
      for (const PoseRange& range : kPoses) {
        for (int32_t bite = range.from; bite <= range.to; ++bite) {
          StartRound(scene);
          gameState.bite = bite;
          gameState.ateLast = ateLast;
          int32_t expected = scene == PlayMode1 ? range.slow : range.quick;
          if (expected == 7) expected = ateLast != 0 ? 6 : 5;
          EXPECT_EQ(SelectPose(PlayModeOf(scene)), expected)
              << "scene " << scene << ", bite " << bite << ", ateLast " << ateLast;
        }
      }
    }
  }
}

// For bite 24 the formula gives -7 * 7 = -49, and XOR 2 clears a set bit, leaving -51. For bite 31
// it turns 0 into 2, so the steps are not symmetric around the middle.
TEST(UpdateItemFlight, MovesAlongTheArcWithTheXorFromBite24) {
  // y steps for bite 24 to 38; ((bite - 31) * 7) XOR 2.
  const int32_t steps[] = {-51, -44, -33, -26, -23, -16, -5, 2, 5, 12, 23, 30, 33, 40, 51};
  StartRound(PlayMode1);
  gameState.itemKind = 12;
  gameState.itemX = 470;
  gameState.itemY = 280;
  // Bites 0 to 23 must leave the item where it was served; the flight starts at bite 24.
  for (int32_t bite = 0; bite <= 23; ++bite) {
    gameState.bite = bite;
    UpdateItemFlight(PlayModeOf(gameState.scene));
  }
  EXPECT_EQ(gameState.itemX, 470);
  EXPECT_EQ(gameState.itemY, 280);
  for (int32_t i = 0; i < 15; ++i) {
    const int32_t x = gameState.itemX, y = gameState.itemY;
    gameState.bite = 24 + i;
    UpdateItemFlight(PlayModeOf(gameState.scene));
    // x falls by 27 a call, so after 14 steps it is 470 - 378 = 92. The call for bite 38 therefore
    // judges the item and parks it at x 1000, and its position is not compared with the table.
    if (x < 100) break;  // the judgement parks it first
    EXPECT_EQ(gameState.itemX, x - 27) << "bite " << 24 + i;
    EXPECT_EQ(gameState.itemY, y + steps[i]) << "bite " << 24 + i;
  }
}

// The judgement looks at x alone: below 100 a good kind scores, anything
// else (the wrong kinds, no item at all) starts the game-over fade.
struct JudgeCase {
  int32_t itemX, itemKind;
  bool scores, fails;
};
// The pair 99 and 100 pins the bound as strict, and -500 shows that there is no lower limit.
constexpr JudgeCase kJudgements[] = {
    {99, 12, true, false}, {99, 11, true, false},   {99, 10, false, true},   {99, 13, false, true},
    {99, 0, false, true},  {100, 10, false, false}, {-500, 11, true, false},
};

TEST(UpdateItemFlight, JudgesBelowX100WithoutARunningBite) {
  for (const JudgeCase& c : kJudgements) {
    StartRound(PlayMode2);
    gameState.itemX = c.itemX;
    gameState.itemY = 90;
    gameState.itemKind = c.itemKind;
    // Starts at the opposite of the expected result, so the check below fails if the judgement
    // does not write ateLast.
    gameState.ateLast = c.scores ? 0 : 1;
    UpdateItemFlight(PlayModeOf(gameState.scene));
    SCOPED_TRACE("itemX " + std::to_string(c.itemX) + ", kind " + std::to_string(c.itemKind));
    EXPECT_EQ(gameState.score, c.scores ? 1 : 0);
    EXPECT_EQ(gameState.sparkle, c.scores ? 40 : 0);
    EXPECT_EQ(gameState.gameOverFade, c.fails ? 120 : 0);
    EXPECT_EQ(gameState.itemX, c.scores || c.fails ? 1000 : c.itemX);
    EXPECT_EQ(gameState.itemY, 90);
    EXPECT_EQ(gameState.itemKind, c.itemKind);
    if (c.scores || c.fails) {
      EXPECT_EQ(gameState.ateLast, c.scores ? 1 : 0);
    }
  }
}

struct TargetCase {
  int32_t scene, scoreBefore, clearFadeBefore, clearFadeAfter;
};
// The targets are 10, 30 and 200 points, counted after the hit: in PlayMode1 a score of 8 becomes
// 9 and starts nothing, 9 becomes 10 and sets clearFade to 30. A score already past the target
// starts it too, but a fade that is running keeps its value, as 12 does.
constexpr TargetCase kTargets[] = {
    {PlayMode1, 8, 0, 0},    {PlayMode1, 9, 0, 30},  {PlayMode1, 10, 0, 30}, {PlayMode1, 9, 12, 12},
    {PlayMode2, 28, 0, 0},   {PlayMode2, 29, 0, 30}, {PlayMode3, 29, 0, 0},  {PlayMode3, 198, 0, 0},
    {PlayMode3, 199, 0, 30}, {PlayMode3, 250, 5, 5},
};

TEST(ScoreHit, StartsTheClearFadeAtTheModesTarget) {
  for (const TargetCase& c : kTargets) {
    StartRound(c.scene);
    gameState.score = c.scoreBefore;
    gameState.clearFade = c.clearFadeBefore;
    gameState.itemX = 50;
    gameState.itemY = 123;
    gameState.itemKind = 11;
    ScoreHit(PlayModeOf(c.scene));
    SCOPED_TRACE("scene " + std::to_string(c.scene) + ", score " + std::to_string(c.scoreBefore) +
                 ", clearFade " + std::to_string(c.clearFadeBefore));
    EXPECT_EQ(gameState.score, c.scoreBefore + 1);
    EXPECT_EQ(gameState.clearFade, c.clearFadeAfter);
    EXPECT_EQ(gameState.sparkle, 40);
    EXPECT_EQ(gameState.ateLast, 1);
    EXPECT_EQ(gameState.itemX, 1000);
    EXPECT_EQ(gameState.itemY, 123);
    EXPECT_EQ(gameState.itemKind, 11);
  }
}

struct CoverCase {
  int32_t scene, frame, coverY;
};
// The cover follows the frame within a cycle: 180 frames in PlayMode1, raised for the first 140,
// and 90 in the others, raised for the first 70. PlayMode3 frame 159 is 69 into its second cycle
// and still raised; 160 is 70 and lowered.
constexpr CoverCase kCovers[] = {
    {PlayMode1, 0, -30},   {PlayMode1, 139, -30}, {PlayMode1, 140, 200}, {PlayMode1, 179, 200},
    {PlayMode1, 180, -30}, {PlayMode2, 69, -60},  {PlayMode2, 70, 200},  {PlayMode3, 90, -60},
    {PlayMode3, 159, -60}, {PlayMode3, 160, 200},
};

TEST(UpdateCover, RaisedWhileABiteMayStart) {
  for (const CoverCase& c : kCovers) {
    StartRound(c.scene);
    gameState.frame = c.frame;
    UpdateCover(PlayModeOf(c.scene));
    EXPECT_EQ(gameState.coverX, 350) << "scene " << c.scene << ", frame " << c.frame;
    EXPECT_EQ(gameState.coverY, c.coverY) << "scene " << c.scene << ", frame " << c.frame;
  }
}

// The bite counter through one whole RunPlay frame: when a press is taken,
// when it is lost, and how a bite ends.
struct BiteCase {
  // frame and bite are the values before the call, biteAfter the one it leaves.
  int32_t scene, frame, bite;
  bool freshZ;
  int32_t biteAfter;
};
// A press that is taken leaves 2, since the same frame also advances the counter. In PlayMode1 a
// press at bite 70 is lost and the bite runs on to 71, while from 71 to 90 it starts a new bite if
// the cover is raised. In PlayMode2 a bite ends after 60, and a press on that frame is lost.
constexpr BiteCase kBites[] = {
    {PlayMode1, 5, 0, true, 2},    {PlayMode1, 139, 0, true, 2}, {PlayMode1, 140, 0, true, 0},
    {PlayMode1, 5, 0, false, 0},   {PlayMode1, 5, 2, false, 3},  {PlayMode1, 5, 70, true, 71},
    {PlayMode1, 5, 71, true, 2},   {PlayMode1, 5, 90, true, 2},  {PlayMode1, 150, 90, true, 0},
    {PlayMode1, 5, 89, false, 90}, {PlayMode1, 5, 90, false, 0}, {PlayMode2, 69, 0, true, 2},
    {PlayMode2, 70, 0, true, 0},   {PlayMode2, 5, 59, true, 60}, {PlayMode2, 5, 60, true, 0},
    {PlayMode3, 5, 60, false, 0},  {PlayMode3, 95, 0, true, 2},
};

TEST(RunPlay, BiteCounterTakesAPressOnlyWhenIdleAndRaised) {
  for (const BiteCase& c : kBites) {
    StartRound(c.scene);
    gameState.frame = c.frame;
    gameState.bite = c.bite;
    SetZ(c.freshZ);
    RunPlay(PlayModeOf(c.scene));
    EXPECT_EQ(gameState.bite, c.biteAfter) << "scene " << c.scene << ", frame " << c.frame
                                           << ", bite " << c.bite << ", fresh Z " << c.freshZ;
  }
  // Leaves Z up, so that the RunPlay tests after this one do not start a bite.
  SetZ(false);
}

TEST(RunPlay, ServesOnCycleMultiplesButNeverOnFrameZero) {
  // Frame 90 serves in PlayMode2 but not in PlayMode1, whose cycle is 180. Frame 0 is a multiple
  // of both and must still not serve.
  const struct {
    int32_t scene, frame;
    bool serves;
  } cases[] = {{PlayMode1, 0, false},  {PlayMode1, 1, false},  {PlayMode1, 180, true},
               {PlayMode1, 90, false}, {PlayMode1, 360, true}, {PlayMode2, 90, true},
               {PlayMode3, 91, false}};
  for (const auto& c : cases) {
    StartRound(c.scene);
    gameState.frame = c.frame;
    RunPlay(PlayModeOf(c.scene));
    EXPECT_EQ(gameState.itemX, c.serves ? 470 : 1000) << "frame " << c.frame;
    // Which kind is served is left open; only whether there is one is checked.
    EXPECT_EQ(gameState.itemKind != 0, c.serves) << "frame " << c.frame;
    EXPECT_EQ(gameState.frame, c.frame + 1);
  }
}

// A round left running for 2^31 frames wraps `frame` in two's complement
// instead of overflowing; play goes on.
TEST(RunPlay, FrameCounterWrapsInsteadOfOverflowing) {
  StartRound(PlayMode3);
  gameState.frame = INT32_MAX;
  RunPlay(PlayModeOf(gameState.scene));
  EXPECT_EQ(gameState.frame, INT32_MIN);
  // This call starts from a negative frame, so the cycle arithmetic has to cope with one as well.
  RunPlay(PlayModeOf(gameState.scene));
  EXPECT_EQ(gameState.frame, INT32_MIN + 1);
  EXPECT_EQ(gameState.scene, PlayMode3);
}

}  // namespace
