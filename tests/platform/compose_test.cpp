// SPDX-License-Identifier: MIT
// Composing a frame again only where its operations changed must give the
// same pixels as composing it whole, and must say truly which rows changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "platform/ops.h"
#include "platform/services.h"

namespace {

// Blocks of transparent, opaque and translucent pixels, so that every kind
// of run and every edge between them turns up.
std::vector<uint32_t> Blocks(int w, int h, std::mt19937& rng) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
  const uint32_t alphas[] = {0x00, 0xFF, 0xFF, 0x80, 0x01, 0xFE};
  for (int by = 0; by < h; by += 24) {
    for (int bx = 0; bx < w; bx += 40) {
      const uint32_t a = alphas[rng() % 6];
      for (int y = by; y < std::min(h, by + 24); ++y) {
        for (int x = bx; x < std::min(w, bx + 40); ++x) {
          px[static_cast<size_t>(y * w + x)] = (a << 24) | (rng() & 0xFFFFFF);
        }
      }
    }
  }
  return px;
}

// One frame's drawing, as a play frame draws: a clear, sometimes a white
// fill, a picture over the whole frame, a scaled sheet, a sprite, a
// translucent box and a line of text.
struct Scene {
  uint32_t clear = 0xFF000000;
  bool white = true;
  int picture = 1;  // slot 1 or 2
  int sheetX = 100, sheetY = 50, sheetSource = 0;
  double sheetScale = 0.5;
  int spriteX = 300, spriteY = 200;
  int boxX = 10, boxY = 300, boxW = 200, boxH = 60;
  uint32_t boxArgb = 0x80102030;
  int score = 3;
  bool sprite = true;
  int overlay = -1;  // alpha of a black fill over everything, last; < 0: none

  void Draw() const {
    ClearFrame(clear);
    if (white) FillRect(0, 0, 640, 480, 0xFFFFFFFF);
    BlitTexture(picture, 0, 0, 0, 0, 640, 480);
    BlitTextureScaled(3, sheetX, sheetY, sheetSource, 0, 512, 512, sheetScale);
    if (sprite) BlitTexture(4, spriteX, spriteY, 0, 0, 128, 128);
    FillRect(boxX, boxY, boxW, boxH, boxArgb);
    DrawFormattedText(0, 16, 16, "%d", score);
    if (overlay >= 0) FillRect(0, 0, 640, 480, static_cast<uint32_t>(overlay) << 24);
  }
};

// Composes what was drawn since the last call and copies the frame.
std::vector<uint32_t> Pixels(platform::ComposedFrame* composed = nullptr) {
  const platform::ComposedFrame frame = platform::Composer().Compose();
  if (composed != nullptr) *composed = frame;
  const uint32_t* p = frame.pixels->pixels;
  return std::vector<uint32_t>(p, p + 640 * 480);
}

class Compose : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::mt19937 rng(7);
    const std::string dir = ::testing::TempDir();
    const struct {
      int slot, w, h;
    } images[] = {{1, 640, 480}, {2, 700, 500}, {3, 1024, 512}, {4, 128, 128}};
    for (const auto& image : images) {
      const std::string path =
          dir + "compose_" + std::to_string(image.slot) + "_" + std::to_string(getpid()) + ".png";
      std::string why;
      ASSERT_TRUE(platform::WritePng(path.c_str(), Blocks(image.w, image.h, rng).data(), image.w,
                                     image.h, why))
          << why;
      ASSERT_EQ(LoadTextureFile(image.slot, path.c_str()), 0);
      std::remove(path.c_str());
    }
    MakeFont(0, "", 40, 0xFF204080, 700, 0);
  }
};

// Frame after frame, one or two things change as in play (the sheet steps,
// the sprite and the box move, the score turns, the picture changes, a fade's
// overlay steps, things come and go); each frame composed after its forerunner must equal the same
// frame composed after an unrelated one, which composes it whole.
TEST_F(Compose, OnlyWhereChangedEqualsWhole) {
  std::mt19937 rng(11);
  Scene scene;
  scene.Draw();
  platform::ComposedFrame first;
  std::vector<uint32_t> last = Pixels(&first);
  uint64_t lastVersion = first.version;
  int partialSteps = 0;  // steps composed in part only
  for (int step = 0; step < 300; ++step) {
    Scene next = scene;
    for (int changes = 1 + static_cast<int>(rng() % 2); changes > 0; --changes) {
      switch (rng() % 14) {
        case 0: next.sheetSource = static_cast<int>(rng() % 1024) - 200; break;
        case 1:
          next.sheetX = static_cast<int>(rng() % 900) - 300;
          next.sheetY = static_cast<int>(rng() % 700) - 300;
          break;
        case 2: next.sheetScale = (rng() % 2) ? 0.5 : 0.7; break;
        case 3:
        case 4:
          next.spriteX += static_cast<int>(rng() % 81) - 40;
          next.spriteY += static_cast<int>(rng() % 41) - 20;
          break;
        case 5:
          next.boxX = static_cast<int>(rng() % 800) - 100;
          next.boxW = static_cast<int>(rng() % 300);
          break;
        case 6: next.boxArgb = (static_cast<uint32_t>(rng() % 256) << 24) | 0x405060; break;
        case 7: next.score = static_cast<int>(rng() % 200); break;
        case 8: next.picture = 3 - next.picture; break;
        case 9: next.sprite = !next.sprite; break;
        case 10: next.white = !next.white; break;
        case 11:
        case 12: next.overlay = static_cast<int>(rng() % 256); break;  // a fade steps
        case 13: next.overlay = next.overlay < 0 ? 60 : -1; break;
      }
    }
    next.Draw();
    platform::ComposedFrame composed;
    const std::vector<uint32_t> partial = Pixels(&composed);
    // The rows are those of the step from the frame before, when there was
    // one (an unchanged frame keeps its version).
    const bool known = composed.version == lastVersion + 1;
    const int32_t top = composed.changedTop, bottom = composed.changedBottom;

    ClearFrame(0xFF000000);  // an unrelated frame: the next is composed whole
    (void)platform::Composer().Compose();
    next.Draw();
    const std::vector<uint32_t> whole = Pixels();
    for (size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(partial[i], whole[i])
          << "step " << step << ": pixel (" << i % 640 << ", " << i / 640 << ") is " << std::hex
          << partial[i] << " composed where changed, " << whole[i] << " whole";
    }
    if (known) {
      if (bottom - top < 480) ++partialSteps;
      for (int32_t y = 0; y < 480; ++y) {
        if (y >= top && y < bottom) continue;
        for (int32_t x = 0; x < 640; ++x) {
          const size_t at = static_cast<size_t>(y * 640 + x);
          ASSERT_EQ(partial[at], last[at]) << "step " << step << ": row " << y
                                           << " changed outside rows " << top << " to " << bottom;
        }
      }
    }
    last = whole;
    scene = next;
    // Compose the step's frame once more after its forerunner for the next
    // round's comparison to start from it.
    scene.Draw();
    lastVersion = platform::Composer().Compose().version;
  }
  EXPECT_GT(partialSteps, 40);  // the overlay, while shown, makes most steps whole
}

}  // namespace
