// SPDX-License-Identifier: MIT
// The play scenes: the serving rhythm, the bite, the item's flight and
// judgement, scoring, the two fades, and the drawing of a play frame.
//
// Every cycle a new item is served at the right under the cloche, which is
// raised for the first `gate` frames of the cycle. A press of Z while the
// character is idle and the cloche is up starts a bite; from bite 24 on the
// item flies left along an arc and is judged once it is left of x 100.
#include <algorithm>
#include <cstdlib>

#include "game/assets.h"
#include "game/scenes.h"
#include "platform/ops.h"
#include "unibite/sounds.h"

const Tempo SlowTempo = {180, 140, 70, 90};
const Tempo QuickTempo = {90, 70, 60, 60};

namespace {

constexpr PoseTable kSlowPoses = {{16, 23, 33, 66}};
constexpr PoseTable kQuickPoses = {{8, 12, 16, 33}};

const PlayMode kPlayMode1 = {SlowTempo, 10, -30, kSlowPoses};
const PlayMode kPlayMode2 = {QuickTempo, 30, -60, kQuickPoses};
const PlayMode kPlayMode3 = {QuickTempo, 200, -60, kQuickPoses};

GameState& s = gameState;

constexpr int32_t kLoweredCoverY = 200;
// Where the counter word stands after the score, and the least room it
// leaves after the number's last digit.
constexpr int32_t kCounterWordX = 90;
constexpr int32_t kCounterWordGap = 8;
constexpr int32_t kParkedX = 1000;

void AdvanceBite(const Tempo& tempo) {
  if (s.bite > 0) s.bite = s.bite >= tempo.biteMax ? 0 : s.bite + 1;
}

// The only place a play frame reads the keyboard. A press counts on
// its first frame only, and only while idle (or, in the slow tempo, late in a
// bite) with the cloche raised; any other press is lost.
void UpdateBite(const Tempo& tempo) {
  if (s.bite != 0 && s.bite <= tempo.holdMax) {
    AdvanceBite(tempo);
    return;
  }
  if (KeyHeldFrames(kKeyZ) == 1 && s.frame % tempo.cycle < tempo.gate) {
    s.bite = 2;
    return;
  }
  AdvanceBite(tempo);
}

// ResetRound, except that the score survives: run on every frame of the
// game-over fade, so the fade shows the round's final score.
void ResetRoundKeepingScore() {
  const int32_t score = s.score;
  ResetRound();
  s.score = score;
}

void DrawPlayScene(int32_t pose) {
  FillRect(0, 0, kFrameWidth, kFrameHeight, 0xFFFFFFFF);
  BlitTexture(pose, 0, 0, 0, 0, 640, 480);
  if (s.sparkle > 0) {
    // Integer division truncates toward zero, so cell 0 is held for nine
    // frames and the negative cells wrap around the sheet.
    BlitTextureScaled(kSlotSparkle, 190, 100, ((24 - s.sparkle) / 5) * 512, 0, 512, 512, 0.5);
  }
  // With no item served, itemKind 0 draws the idle pose's image, always far
  // outside the frame.
  BlitTexture(s.itemKind, s.itemX, s.itemY, 0, 0, 128, 128);
  BlitTextureScaled(kSlotCloche, s.coverX, s.coverY - 50, 0, 0, 512, 512, 0.7);
  DrawFormattedText(FontLarge, 16, 16, "%d", s.score);
  // The counter word keeps its place while the number ends before it; a
  // longer number (two or three digits in the rounder, wider stand-in face)
  // pushes it right, to a small gap after the number.
  const int32_t numberEnd = 16 + FormattedTextWidth(FontLarge, "%d", s.score);
  DrawFormattedText(FontSmall, std::max(kCounterWordX, numberEnd + kCounterWordGap), 16,
                    UNIBITE_SJIS_KAN);
}

// Black over the whole frame, darker as a fade runs down.
void DrawFadeOverlay(int32_t remaining) {
  FillRect(0, 0, kFrameWidth, kFrameHeight, MakeArgb(60 - remaining / 2, 0, 0, 0));
}

}  // namespace

const PlayMode& PlayModeOf(int32_t scene) {
  switch (scene) {
    case PlayMode1: return kPlayMode1;
    case PlayMode2: return kPlayMode2;
    default: return kPlayMode3;
  }
}

