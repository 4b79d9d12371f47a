// SPDX-License-Identifier: MIT
// The pacing schedule of the host loop.
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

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
