// SPDX-License-Identifier: MIT
// Tests of the rendered pictures in <build>/r: what the game's fixed regions
// and positions need of each picture; and that the sound effects the
// generated table names are there (tests/art/sounds_test.py checks them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/image_file.h"
#include "platform/ops.h"
#include "platform/services.h"
#include "unibite/pictures.h"
#include "unibite/sounds.h"

namespace {

std::string ArtPath(const std::string& name) { return std::string(UNIBITE_ART_DIR) + "/" + name; }

canvas::Image Load(const std::string& name) {
  canvas::Image image;
  std::string why;
  EXPECT_TRUE(platform::LoadImageFile(ArtPath(name).c_str(), image, why)) << name << ": " << why;
  return image;
}

uint32_t At(const canvas::Image& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y * image.width + x)];
}
uint32_t Alpha(uint32_t argb) { return argb >> 24; }

// Luminance of an ARGB colour, 0..255.
int Luma(uint32_t argb) {
  return static_cast<int>(
      (299 * ((argb >> 16) & 0xFF) + 587 * ((argb >> 8) & 0xFF) + 114 * (argb & 0xFF)) / 1000);
}

std::string File(const PictureInfo& picture) { return std::string(picture.name) + ".png"; }

bool IsItem(const PictureInfo& picture) {
  return picture.role == "item-good" || picture.role == "item-wrong";
}

TEST(Art, EveryPictureLoadsAtItsSize) {
  for (const PictureInfo& p : kPictures) {
    const canvas::Image image = Load(File(p));
    EXPECT_EQ(image.width, p.width) << p.name;
    EXPECT_EQ(image.height, p.height) << p.name;
  }
}

// The character stays left: the right side above the counter is left clear
// for the plate and the cloche, and her mouth is where a piece lands.
TEST(Art, PosesLeaveTheRightSideClear) {
  int poses = 0;
  for (const PictureInfo& p : kPictures) {
    if (p.role != "pose") continue;
    ++poses;
    const char* pose = p.name;
    const canvas::Image image = Load(File(p));
    ASSERT_EQ(image.width, 640) << pose;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < 380 && firstX < 0; ++y) {
      for (int x = 350; x < 640; ++x) {
        if (Alpha(At(image, x, y)) != 0) {
          firstX = x;
          firstY = y;
          break;
        }
      }
    }
    EXPECT_EQ(firstX, -1) << pose << ": not clear at (" << firstX << ", " << firstY << ")";
    EXPECT_EQ(Alpha(At(image, 165, 290)), 255u) << pose << ": the face is not opaque at the mouth";
    EXPECT_EQ(Alpha(At(image, 600, 100)), 0u) << pose;
  }
  EXPECT_GT(poses, 0) << "no picture has the role pose";
}

TEST(Art, ItemsAreCutOutWithTheirBodyOpaque) {
  int items = 0;
  for (const PictureInfo& p : kPictures) {
    if (!IsItem(p)) continue;
    ++items;
    const char* item = p.name;
    const canvas::Image image = Load(File(p));
    ASSERT_EQ(image.width, 128) << item;
    EXPECT_EQ(Alpha(At(image, 0, 0)), 0u) << item;
    EXPECT_EQ(Alpha(At(image, 127, 0)), 0u) << item;
    EXPECT_EQ(Alpha(At(image, 64, 90)), 255u) << item;
  }
  EXPECT_GT(items, 0) << "no picture has the role item-good or item-wrong";
}

// Draws a play frame's served piece and cloche through the game's own
// operations. Returns the frame.
std::vector<uint32_t> PlayFrame(int32_t itemSlot, int32_t clocheY) {
  ClearFrame(0xFF000000);
  FillRect(0, 0, 640, 480, 0xFFFFFFFF);
  if (itemSlot >= 0) BlitTexture(itemSlot, 470, 280, 0, 0, 128, 128);
  BlitTextureScaled(kSlotCloche, 350, clocheY, 0, 0, 512, 512, 0.7);
  const uint32_t* p = platform::Composer().Compose().pixels->pixels;
  return std::vector<uint32_t>(p, p + 640 * 480);
}

// Lowered, the cloche's opaque body hides every pixel of the piece; raised
// (slow and quick tempo) it leaves the piece's rows alone.
TEST(Art, TheClocheHidesThePieceOnlyWhenLowered) {
  ASSERT_EQ(LoadTextureFile(kSlotCloche, ArtPath("cloche.png").c_str()), 0);
  for (const PictureInfo& item : kPictures) {
    if (!IsItem(item)) continue;
    const int32_t slot = item.slot;
    ASSERT_EQ(LoadTextureFile(slot, ArtPath(File(item)).c_str()), 0);
    const auto lowered = PlayFrame(slot, 150);
    const auto loweredEmpty = PlayFrame(-1, 150);
    for (int y = 280; y < 408; ++y) {
      for (int x = 470; x < 598; ++x) {
        const size_t at = static_cast<size_t>(y * 640 + x);
        ASSERT_EQ(lowered[at], loweredEmpty[at])
            << "slot " << slot << ": the piece shows under the lowered cloche at (" << x << ", "
            << y << ")";
      }
    }
    for (int raisedY : {-80, -110}) {
      const auto raised = PlayFrame(slot, raisedY);
      ClearFrame(0xFF000000);
      FillRect(0, 0, 640, 480, 0xFFFFFFFF);
      BlitTexture(slot, 470, 280, 0, 0, 128, 128);
      const uint32_t* bare = platform::Composer().Compose().pixels->pixels;
      for (int y = 280; y < 408; ++y) {
        for (int x = 470; x < 598; ++x) {
          ASSERT_EQ(raised[static_cast<size_t>(y * 640 + x)], bare[y * 640 + x])
              << "slot " << slot << ": the cloche raised to " << raisedY << " covers (" << x << ", "
              << y << ")";
        }
      }
    }
  }
}

