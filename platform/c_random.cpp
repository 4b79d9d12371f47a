// SPDX-License-Identifier: MIT
// glibc's rand() (c_random.h).
#include "platform/c_random.h"

namespace platform {

void GlibcRandom::Seed(uint32_t seed) {
  if (seed == 0) seed = 1;  // as glibc: a seed of 0 is taken as 1
  state_[0] = seed;
  // state[i] = 16807 * state[i - 1] % 2147483647, without overflowing 31 bits,
  // on the seed taken as a signed 32-bit word (as glibc takes it: a seed of
  // 2^31 or more starts negative).
  int32_t word = static_cast<int32_t>(seed);
  for (int i = 1; i < kDegree; ++i) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    state_[i] = static_cast<uint32_t>(word);
  }
  front_ = kSeparation;
  rear_ = 0;
  for (int i = 0; i < 10 * kDegree; ++i) Next();
}

int32_t GlibcRandom::Next() {
  state_[front_] += state_[rear_];
  const uint32_t value = state_[front_];
  front_ = front_ + 1 == kDegree ? 0 : front_ + 1;
  rear_ = rear_ + 1 == kDegree ? 0 : rear_ + 1;
  return static_cast<int32_t>(value >> 1);  // the least random bit goes
}

}  // namespace platform
