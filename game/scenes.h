// SPDX-License-Identifier: MIT
// The scene routines and the play-scene helpers, shared inside game/.
#pragma once

#include <cstdint>

#include "game/state.h"

// Per-mode constants of a play scene.
struct Tempo {
  int32_t cycle;    // frames per serving cycle
  int32_t gate;     // frames at the start of a cycle with the cloche raised
  int32_t holdMax;  // highest bite value at which a running bite ignores Z
  int32_t biteMax;  // last bite value; the next advance returns to idle
};

extern const Tempo SlowTempo;   // PlayMode1
extern const Tempo QuickTempo;  // PlayMode2 and PlayMode3

// The character's bite poses: while `bite` is below until[i] (and above 0)
// the character shows pose i + 1; from until[3] on, pose 5 or 6.
struct PoseTable {
  int32_t until[4];
};

// Everything that differs between the three play scenes. StepFrame chooses
// it once per frame from `scene` and every play routine takes it from there,
// so the tempo, the target, the cloche and the poses always agree.
struct PlayMode {
  const Tempo& tempo;
  int32_t clearTarget;   // score that starts the clear fade
  int32_t raisedCoverY;  // coverY while the cloche is up
  const PoseTable& poses;
};

// The mode of a play scene: PlayMode1 slow with target 10, PlayMode2 quick
// with 30, PlayMode3 quick with 200 (and any other scene as PlayMode3).
const PlayMode& PlayModeOf(int32_t scene);

void RunOpening();
void RunModeSelect();
void RunPlay(const PlayMode& mode);
void RunGameOver();
void RunClear();

// Texture slot (0..6) of the character pose for the current bite and ateLast.
int32_t SelectPose(const PlayMode& mode);
// Serves a new item at (470, 280), its kind drawn from rand().
void SpawnItem();
// Judges an item below x 100, then moves it along the arc during a bite.
void UpdateItemFlight(const PlayMode& mode);
// Places the cloche: raised while a bite may start, lowered otherwise.
void UpdateCover(const PlayMode& mode);
// A good item is eaten: score, sparkle, park the item, maybe start the clear.
void ScoreHit(const PlayMode& mode);

// a + b in signed 32-bit two's complement, wrapping instead of overflowing,
// for the counters that could run for longer than 2^31 frames.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
