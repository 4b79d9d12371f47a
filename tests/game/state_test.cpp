// SPDX-License-Identifier: MIT
// The game state's checksum, which recordings carry.
#include "game/state.h"

#include <gtest/gtest.h>

namespace {

// The checksum is part of the file format: recordings made today must
// verify tomorrow, so its value for the start state is pinned, and every
// field takes part in it.
TEST(StateChecksum, IsPinnedAndSeesEveryField) {
  SetStartValues();
  const GameState state = gameState;
  EXPECT_EQ(StateChecksum(state), 0xdaf54ef8fdce79a0u);
#define BUMP_FIELD(name, start, resets, resetValue)                   \
  {                                                                   \
    GameState changed = state;                                        \
    changed.name += 1;                                                \
    EXPECT_NE(StateChecksum(changed), StateChecksum(state)) << #name; \
  }
  GAME_STATE_FIELDS(BUMP_FIELD)
#undef BUMP_FIELD
}

}  // namespace
