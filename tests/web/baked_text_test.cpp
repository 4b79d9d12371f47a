// SPDX-License-Identifier: MIT
// The browser's build draws text from glyphs baked by the desktop build
// (platform/text_baked.h). Here both run side by side: after the game's own
// start-up, every text the game can draw, at its places and at the frame's
// edges, must come out the same from the baked table as from FreeType, all
// four channels of every pixel.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "game/assets.h"
#include "game/game.h"
#include "platform/image_file.h"
#include "platform/text.h"
#include "platform/text_baked.h"
#include "support/same_frame.h"

namespace {

std::unique_ptr<canvas::Frame> NoiseFrame(uint32_t seed) {
  auto frame = std::make_unique<canvas::Frame>();
  std::mt19937 rng(seed);
  for (uint32_t& p : frame->pixels) p = static_cast<uint32_t>(rng());
  return frame;
}

::testing::AssertionResult SameFrame(const canvas::Frame& got, const canvas::Frame& want,
                                     const std::string& name) {
  return testsupport::SameFrame(got, want, name, {"baked_text_failure", "baked", "freetype"});
}

class BakedText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeGame();  // the fonts exactly as the game makes them
    for (int32_t slot : {int32_t{FontLarge}, int32_t{FontSmall}}) {
      platform::baked::MakeFont(platform::baked::kGameTable, slot, kTextColour);
    }
  }
};

TEST_F(BakedText, BothSlotsOfTheGameAreBaked) {
  for (int32_t slot : {int32_t{FontLarge}, int32_t{FontSmall}}) {
    platform::text::SlotInfo info;
    ASSERT_TRUE(platform::text::DescribeSlot(slot, info)) << slot;
    const platform::baked::Font* font = platform::baked::SlotFont(slot);
    ASSERT_NE(font, nullptr) << slot;
    EXPECT_EQ(font->ascent, info.ascent);
    EXPECT_EQ(font->lineHeight, info.lineHeight);
    EXPECT_EQ(font->glyphCount, 12) << "digits, minus and the counter word";
  }
  EXPECT_EQ(platform::baked::SlotFont(0), nullptr);
}

TEST_F(BakedText, DrawsEveryTextTheGameCanAsFreeTypeDoes) {
  struct Case {
    const char* name;
    int32_t slot;
    int32_t x, y;
    const char* text;
  };
  const Case cases[] = {
      {"score", FontLarge, 16, 16, "0123456789"},
      {"counter_word", FontSmall, 90, 16, UNIBITE_SJIS_KAN},
      {"result_score", FontLarge, 180, 80, "200"},
      {"negative", FontLarge, 16, 16, "-2147483648"},
      {"small_digits", FontSmall, 300, 200, "-0123456789" UNIBITE_SJIS_KAN},
      {"large_word", FontLarge, 400, 300, UNIBITE_SJIS_KAN "7"},
      // Cut by the frame's edges, and a line feed.
      {"left_top_edges", FontLarge, -13, -29, "48" UNIBITE_SJIS_KAN},
      {"right_bottom_edges", FontSmall, 610, 455, "96" UNIBITE_SJIS_KAN},
      {"line_feed", FontSmall, 50, 100, "12\n3" UNIBITE_SJIS_KAN "\n\n-5"},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    auto want = NoiseFrame(seed);
    auto got = NoiseFrame(seed++);
    platform::text::Draw(*want, c.slot, c.x, c.y, c.text);
    platform::baked::Draw(*got, c.slot, c.x, c.y, c.text);
    EXPECT_TRUE(SameFrame(*got, *want, c.name));
    EXPECT_EQ(platform::baked::Width(c.slot, c.text), platform::text::Width(c.slot, c.text))
        << c.name;
  }
}

// A text's width is where the next one begins: the score and the counter
// word drawn one after the other, the second at x + the first's width, are
// the two drawn as one text, with either backend. The widest line counts.
TEST_F(BakedText, WidthIsWhereTheNextTextBegins) {
  using Width = int32_t (*)(int32_t, const char*);
  using Draw =
      void (*)(canvas::Frame&, int32_t, int32_t, int32_t, const char*, const canvas::Rect&);
  const struct {
    const char* name;
    Width width;
    Draw draw;
  } backends[] = {{"freetype", platform::text::Width, platform::text::Draw},
                  {"baked", platform::baked::Width, platform::baked::Draw}};
  for (const auto& b : backends) {
    for (const char* number : {"7", "10", "104", "-5"}) {
      auto want = NoiseFrame(3);
      auto got = NoiseFrame(3);
      b.draw(*want, FontSmall, 40, 60, (std::string(number) + UNIBITE_SJIS_KAN).c_str(), {});
      b.draw(*got, FontSmall, 40, 60, number, {});
      b.draw(*got, FontSmall, 40 + b.width(FontSmall, number), 60, UNIBITE_SJIS_KAN, {});
      EXPECT_TRUE(SameFrame(*got, *want, std::string(b.name) + "_after_" + number));
    }
    EXPECT_EQ(b.width(FontLarge, "12\n345\n6"), b.width(FontLarge, "345")) << b.name;
    EXPECT_GT(b.width(FontLarge, "345"), b.width(FontLarge, "34")) << b.name;
    EXPECT_EQ(b.width(FontLarge, ""), 0) << b.name;
    EXPECT_EQ(b.width(200, "345"), 0) << b.name << ": an empty slot";
  }
}

// The game never draws another character; one that was not baked draws
// nothing rather than something wrong.
TEST_F(BakedText, ACharacterNotBakedDrawsNothing) {
  auto want = NoiseFrame(7);
  auto got = NoiseFrame(7);
  platform::baked::Draw(*got, FontLarge, 100, 100, "A" UNIBITE_SJIS_CAPTION);
  EXPECT_TRUE(SameFrame(*got, *want, "not_baked"));
}

TEST_F(BakedText, KeepsToTheClipAsFreeTypeDoes) {
  const canvas::Rect clip{20, 30, 60, 70};
  auto want = NoiseFrame(99);
  auto got = NoiseFrame(99);
  platform::text::Draw(*want, FontLarge, 16, 16, "88", clip);
  platform::baked::Draw(*got, FontLarge, 16, 16, "88", clip);
  EXPECT_TRUE(SameFrame(*got, *want, "clip"));
}

}  // namespace
