// SPDX-License-Identifier: MIT
// The browser's build draws its items with platform::GlibcRandom in place of
// its own C library's rand(): it must draw what this machine's rand() draws,
// for any seed, so that a seed gives the same rounds in both.
#include "platform/c_random.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GlibcRandom, DrawsWhatTheDesktopsRandDraws) {
  for (uint32_t seed : {0u, 1u, 3u, 5u, 12345u, 2147483647u, 2147483648u, 4294967295u}) {
    std::srand(seed);
    platform::GlibcRandom random(seed);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(random.Next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
  }
}

TEST(GlibcRandom, WithoutASeedDrawsAsAfterSeedOne) {
  platform::GlibcRandom unseeded;
  platform::GlibcRandom one(1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(unseeded.Next(), one.Next());
}

}  // namespace
