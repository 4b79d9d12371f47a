// SPDX-License-Identifier: MIT
#include "game/state.h"

GameState gameState;

void ResetRound() {
#define GAME_STATE_RESET(name, start, resets, resetValue) \
  if (resets) gameState.name = resetValue;
  GAME_STATE_FIELDS(GAME_STATE_RESET)
#undef GAME_STATE_RESET
}

void SetStartValues() {
#define GAME_STATE_START(name, start, resets, resetValue) gameState.name = start;
  GAME_STATE_FIELDS(GAME_STATE_START)
#undef GAME_STATE_START
}

int32_t GameStateField(const GameState& state, int index) {
  int i = 0;
#define GAME_STATE_GET(name, start, resets, resetValue) \
  if (i++ == index) return state.name;
  GAME_STATE_FIELDS(GAME_STATE_GET)
#undef GAME_STATE_GET
  return 0;
}
