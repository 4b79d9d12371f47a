// SPDX-License-Identifier: MIT
// The frame's list of sound effects behind PlaySoundEffect: call order kept,
// effects outside the table dropped, a bound on one frame, emptied when the
// host takes it.
#include <gtest/gtest.h>

#include "platform/ops.h"
#include "platform/services.h"
#include "unibite/sounds.h"

namespace {

TEST(FrameSounds, KeepsCallOrderDropsUnknownEffectsAndEmptiesWhenTaken) {
  platform::TakeSounds();
  PlaySoundEffect(kSoundGood);
  PlaySoundEffect(-1);
  PlaySoundEffect(kSoundEffectCount);
  PlaySoundEffect(kSoundClear);
  PlaySoundEffect(kSoundGood);
  const platform::FrameSounds taken = platform::TakeSounds();
  ASSERT_EQ(taken.count, 3);
  EXPECT_EQ(taken.effects[0], kSoundGood);
  EXPECT_EQ(taken.effects[1], kSoundClear);
  EXPECT_EQ(taken.effects[2], kSoundGood);
  EXPECT_EQ(platform::TakeSounds().count, 0);
}

TEST(FrameSounds, AFrameThatAsksForTooManyKeepsTheFirstOnes) {
  platform::TakeSounds();
  for (int32_t i = 0; i < 3 * platform::kMaxFrameSounds; ++i) {
    PlaySoundEffect(i < platform::kMaxFrameSounds ? kSoundMove : kSoundWrong);
  }
  const platform::FrameSounds taken = platform::TakeSounds();
  ASSERT_EQ(taken.count, platform::kMaxFrameSounds);
  for (int32_t i = 0; i < taken.count; ++i) EXPECT_EQ(taken.effects[i], kSoundMove) << i;
  // The next frame starts empty and takes effects again.
  PlaySoundEffect(kSoundBite);
  EXPECT_EQ(platform::TakeSounds().count, 1);
}

}  // namespace
