// SPDX-License-Identifier: MIT
// Random keys for soaks (random_keys.h).
#include "host/random_keys.h"

#include "game/assets.h"
#include "game/state.h"

namespace host {

bool RandomKeys::Sample(int64_t /*frame*/, platform::KeySample& sample) {
  const GameState& s = gameState;
  if (Next() % 500 == 0) return false;  // unreadable this frame
  const bool play = s.scene == PlayMode1 || s.scene == PlayMode2 || s.scene == PlayMode3;
  const bool good = s.itemKind == kSlotGoodUrchin1 || s.itemKind == kSlotGoodUrchin2;
  bool& z = held_.down[kKeyZ];
  const bool wasZ = z;
  if (wasZ) {
    z = Next() % 3 != 0;  // held for a few frames
  } else {
    z = Next() % 1000 < (play ? (good ? 300u : 1u) : 30u);
  }
  // A fresh Z on the quit row would end the run.
  if (!wasZ && z && s.scene == ModeSelect && s.menuCursor == 3) z = false;
  for (int32_t key : {int32_t{kKeyUp}, int32_t{kKeyDown}}) {
    if (Next() % 30 == 0) held_.down[key] = !held_.down[key];
  }
  if (Next() % 200 == 0) {
    const int32_t key = static_cast<int32_t>(Next() % kKeyCodeCount);
    if (key != kKeyEscape && key != kKeyZ) held_.down[key] = !held_.down[key];
  }
  sample = held_;
  return true;
}

uint64_t RandomKeys::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return state_ >> 11;
}

}  // namespace host
