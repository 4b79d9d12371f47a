// SPDX-License-Identifier: MIT
// Key counts: how many samples each scan code has been held, kept by the host
// and read by the game through KeyHeldFrames.
#pragma once

#include <cstdint>

#include "platform/constants.h"

namespace platform {

// One keyboard sample: down[code] for every scan code 0..237.
struct KeySample {
  bool down[kKeyCodeCount] = {};
};

class KeyCounts {
 public:
  // Applies one sample: a held key counts up (stopping at 2147483647), a key
  // that is up becomes -1 if it was held, else 0.
  void Update(const KeySample& sample);

  // The count of `code`, 0 for codes outside 0..237.
  int32_t Get(int32_t code) const;

 private:
  int32_t counts_[kKeyCodeCount] = {};
};

}  // namespace platform