int32_t SelectPose(const PlayMode& mode) {
  const int32_t b = s.bite;
  if (b <= 0) return 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (b < mode.poses.until[i]) return i + 1;
  }
  return s.ateLast != 0 ? 6 : 5;
}

void SpawnItem() {
  static constexpr int32_t kKinds[4] = {kSlotGoodUrchin1, kSlotGoodUrchin2, kSlotSalmonRoe,
                                        kSlotGreenOnion};
  s.itemX = 470;
  s.itemY = 280;
  s.itemKind = kKinds[std::rand() % 4];
}

void UpdateItemFlight(const PlayMode& mode) {
  // The judgement looks at x alone: it needs no running bite, and an empty
  // item (kind 0) is judged wrong like the two wrong kinds.
  if (s.itemX < 100) {
    if (s.itemKind == kSlotGoodUrchin1 || s.itemKind == kSlotGoodUrchin2) {
      ScoreHit(mode);
    } else {
      s.ateLast = 0;
      s.itemX = kParkedX;
      s.gameOverFade = 120;
      PlaySoundEffect(kSoundWrong);
    }
  }
  // The arc: the XOR flips bit 1 of the two's-complement product, which makes
  // the climb and the fall a little lopsided. The item moves on every bite
  // frame from 24 on, parked or not.
  if (s.bite > 23) {
    s.itemX -= 27;
    s.itemY = WrapAdd(s.itemY, ((s.bite - 31) * 7) ^ 2);
  }
}

void UpdateCover(const PlayMode& mode) {
  s.coverX = 350;
  s.coverY = s.frame % mode.tempo.cycle < mode.tempo.gate ? mode.raisedCoverY : kLoweredCoverY;
}

void ScoreHit(const PlayMode& mode) {
  s.sparkle = 40;
  s.score += 1;
  s.itemX = kParkedX;
  s.ateLast = 1;
  PlaySoundEffect(kSoundGood);
  // The fanfare starts with the fade, on the frame the round is won, as the
  // wrong piece's sound starts with the game-over fade.
  if (s.score >= mode.clearTarget && s.clearFade == 0) {
    s.clearFade = 30;
    PlaySoundEffect(kSoundClear);
  }
}

void RunPlay(const PlayMode& mode) {
  const Tempo& tempo = mode.tempo;
  // The pose comes from the bite as it stands before this frame's update,
  // so the character lags the counter by one frame.
  const int32_t pose = SelectPose(mode);
  UpdateBite(tempo);
  if (s.sparkle > 0) s.sparkle -= 1;
  // Serving: never on frame 0, then every cycle.
  if (s.frame % tempo.cycle == 0 && s.frame > 1) SpawnItem();
  // The flight and judgement, then the cloche.
  UpdateItemFlight(mode);
  UpdateCover(mode);
  // The game-over fade's first half: it resets the round on every frame.
  if (s.gameOverFade > 0) {
    s.gameOverFade -= 1;
    if (s.gameOverFade == 0) s.scene = GameOver;
    ResetRoundKeepingScore();
  }
  // A bite sounds on the frame it starts (bite is 2 only then), unless the
  // game-over fade's reset has just dropped it again: that bite is never
  // shown.
  if (s.bite == 2) PlaySoundEffect(kSoundBite);
  s.frame = WrapAdd(s.frame, 1);
  DrawPlayScene(pose);
  // The clear fade. The round is reset after this frame was drawn, so its
  // last frame still shows the score. A game-over fade begun during the
  // clear fade ends with the round: left running, it would carry into the
  // next round and end that one before the player did anything.
  if (s.clearFade > 0) {
    s.clearFade -= 1;
    DrawFadeOverlay(s.clearFade);
    if (s.clearFade == 0) {
      ResetRound();
      s.scene = Clear;
      s.gameOverFade = 0;
    }
  }
  // The game-over fade's second half, drawn over the clear overlay.
  if (s.gameOverFade > 0) {
    s.gameOverFade -= 1;
    DrawFadeOverlay(s.gameOverFade);
    if (s.gameOverFade == 0) s.scene = GameOver;
  }
}
