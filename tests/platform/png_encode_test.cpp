// SPDX-License-Identifier: MIT
// The zlib encoder of the Windows build against libpng: for every frame
// here EncodePng must give the very bytes that WritePng (libpng) writes,
// so that shots taken on Windows equal the Linux ones file for file.
#include "platform/png_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image_file.h"

namespace {

struct Picture {
  const char* name;
  int32_t width, height;
  uint32_t (*pixel)(int32_t x, int32_t y, uint32_t& noise);
};

uint32_t Next(uint32_t& noise) {  // xorshift32
  noise ^= noise << 13;
  noise ^= noise >> 17;
  noise ^= noise << 5;
  return noise;
}

// Flat runs, gradients, noise and partial alpha each favour other filters
// (none, sub, up, average, Paeth) and other deflate paths.
const Picture kPictures[] = {
    {"flat", 640, 480, [](int32_t, int32_t, uint32_t&) { return 0xFF2040A0u; }},
    {"gradient", 640, 480,
     [](int32_t x, int32_t y, uint32_t&) {
       return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 |
              static_cast<uint32_t>(y & 0xFF) << 8 | static_cast<uint32_t>((x + y) & 0xFF);
     }},
    {"noise", 640, 480, [](int32_t, int32_t, uint32_t& noise) { return Next(noise); }},
    {"bands", 640, 480,
     [](int32_t x, int32_t y, uint32_t& noise) {
       // Noise in a band across the middle, flat colours with soft alpha
       // around it: a frame with a sparkle over a plain background.
       if (y > 200 && y < 280) return Next(noise) | 0xFF000000u;
       return static_cast<uint32_t>((x / 40) * 16) << 24 | 0x00FFE0C0u;
     }},
    {"one pixel", 1, 1, [](int32_t, int32_t, uint32_t&) { return 0x80FF0000u; }},
    {"one row", 37, 1,
     [](int32_t x, int32_t, uint32_t&) { return 0xFF000000u | static_cast<uint32_t>(x * 7); }},
    {"one column", 1, 29,
     [](int32_t, int32_t y, uint32_t& noise) { return y % 3 == 0 ? Next(noise) : 0u; }},
};

TEST(PngEncode, SameBytesAsLibpng) {
  // Small pictures, whose stream libpng compresses and labels with a
  // smaller window, at every size around each step of it.
  std::vector<Picture> pictures(std::begin(kPictures), std::end(kPictures));
  for (int32_t side : {2, 3, 5, 8, 9, 11, 15, 16, 17, 23, 31, 32, 33, 45, 46, 63, 64, 65}) {
    pictures.push_back({"square", side, side, kPictures[2].pixel});
    pictures.push_back({"wide", side * 3, side, kPictures[1].pixel});
  }
  for (const Picture& picture : pictures) {
    const auto width = static_cast<size_t>(picture.width);
    std::vector<uint32_t> argb(width * static_cast<size_t>(picture.height));
    uint32_t noise = 2463534242u;
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        argb[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = picture.pixel(x, y, noise);
      }
    }
    const std::string tag = std::string(picture.name) + " " + std::to_string(picture.width) +
                            " x " + std::to_string(picture.height);
    const std::string path = ::testing::TempDir() + "png_encode.png";
    std::string why;
    ASSERT_TRUE(platform::WritePng(path.c_str(), argb.data(), picture.width, picture.height, why))
        << why;
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> want{std::istreambuf_iterator<char>(file), {}};
    std::vector<uint8_t> got;
    ASSERT_TRUE(platform::EncodePng(argb.data(), picture.width, picture.height, got, why)) << why;
    ASSERT_EQ(got.size(), want.size()) << tag;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << tag << ": first differing byte at " << i;
    }
  }
}

TEST(PngEncode, RefusesNoPicture) {
  std::vector<uint8_t> png;
  std::string why;
  EXPECT_FALSE(platform::EncodePng(nullptr, 4, 4, png, why));
  const uint32_t pixel = 0;
  EXPECT_FALSE(platform::EncodePng(&pixel, 0, 1, png, why));
  EXPECT_EQ(why, "no picture to write");
}

}  // namespace
