// SPDX-License-Identifier: MIT
// Random keys for soaks: a key source for the headless backend that plays
// on and on through every scene and mode without a script.
#pragma once

#include <cstdint>

#include "host/key_script.h"
#include "platform/keyboard.h"

namespace host {

// Random presses of Z, Up, Down and other keys, biased so that every scene
// and mode is reached: bites mostly on good items (so rounds are also
// cleared), the menu rows all chosen, now and then an unreadable keyboard
// or a stray key. Never Escape, and never a fresh Z on the menu's quit row,
// so a run lasts as long as it is given. The same seed gives the same keys
// for the same game.
class RandomKeys : public KeySource {
 public:
  explicit RandomKeys(uint64_t seed) : state_(seed | 1) {}

  // Reads the game state to aim its bites and keep off the quit row.
  bool Sample(int64_t frame, platform::KeySample& sample) override;

 private:
  uint64_t Next();  // xorshift64

  uint64_t state_;
  platform::KeySample held_;
};

}  // namespace host
