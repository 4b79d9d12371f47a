// SPDX-License-Identifier: MIT
// A system font file rewritten or truncated in place while the game runs
// (people update the fonts of their own font folder with cp) changes nothing
// on screen and cannot crash it. Alone in its program: the fontconfig set-up
// it makes, a folder holding only a copy of a face, must come first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using platform::text::DescribeSlot;
using platform::text::Draw;
using platform::text::MakeFont;

constexpr const char* kAzukiSjis = "\x82\xa0\x82\xb8\x82\xab\x83\x74\x83\x48\x83\x93\x83\x67";
constexpr const char* kScoreText = "-0123456789";
constexpr const char* kKanSjis = "\x8a\xd1";

std::unique_ptr<canvas::Frame> Drawn(int32_t slot, const char* text) {
  auto f = std::make_unique<canvas::Frame>();
  canvas::Clear(*f, 0xFFFFFFFF);
  Draw(*f, slot, 16, 16, text);
  return f;
}

// Names the first differing pixel.
::testing::AssertionResult Same(const canvas::Frame& a, const canvas::Frame& b) {
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    if (a.pixels[i] != b.pixels[i]) {
      return ::testing::AssertionFailure()
             << "(" << i % kFrameWidth << ", " << i / kFrameWidth << ") was " << std::hex
             << a.pixels[i] << ", is " << b.pixels[i];
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(FontChange, TextIsDrawnTheSameAfterTheSystemFontFileIsTruncatedOrRewritten) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("unibite-font-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "fonts");
  const fs::path face = dir / "fonts" / "face.ttf";
  fs::copy_file(std::string(UNIBITE_CORPUS_DIR) + "/fixture/azuki.ttf", face);
  const fs::path conf = dir / "fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
                      << "</dir><cachedir>" << (dir / "cache").string()
                      << "</cachedir></fontconfig>\n";
  ASSERT_EQ(setenv("FONTCONFIG_FILE", conf.c_str(), 1), 0);

  // Two slots of each size: one drawn before the file changes, one only after.
  for (int32_t slot : {1, 2}) ASSERT_EQ(MakeFont(slot, kAzukiSjis, 80, 0xFF000040, 50, 0), 0);
  for (int32_t slot : {3, 4}) ASSERT_EQ(MakeFont(slot, kAzukiSjis, 50, 0xFF000040, 50, 0), 0);
  platform::text::SlotInfo info;
  ASSERT_TRUE(DescribeSlot(2, info));
  ASSERT_EQ(info.file, face.string()) << "fontconfig did not take the copy";
  EXPECT_EQ(info.family, "IPAGothic") << "without the rounded face, the gothic stands in";
  const auto score = Drawn(1, kScoreText);
  const auto kan = Drawn(3, kKanSjis);

  ASSERT_EQ(truncate(face.c_str(), 1000), 0);
  EXPECT_TRUE(Same(*score, *Drawn(2, kScoreText))) << "after truncating";
  // Rewritten in place, as cp does: the same file, other bytes.
  std::ofstream(face, std::ios::binary | std::ios::trunc) << std::string(3 << 20, 'Z');
  EXPECT_TRUE(Same(*kan, *Drawn(4, kKanSjis))) << "after rewriting";
  EXPECT_TRUE(Same(*score, *Drawn(1, kScoreText)));
  fs::remove_all(dir);
}

}  // namespace
