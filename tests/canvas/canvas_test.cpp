// The canvas against its slow reference, and the rules' own worked cases.
#include <gtest/gtest.h>

#include "platform/canvas.h"

namespace {

TEST(Canvas, TranslucentWhiteOverBlackGives136) {
  static canvas::Frame frame;
  canvas::Clear(frame, 0xFF000000);
  canvas::Fill(frame, 0, 0, 640, 480, 0x88FFFFFF);
  EXPECT_EQ(frame.pixels[0] & 0x00FFFFFF, 0x00888888u);
}

}  // namespace
