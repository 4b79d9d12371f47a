// SPDX-License-Identifier: MIT
// The C library's rand() and srand() as the desktop's C library (glibc)
// computes them, for builds whose C library draws other numbers (the
// browser's): the game draws its items with rand(), and a seed must give the
// same rounds there as on the desktop, frame for frame.
#pragma once

#include <cstdint>

namespace platform {

// glibc's additive feedback generator (its TYPE_3: 31 words, separation 3),
// seeded as srandom() seeds it. rand() without srand() draws as after
// srand(1).
class GlibcRandom {
 public:
  explicit GlibcRandom(uint32_t seed = 1) { Seed(seed); }

  // srand(seed).
  void Seed(uint32_t seed);

  // The next rand(): 0 to 2147483647.
  int32_t Next();

 private:
  static constexpr int kDegree = 31;
  static constexpr int kSeparation = 3;
  uint32_t state_[kDegree] = {};
  int front_ = kSeparation;
  int rear_ = 0;
};

}  // namespace platform
