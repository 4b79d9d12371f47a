// SPDX-License-Identifier: MIT
// Key counts and the pacing schedule of the host.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <limits>

#include "host/host.h"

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

TEST(Pacer, FramesAreDueOnTheSixtiethsOfEachSecondWindow) {
  host::Pacer pacer;
  // Waits made exactly on time: 16, 33, 50, 66, 83, 100 ... 1000 after the
  // window opened at 5.
  int64_t now = 5;
  const int64_t expected[] = {21, 38, 55, 71, 88, 105};
  for (int64_t e : expected) {
    now = pacer.NextDeadline(now);
    EXPECT_EQ(now, e);
  }
  for (int n = 7; n <= 60; ++n) now = pacer.NextDeadline(now);
  EXPECT_EQ(now, 1005);
  // The window has lasted 1000 ms: the next wait opens a new one.
  EXPECT_EQ(pacer.NextDeadline(now), 1005 + 16);
}

TEST(Pacer, LateFramesRunBackToBackWithinAWindow) {
  host::Pacer pacer;
  EXPECT_EQ(pacer.NextDeadline(0), 16);
  // A stall of 300 ms: frames 2.. are overdue and must not sleep.
  EXPECT_LE(pacer.NextDeadline(316), 316);
  EXPECT_LE(pacer.NextDeadline(317), 317);
}

}  // namespace