// The sheet plays cells 5, 6, 7, 0, 1, 2, 3, 4: each holds a stage of the
// burst and stays inside its own 512 columns, so no neighbour bleeds in.
TEST(Art, SparkleCellsEachHoldAStageInsideTheirBounds) {
  const canvas::Image sheet = Load("effect_kira.png");
  ASSERT_EQ(sheet.width, 4096);
  for (int cell = 0; cell < 8; ++cell) {
    int visible = 0, atEdge = 0;
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 512; ++x) {
        if (Alpha(At(sheet, cell * 512 + x, y)) == 0) continue;
        ++visible;
        if (x < 4 || x > 507 || y < 4 || y > 507) ++atEdge;
      }
    }
    EXPECT_GT(visible, 200) << "cell " << cell;
    EXPECT_EQ(atEdge, 0) << "cell " << cell;
  }
}

// The game writes one to three 80-pixel dark-blue digits from (180, 80): that
// place is opaque and light. The picture laid over it from the 161st frame
// is mostly clear and leaves the score alone.
TEST(Art, GameOverLeavesTheScoreReadable) {
  const canvas::Image back = Load("game_over.png");
  const canvas::Image next = Load("game_over_next.png");
  ASSERT_EQ(back.width, 640);
  ASSERT_EQ(next.width, 640);
  for (int y = 80; y < 160; ++y) {
    for (int x = 180; x < 356; ++x) {
      const uint32_t p = At(back, x, y);
      ASSERT_EQ(Alpha(p), 255u) << "(" << x << ", " << y << ")";
      ASSERT_GE(Luma(p), 220) << "dark at (" << x << ", " << y << ")";
      ASSERT_EQ(Alpha(At(next, x, y)), 0u) << "(" << x << ", " << y << ")";
    }
  }
  int clear = 0;
  for (uint32_t p : next.pixels) clear += Alpha(p) == 0;
  EXPECT_GT(clear, 640 * 480 * 8 / 10);
}

// Each of the menu's four 120-row bands still has dark lettering under the
// translucent white marker (0x88FFFFFF).
TEST(Art, MenuLabelsStayDarkUnderTheMarker) {
  const canvas::Image menu = Load("mode.png");
  ASSERT_EQ(menu.width, 640);
  for (int band = 0; band < 4; ++band) {
    int darkest = 255, lightest = 0;
    for (int y = band * 120 + 8; y < band * 120 + 112; ++y) {
      for (int x = 120; x < 420; ++x) {
        const int l = Luma(canvas::MixPixel(0x88FFFFFF, At(menu, x, y)));
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
      }
    }
    EXPECT_LT(darkest, 170) << "band " << band;
    EXPECT_GT(lightest - darkest, 70) << "band " << band;
  }
}

// The icon built into the program is the rendered icon, word for word, and
// reads as a shape: clear corners, opaque middle.
TEST(Art, BuiltInIconIsTheRenderedIcon) {
  const canvas::Image rendered = Load("icon/icon16.png");
  const canvas::Image& icon = platform::BuiltInIcon();
  ASSERT_EQ(icon.width, 16);
  ASSERT_EQ(icon.height, 16);
  ASSERT_EQ(rendered.pixels.size(), 256u);
  EXPECT_EQ(icon.pixels, rendered.pixels);
  EXPECT_EQ(Alpha(icon.pixels[0]), 0u);
  EXPECT_EQ(Alpha(icon.pixels[255]), 0u);
  EXPECT_EQ(Alpha(icon.pixels[8 * 16 + 8]), 255u);
}

// The header names the files the build renders; the game reads them relative
// to its working directory, which is the build's root here.
TEST(Art, EverySoundEffectOfTheTableIsRendered) {
  for (int32_t effect = 0; effect < kSoundEffectCount; ++effect) {
    const std::string path = std::string(UNIBITE_BUILD_DIR) + "/" + kSoundFiles[effect];
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << kSoundNames[effect] << ": no " << path;
    char head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    ASSERT_EQ(got, sizeof head) << path;
    EXPECT_EQ(std::string(head, 4), "RIFF") << path;
    EXPECT_EQ(std::string(head + 8, 4), "WAVE") << path;
  }
}

}  // namespace
