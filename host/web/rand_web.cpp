// SPDX-License-Identifier: MIT
// rand() and srand() for the browser's build: its C library draws other
// numbers than the desktop's, so these take their place there, with glibc's
// generator (c_random.h). The game has one thread.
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
