// SPDX-License-Identifier: MIT
#include "platform/keyboard.h"

#include <cstdint>
#include <limits>

namespace platform {

void KeyCounts::Update(const KeySample& sample) {
  for (int32_t code = 0; code < kKeyCodeCount; ++code) {
    int32_t& c = counts_[code];
    if (sample.down[code]) {
      // A count of -1 restarts at 1 just as 0 does, so a key released for one sample reads 3, -1,
      // 1.
      if (c < 1) {
        c = 1;
      } else if (c < std::numeric_limits<int32_t>::max()) {
        ++c;
      }
    } else {
      // The -1 lasts one sample, because it fails c > 0 on the next.
      c = c > 0 ? -1 : 0;
    }
  }
}

int32_t KeyCounts::Get(int32_t code) const {
  if (code < 0 || code >= kKeyCodeCount) return 0;
  return counts_[code];
}

}  // namespace platform
