// SPDX-License-Identifier: MIT
// The key counts the game reads: held frames up from 1, -1 on the frame of
// the release, and 0 outside the table.
#include <gtest/gtest.h>

#include <limits>

#include "platform/keyboard.h"

namespace {

using platform::KeyCounts;
using platform::KeySample;

TEST(KeyCounts, HeldCountsUpThenMinusOneThenZero) {
  KeyCounts counts;
  KeySample down, up;
  down.down[kKeyZ] = true;
  for (int k = 1; k <= 5; ++k) {
    counts.Update(down);
    EXPECT_EQ(counts.Get(kKeyZ), k);
  }
  counts.Update(up);
  EXPECT_EQ(counts.Get(kKeyZ), -1);
  counts.Update(up);
  EXPECT_EQ(counts.Get(kKeyZ), 0);
  // Down again straight after the release: a new press.
  counts.Update(down);
  counts.Update(up);
  counts.Update(down);
  EXPECT_EQ(counts.Get(kKeyZ), 1);
}

TEST(KeyCounts, CodesOutsideTheTableReadZero) {
  KeyCounts counts;
  KeySample all;
  for (bool& d : all.down) d = true;
  counts.Update(all);
  EXPECT_EQ(counts.Get(0), 1);
  EXPECT_EQ(counts.Get(237), 1);
  EXPECT_EQ(counts.Get(238), 0);
  EXPECT_EQ(counts.Get(-1), 0);
  EXPECT_EQ(counts.Get(std::numeric_limits<int32_t>::min()), 0);
}

}  // namespace
