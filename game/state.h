// SPDX-License-Identifier: MIT
// The game's whole state: one global record of signed 32-bit fields.
//
// GAME_STATE_FIELDS is the one list of the fields. It defines the struct,
// the start values, what ResetRound does to each field, and the column
// order of the replay tool's state trace, so these can never disagree.
// Apart from rand()'s seed, nothing else lives from one frame to the next.
#pragma once

#include <cstdint>

// X(name, start value, reset by ResetRound (1/0), value ResetRound sets)
#define GAME_STATE_FIELDS(X)                                                  \
  /* items eaten in the current round */                                      \
  X(score, 0, 1, 0)                                                           \
  /* 1 after a good item was eaten, 0 after a wrong one: picks pose 5 or 6 */ \
  X(ateLast, 0, 1, 0)                                                         \
  /* bite animation counter: 0 idle, 2 when a bite starts, never 1 */         \
  X(bite, 0, 1, 0)                                                            \
  /* frames left of the sparkle after a good item */                          \
  X(sparkle, 0, 1, 0)                                                         \
  /* cloche position, placed on every play frame before it is drawn */        \
  X(coverX, 0, 0, 0)                                                          \
  X(coverY, 0, 0, 0)                                                          \
  /* item top-left; x 1000 parks it off screen */                             \
  X(itemX, 1000, 1, 1000)                                                     \
  X(itemY, 1000, 1, 1000)                                                     \
  /* texture slot of the served item (10..13); 0 = none served yet */         \
  X(itemKind, 0, 1, 0)                                                        \
  /* the current Scene */                                                     \
  X(scene, 0, 0, 0)                                                           \
  /* frames of the current round, or of the game-over screen */               \
  X(frame, 0, 1, 0)                                                           \
  /* opening fade counter, 0..30 */                                           \
  X(openingFade, 1, 0, 0)                                                     \
  /* texture slot of the opening picture: 100, then 101 */                    \
  X(openingImage, 100, 0, 0)                                                  \
  /* 1 while an opening picture fades out */                                  \
  X(openingLeaving, 0, 0, 0)                                                  \
  /* marked row of the mode menu, 0..3; never reset */                        \
  X(menuCursor, 0, 0, 0)                                                      \
  /* game-over countdown from 120, two per frame */                           \
  X(gameOverFade, 0, 0, 0)                                                    \
  /* clear countdown from 30, one per frame */                                \
  X(clearFade, 0, 0, 0)                                                       \
  /* 1 = end the program after this frame */                                  \
  X(quitRequested, 0, 0, 0)

struct GameState {
#define GAME_STATE_DECLARE(name, start, resets, resetValue) int32_t name;
  GAME_STATE_FIELDS(GAME_STATE_DECLARE)
#undef GAME_STATE_DECLARE
};

// The screens. `scene` holds one of these values.
enum Scene : int32_t {
  Opening = 0,
  ModeSelect = 1,
  PlayMode1 = 2,
  PlayMode2 = 3,
  PlayMode3 = 4,
  GameOver = 5,
  Clear = 6,
};

// The one instance; all zero when the program is loaded.
extern GameState gameState;

// Sets score, ateLast, bite, sparkle, itemKind and frame to 0 and itemX and
// itemY to 1000; every other field keeps its value.
void ResetRound();

// Sets every field to its start value (scene Opening, frame 0, openingImage
// 100, openingFade 1, itemX and itemY 1000, the rest 0).
void SetStartValues();

// The field names in record order, and a way to read a field by index, for
// the state trace.
constexpr const char* kGameStateFieldNames[] = {
#define GAME_STATE_NAME(name, start, resets, resetValue) #name,
    GAME_STATE_FIELDS(GAME_STATE_NAME)
#undef GAME_STATE_NAME
};
constexpr int kGameStateFieldCount = sizeof(kGameStateFieldNames) / sizeof(kGameStateFieldNames[0]);
int32_t GameStateField(const GameState& state, int index);

// The checksum of a recording's check lines: 64-bit FNV-1a over every field
// of `state` in GAME_STATE_FIELDS order, each as its four bytes, least
// significant first. The recorder and the verifier both use this one.
uint64_t StateChecksum(const GameState& state);
