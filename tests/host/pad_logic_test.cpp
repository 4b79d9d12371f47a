// SPDX-License-Identifier: MIT
// The pad logic's scale for axes given from -1 to 1 (the page's Gamepad
// API): its marks fall where they fall for SDL's axes, and odd values are
// taken safely. The buttons, the stick's marks and Back's second are tested
// through SDL's virtual pads (tests/desktop/gamepad_test.cpp), the page's
// pads in the browser tests.
#include "host/pad_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PadLogic, StickFromUnitMapsTheGamepadApisScaleOntoSdls) {
  const struct {
    double unit;
    int32_t want;
  } cases[] = {
      {0.0, 0},
      {-1.0, -32768},
      {1.0, 32767},  // the top end, as SDL's
      {0.5, host::kStickPressBeyond},
      {-0.5, -host::kStickPressBeyond},
      {0.3, 9830},  // the release mark
      {7.0, 32767},
      {-7.0, -32768},
      {std::numeric_limits<double>::infinity(), 32767},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(host::StickFromUnit(c.unit), c.want) << c.unit;
}

// Half the travel exactly does not press; a step beyond does, and it lets go
// only within 0.3 of the middle.
TEST(PadLogic, HalfTheTravelFromTheBrowserIsNotYetBeyondIt) {
  host::PadReader reader;
  const auto down = [&](double y) {
    host::PadInput input;
    input.stickY = host::StickFromUnit(y);
    platform::KeySample sample;
    reader.Sample(input, sample);
    return sample.down[kKeyDown];
  };
  EXPECT_FALSE(down(0.5));
  EXPECT_TRUE(down(0.5001));
  EXPECT_TRUE(down(0.31));
  EXPECT_FALSE(down(0.29));
  EXPECT_TRUE(down(1.0));
  reader.Reset();
  EXPECT_FALSE(down(0.4)) << "a pad pulled out starts again at rest";
}

}  // namespace
