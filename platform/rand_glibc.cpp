// SPDX-License-Identifier: MIT
// rand() and srand() for the browser's and the Windows build: their C
// libraries draw other numbers than glibc's, so these take their place, with
// glibc's generator (c_random.h), and a seed gives the same rounds as on
// Linux. Linked into each program as an object of its own, so that it is
// taken before the C library's. The game has one thread.
#include <cstdlib>

#include "platform/c_random.h"

namespace {

platform::GlibcRandom& Generator() {
  static platform::GlibcRandom generator;
  return generator;
}

}  // namespace

extern "C" int rand(void) { return Generator().Next(); }

extern "C" void srand(unsigned seed) { Generator().Seed(seed); }
