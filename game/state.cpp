// SPDX-License-Identifier: MIT
// The one game state and what its field list makes of it (state.h).
#include "game/state.h"

// The functions below expand one field list, GAME_STATE_FIELDS, each with its own macro, so reset,
// start, lookup and checksum agree on the fields.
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
// Each expansion advances i, so index 2 returns the list's third field; an index outside the list
// yields 0.
#define GAME_STATE_GET(name, start, resets, resetValue) \
  if (i++ == index) return state.name;
  GAME_STATE_FIELDS(GAME_STATE_GET)
#undef GAME_STATE_GET
  return 0;
}

uint64_t StateChecksum(const GameState& state) {
  uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a, 64 bits
  for (int f = 0; f < kGameStateFieldCount; ++f) {
    const uint32_t v = static_cast<uint32_t>(GameStateField(state, f));
    // Shifting feeds the low byte first whatever the machine's byte order: 0x0102 goes in as 02,
    // 01, 00, 00.
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (v >> shift) & 0xFF;
      hash *= 0x100000001b3u;
    }
  }
  return hash;
}
