// SPDX-License-Identifier: MIT
// The fast canvas against its slow reference, all four channels exact, and
// the mixing and mapping rules' own worked cases. Every comparison runs once
// per instruction set the processor has, so the SSE2 kernels are checked on
// an AVX2 machine too.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "support/same_frame.h"

namespace {

using canvas::Frame;
using canvas::Image;
using canvas::Isa;

std::vector<Isa> SupportedIsas() {
  std::vector<Isa> isas;
  for (Isa isa : canvas::kAllIsas) {
    if (canvas::IsaSupported(isa)) isas.push_back(isa);
  }
  return isas;
}

using canvas::IsaName;

// Puts the widest kernels back after a test that switched them.
class CanvasTest : public ::testing::Test {
 protected:
  void TearDown() override { canvas::UseIsa(canvas::WidestIsa()); }
};

std::unique_ptr<Frame> NewFrame(uint32_t argb) {
  auto frame = std::make_unique<Frame>();
  std::fill(std::begin(frame->pixels), std::end(frame->pixels), argb);
  return frame;
}

// A background that every opaque drawing visibly changes: random colours
// with alpha below 255.
std::unique_ptr<Frame> NoiseFrame(int32_t seed) {
  auto frame = std::make_unique<Frame>();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (uint32_t& p : frame->pixels) p = static_cast<uint32_t>(rng()) & 0xFEFFFFFF;
  return frame;
}

// Compares all four channels of every pixel (see same_frame.h).
::testing::AssertionResult SameFrame(const Frame& got, const Frame& want, const std::string& name) {
  return testsupport::SameFrame(got, want, name, {"canvas_failure", "fast", "reference"});
}

// The smallest rectangle holding every pixel that differs between two
// frames, as x0, y0, x1, y1 (exclusive); all -1 when none differ.
std::vector<int32_t> ChangedBox(const Frame& before, const Frame& after) {
  std::vector<int32_t> box{INT32_MAX, INT32_MAX, -1, -1};
  for (int32_t y = 0; y < kFrameHeight; ++y) {
    for (int32_t x = 0; x < kFrameWidth; ++x) {
      if (before.pixels[y * kFrameWidth + x] == after.pixels[y * kFrameWidth + x]) continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
             std::max(box[3], y + 1)};
    }
  }
  if (box[2] < 0) box = {-1, -1, -1, -1};
  return box;
}

// An opaque image whose every pixel names its own position: x in bits
// 12..23, y in bits 0..11. A frame pixel drawn from it says which image
// pixel it shows.
Image CoordinateImage(int32_t width, int32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      image.pixels[static_cast<size_t>(y * width + x)] =
          0xFF000000u | (static_cast<uint32_t>(x) << 12) | static_cast<uint32_t>(y);
    }
  }
  return image;
}

int32_t ShownX(uint32_t p) { return static_cast<int32_t>((p >> 12) & 0xFFF); }
int32_t ShownY(uint32_t p) { return static_cast<int32_t>(p & 0xFFF); }

// An image of the kind the game draws: an opaque body, transparent
// surroundings, a soft edge, and some translucent spots. With `flat`, the
// body is painted in bands of a few flat colours of 23 pixels and less, with
// one band of noise, as drawn art is.
Image ArtLikeImage(int32_t width, int32_t height, uint32_t seed, bool flat = false) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::mt19937 rng(seed);
  const double cx = width * 0.5, cy = height * 0.5;
  const double rx = width * 0.4, ry = height * 0.35;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
      double cover = std::clamp((1.0 - d) * std::min(rx, ry) / 2.0 + 0.5, 0.0, 1.0);
      if (rng() % 50 == 0) cover = static_cast<double>(rng() % 256) / 255.0;
      const uint32_t a = static_cast<uint32_t>(std::lround(cover * 255));
      const uint32_t band = static_cast<uint32_t>(x / 23 + y / 17) % 5;
      const uint32_t colour =
          flat && band != 4 ? 0x3060C0u * (band + 1) : static_cast<uint32_t>(rng());
      image.pixels[static_cast<size_t>(y * width + x)] = (a << 24) | (colour & 0x00FFFFFF);
    }
  }
  return image;
}

// An image with every kind of alpha in random places.
Image RandomImage(std::mt19937& rng, int32_t width, int32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const uint32_t mode = static_cast<uint32_t>(rng() % 3);
  for (uint32_t& p : image.pixels) {
    uint32_t a = rng() & 0xFF;
    if (mode == 0 || rng() % 3 == 0) a = (rng() & 1) ? 255 : 0;  // runs of skips and copies
    p = (a << 24) | (rng() & 0x00FFFFFF);
  }
  return image;
}

// ---- The arithmetic.

TEST(CanvasArithmetic, MultiplyAndShiftDividesBy255ForEverySixteenBitValue) {
  for (uint32_t t = 0; t <= 65535; ++t) {
    ASSERT_EQ(canvas::DivideBy255(t), t / 255) << "t = " << t;
  }
}

// Every source value, destination value and alpha, through each kernel:
// red sees every combination, the other channels permutations of it.
TEST_F(CanvasTest, KernelsMixEveryChannelValueExactly) {
  std::vector<uint32_t> src(256), dst(256), want(256);
  for (Isa isa : SupportedIsas()) {
    ASSERT_TRUE(canvas::UseIsa(isa));
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t d = 0; d < 256; ++d) {
        const uint32_t dpix = (d << 24) | (d << 16) | ((d ^ 0x5A) << 8) | (255 - d);
        for (uint32_t s = 0; s < 256; ++s) {
          src[s] = (a << 24) | (s << 16) | ((s * 7 + 3) & 0xFF) << 8 | (255 - s);
          dst[s] = dpix;
          want[s] = canvas::MixPixel(src[s], dpix);
        }
        canvas::MixSpan(dst.data(), src.data(), 256);
        ASSERT_EQ(dst, want) << IsaName(isa) << " image pixels, a = " << a << ", d = " << d;
        for (uint32_t s = 0; s < 256; ++s) {
          dst[s] = (s << 24) | (s << 16) | ((s ^ 0xA5) << 8) | ((s * 5) & 0xFF);
          want[s] = canvas::MixPixel(src[d], dst[s]);
        }
        canvas::MixColorSpan(dst.data(), src[d], 256);
        ASSERT_EQ(dst, want) << IsaName(isa) << " colour, a = " << a << ", s = " << d;
      }
    }
  }
}

// Every span length up to a few vector widths, so that every ragged end and
// the overlapping last group are met, each at every offset.
TEST_F(CanvasTest, KernelsHandleEveryShortLengthAndOffset) {
  std::mt19937 rng(7);
  for (Isa isa : SupportedIsas()) {
    ASSERT_TRUE(canvas::UseIsa(isa));
    for (int32_t n = 0; n <= 40; ++n) {
      for (int32_t offset = 0; offset < 8; ++offset) {
        std::vector<uint32_t> src(64), dst(64);
        for (auto& p : src) {
          const uint32_t a = rng() % 3 == 0 ? (rng() & 1) * 0xFF000000u : rng() & 0xFF000000u;
          p = a | (rng() & 0xFFFFFF);
        }
        for (auto& p : dst) p = static_cast<uint32_t>(rng());
        std::vector<uint32_t> want = dst;
        for (int32_t k = 0; k < n; ++k) {
          const size_t at = static_cast<size_t>(offset + k);
          want[at] = canvas::MixPixel(src[static_cast<size_t>(k)], dst[at]);
        }
        canvas::MixSpan(dst.data() + offset, src.data(), n);
        ASSERT_EQ(dst, want) << IsaName(isa) << " n = " << n << " offset = " << offset;
      }
    }
  }
}

TEST(CanvasArithmetic, CoveredLengthRoundsExactHalvesDown) {
  struct Case {
    int32_t length;
    double scale;
    int32_t covered;
  } cases[] = {
      {512, 0.7, 358},
      {512, 0.5, 256},
      {640, 1.0, 640},
      {1, 0.5, 0},
      {3, 0.5, 1},
      {5, 0.5, 2},
      {7, 1.5, 10},
      {1, 1.5, 1},
      {3, 2.5, 7},
      {1, 0.51, 1},
      {2, 0.25, 0},
      {6, 0.25, 1},
      {10, 0.25, 2},
      {3, 0.7, 2},
      {0, 2.0, 0},
      {-4, 2.0, 0},
      {INT32_MAX, 1.0, 1000000000},
      {1, 1e300, 1000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canvas::CoveredLength(c.length, c.scale), c.covered) << c.length << " at " << c.scale;
  }
}

// ---- The rules' worked cases, fast and reference side by side.

struct Op {
  enum Kind { kFill, kBlit } kind;
  int32_t x, y, sx, sy, w, h;
  double scale;
  uint32_t argb;  // fills
};

// The reference has no clip: it always draws on the whole frame.
void Apply(Frame& frame, const Op& op, const Image& image, bool reference,
           const canvas::Rect& clip = canvas::Rect{}) {
  if (op.kind == Op::kFill) {
    if (reference) {
      canvas::reference::Fill(frame, op.x, op.y, op.w, op.h, op.argb);
    } else {
      canvas::Fill(frame, op.x, op.y, op.w, op.h, op.argb, clip);
    }
  } else if (reference) {
    canvas::reference::Blit(frame, image, op.x, op.y, op.sx, op.sy, op.w, op.h, op.scale);
  } else {
    canvas::Blit(frame, image, op.x, op.y, op.sx, op.sy, op.w, op.h, op.scale, clip);
  }
}

// What drawing confined to `clip` must leave: `drawn` inside the clip,
// `before` outside it.
void KeepOutside(Frame& drawn, const Frame& before, const canvas::Rect& clip) {
  for (int32_t y = 0; y < kFrameHeight; ++y) {
    for (int32_t x = 0; x < kFrameWidth; ++x) {
      if (x < clip.x0 || x >= clip.x1 || y < clip.y0 || y >= clip.y1) {
        drawn.pixels[y * kFrameWidth + x] = before.pixels[y * kFrameWidth + x];
      }
    }
  }
}

canvas::Rect RandomClip(std::mt19937& rng) {
  const auto at = [&](int32_t span) {
    return static_cast<int32_t>(rng() % static_cast<uint32_t>(span + 200)) - 100;
  };
  canvas::Rect clip{at(kFrameWidth), at(kFrameHeight), 0, 0};
  clip.x1 = clip.x0 + static_cast<int32_t>(rng() % 500);
  clip.y1 = clip.y0 + static_cast<int32_t>(rng() % 400);
  return clip;
}

// Draws op on a noise frame with the reference and with every kernel set,
// insists they agree exactly, and returns the box of changed pixels.
std::vector<int32_t> DrawBoth(const Op& op, const Image& image, const std::string& name,
                              std::unique_ptr<Frame>* result = nullptr) {
  const auto before = NoiseFrame(1);
  auto want = NoiseFrame(1);
  Apply(*want, op, image, true);
  for (Isa isa : SupportedIsas()) {
    canvas::UseIsa(isa);
    auto got = NoiseFrame(1);
    Apply(*got, op, image, false);
    EXPECT_TRUE(SameFrame(*got, *want, name + " " + IsaName(isa)));
  }
  const std::vector<int32_t> box = ChangedBox(*before, *want);
  if (result != nullptr) *result = std::move(want);
  return box;
}

TEST_F(CanvasTest, RaisedClocheChangesOnlyWhatLiesInsideTheFrame) {
  const Image cloche = CoordinateImage(512, 512);
  std::unique_ptr<Frame> frame;
  const auto box =
      DrawBoth({Op::kBlit, 350, -80, 0, 0, 512, 512, 0.7, 0}, cloche, "cloche", &frame);
  EXPECT_EQ(box, (std::vector<int32_t>{350, 0, 640, 278}));
  // Frame row 0 is covered row 80: image row floor(80.5 / 0.7) = 115.
  EXPECT_EQ(ShownY(frame->pixels[350]), 115);
  EXPECT_EQ(ShownX(frame->pixels[639]), 413);  // floor(289.5 / 0.7)
}

TEST_F(CanvasTest, SparkleCellWithNegativeSourceXWrapsToTheSheetsCell) {
  const Image sheet = CoordinateImage(2560, 512);
  std::unique_ptr<Frame> frame;
  const auto box =
      DrawBoth({Op::kBlit, 190, 100, -1536, 0, 512, 512, 0.5, 0}, sheet, "sparkle", &frame);
  EXPECT_EQ(box, (std::vector<int32_t>{190, 100, 446, 356}));
  // At half size each frame pixel shows the image pixel under its centre:
  // offset i shows column 2i + 1 of the cell that starts at 1024.
  for (int32_t j : {0, 1, 128, 255}) {
    for (int32_t i : {0, 1, 100, 255}) {
      const uint32_t p = frame->pixels[(100 + j) * kFrameWidth + 190 + i];
      EXPECT_EQ(ShownX(p), 1024 + 2 * i + 1);
      EXPECT_EQ(ShownY(p), 2 * j + 1);
    }
  }
}

TEST_F(CanvasTest, SourceCoordinatesWrapAroundTheImage) {
  const Image image = CoordinateImage(100, 50);
  struct Case {
    const char* name;
    int32_t sx, sy;
    int32_t i, j;            // a covered offset to look at
    int32_t shownX, shownY;  // the image pixel it must show
  } cases[] = {
      {"past the right edge", 80, 0, 20, 0, 0, 0},
      {"past the right edge, further", 80, 0, 45, 3, 25, 3},
      {"past the bottom edge", 0, 40, 0, 15, 0, 5},
      {"negative rows", 0, -10, 0, 0, 0, 40},
      {"negative columns several widths", -250, 0, 0, 0, 50, 0},
      {"far negative both", INT32_MIN, INT32_MIN, 0, 0, 52, 2},
      {"far positive both", INT32_MAX, INT32_MAX, 0, 0, 47, 47},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Frame> frame;
    DrawBoth({Op::kBlit, 10, 10, c.sx, c.sy, 60, 40, 1.0, 0}, image, c.name, &frame);
    const uint32_t p = frame->pixels[(10 + c.j) * kFrameWidth + 10 + c.i];
    EXPECT_EQ(ShownX(p), c.shownX) << c.name;
    EXPECT_EQ(ShownY(p), c.shownY) << c.name;
  }
}

TEST_F(CanvasTest, FillAlphaEnds) {
  for (Isa isa : SupportedIsas()) {
    canvas::UseIsa(isa);
    auto frame = NoiseFrame(3);
    const auto before = NoiseFrame(3);
    canvas::Fill(*frame, 0, 0, 640, 480, 0x00FFFFFF);
    EXPECT_TRUE(SameFrame(*frame, *before, "alpha 0 leaves the frame"));
    canvas::Fill(*frame, 0, 0, 640, 480, 0x00000000);
    EXPECT_TRUE(SameFrame(*frame, *before, "transparent black leaves the frame"));
    canvas::Fill(*frame, 10, 20, 30, 40, 0xFF123456);
    EXPECT_EQ(ChangedBox(*before, *frame), (std::vector<int32_t>{10, 20, 40, 60}));
    EXPECT_EQ(frame->pixels[20 * kFrameWidth + 10], 0xFF123456u);
    EXPECT_EQ(frame->pixels[59 * kFrameWidth + 39], 0xFF123456u);

    auto black = NewFrame(0xFF000000);
    canvas::Fill(*black, 0, 0, 640, 480, 0x88FFFFFF);
    for (int32_t i : {0, 1, 12345, kFrameWidth * kFrameHeight - 1}) {
      EXPECT_EQ(black->pixels[i] & 0x00FFFFFF, 0x00888888u) << IsaName(isa);
    }
  }
}

// Clipping at every edge, coordinates and sizes at the ends of int32_t,
// sizes and scales that must draw nothing, and odd scales, each drawn by
// both canvases. Where a case's changed box is known, it is checked too.
TEST_F(CanvasTest, ClippingSizesAndScalesMatchTheReference) {
  const Image art = ArtLikeImage(160, 120, 5);
  const Image opaque = CoordinateImage(160, 120);
  const std::vector<int32_t> none{-1, -1, -1, -1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Op op;
    bool art;                  // the art-like image, else the opaque one
    std::vector<int32_t> box;  // empty: not checked
  } cases[] = {
      {"off the left edge", {Op::kBlit, -100, 10, 0, 0, 160, 120, 1.0, 0}, false, {0, 10, 60, 130}},
      {"off the top edge", {Op::kBlit, 10, -100, 0, 0, 160, 120, 1.0, 0}, false, {10, 0, 170, 20}},
      {"off the right edge",
       {Op::kBlit, 600, 10, 0, 0, 160, 120, 1.0, 0},
       false,
       {600, 10, 640, 130}},
      {"off the bottom edge",
       {Op::kBlit, 10, 400, 0, 0, 160, 120, 1.0, 0},
       false,
       {10, 400, 170, 480}},
      {"off every edge", {Op::kBlit, -10, -10, 0, 0, 660, 500, 1.0, 0}, false, {0, 0, 640, 480}},
      {"parked item", {Op::kBlit, 1000, 280, 0, 0, 128, 128, 1.0, 0}, false, none},
      {"just past the right", {Op::kBlit, 640, 0, 0, 0, 10, 10, 1.0, 0}, false, none},
      {"just past the bottom", {Op::kBlit, 0, 480, 0, 0, 10, 10, 1.0, 0}, false, none},
      {"just before the left", {Op::kBlit, -10, 0, 0, 0, 10, 10, 1.0, 0}, false, none},
      {"huge positive x", {Op::kBlit, INT32_MAX, 0, 0, 0, 10, 10, 1.0, 0}, false, none},
      {"huge negative x", {Op::kBlit, INT32_MIN, 0, 0, 0, 10, 10, 1.0, 0}, false, none},
      {"huge width from far left",
       {Op::kBlit, INT32_MIN + 5, 0, 0, 0, INT32_MAX, 10, 1.0, 0},
       false,
       none},
      {"huge width reaching in",
       {Op::kBlit, -1000000, 5, 0, 0, INT32_MAX, 7, 1.0, 0},
       false,
       {0, 5, 640, 12}},
      {"huge size at huge scale",
       {Op::kBlit, -7, -9, 3, 4, INT32_MAX, INT32_MAX, 1e6, 0},
       false,
       {0, 0, 640, 480}},
      {"zero width", {Op::kBlit, 0, 0, 0, 0, 0, 10, 1.0, 0}, false, none},
      {"negative height", {Op::kBlit, 0, 0, 0, 0, 10, -10, 1.0, 0}, false, none},
      {"zero scale", {Op::kBlit, 0, 0, 0, 0, 10, 10, 0.0, 0}, false, none},
      {"negative scale", {Op::kBlit, 0, 0, 0, 0, 10, 10, -1.0, 0}, false, none},
      {"NaN scale", {Op::kBlit, 0, 0, 0, 0, 10, 10, nan, 0}, false, none},
      {"infinite scale", {Op::kBlit, 0, 0, 0, 0, 10, 10, inf, 0}, false, none},
      {"tiny scale", {Op::kBlit, 0, 0, 0, 0, 10, 10, 1e-300, 0}, false, none},
      {"half a pixel rounds to none", {Op::kBlit, 5, 5, 0, 0, 1, 1, 0.5, 0}, false, none},
      {"exact halves round down", {Op::kBlit, 5, 5, 0, 0, 7, 5, 1.5, 0}, false, {5, 5, 15, 12}},
      {"scale 0.3", {Op::kBlit, 3, 4, 17, 9, 300, 200, 0.3, 0}, true, {}},
      {"scale 0.7 wrapping", {Op::kBlit, 100, 50, -77, -33, 512, 512, 0.7, 0}, true, {}},
      {"scale 0.999", {Op::kBlit, -3, 2, 5, 5, 640, 480, 0.999, 0}, true, {}},
      {"scale 1.0000001", {Op::kBlit, 0, 0, 150, 110, 640, 480, 1.0000001, 0}, true, {}},
      {"scale 1.3", {Op::kBlit, 20, 30, 0, 0, 160, 120, 1.3, 0}, true, {}},
      {"scale 2", {Op::kBlit, -50, -50, 10, 10, 400, 300, 2.0, 0}, true, {}},
      {"scale 2.5", {Op::kBlit, 1, 1, 0, 0, 255, 191, 2.5, 0}, true, {}},
      {"scale 3.7", {Op::kBlit, 0, 0, 40, 20, 200, 200, 3.7, 0}, true, {}},
      {"scale 17", {Op::kBlit, 7, 7, 150, 110, 40, 40, 17.0, 0}, true, {}},
      {"one column repeated", {Op::kBlit, 0, 0, 3, 3, 640, 480, 1e300, 0}, true, {}},
      {"narrow image repeating", {Op::kBlit, 0, 0, 0, 0, 640, 480, 1.0, 0}, true, {}},
      {"fill off every edge",
       {Op::kFill, -5, -5, 0, 0, 700, 600, 1, 0x80FF8000},
       false,
       {0, 0, 640, 480}},
      {"fill huge",
       {Op::kFill, INT32_MIN, INT32_MIN, 0, 0, INT32_MAX, INT32_MAX, 1, 0x80FF8000},
       false,
       none},
      {"fill huge reaching in",
       {Op::kFill, -2000000000, 3, 0, 0, INT32_MAX, 4, 1, 0x40FF8000},
       false,
       {0, 3, 640, 7}},
      {"fill at huge x", {Op::kFill, INT32_MAX, 3, 0, 0, INT32_MAX, 4, 1, 0xFF00FF00}, false, none},
      {"fill non-positive", {Op::kFill, 0, 0, 0, 0, -1, 10, 1, 0xFF00FF00}, false, none},
      {"fill narrow translucent", {Op::kFill, 633, 1, 0, 0, 7, 3, 1, 0x01FFFFFF}, false, {}},
      {"fill opaque row",
       {Op::kFill, 0, 479, 0, 0, 640, 1, 1, 0xFF0000FF},
       false,
       {0, 479, 640, 480}},
  };
  const Image narrow = ArtLikeImage(3, 120, 9);
  for (const Case& c : cases) {
    const Image& image = std::string(c.name) == "narrow image repeating" ? narrow
                         : c.art                                         ? art
                                                                         : opaque;
    const auto box = DrawBoth(c.op, image, c.name);
    if (!c.box.empty()) {
      EXPECT_EQ(box, c.box) << c.name;
    }
  }
}

TEST_F(CanvasTest, EmptyOrShortImagesDrawNothing) {
  Image empty;
  Image shortImage = CoordinateImage(10, 10);
  shortImage.height = 11;  // claims more rows than it holds
  for (const Image* image : {&empty, &shortImage}) {
    const auto box = DrawBoth({Op::kBlit, 0, 0, 0, 0, 10, 10, 1.0, 0}, *image, "empty");
    EXPECT_EQ(box, (std::vector<int32_t>{-1, -1, -1, -1}));
  }
}

// The canvas keeps derived data with an image (row runs, resampled copies
// for recurring scaled drawings); it must never show stale pixels.
TEST_F(CanvasTest, RecurringDrawingsStayExactAsTheImageChanges) {
  Image image = ArtLikeImage(512, 512, 21);
  const Op ops[] = {
      {Op::kBlit, 350, -80, 0, 0, 512, 512, 0.7, 0},
      {Op::kBlit, 190, 100, -1536, 0, 512, 512, 0.5, 0},
      {Op::kBlit, 5, 7, 30, 40, 300, 200, 1.0, 0},
  };
  auto check = [&](const Image& drawn, const std::string& when) {
    for (const Op& op : ops) {
      for (int32_t repeat = 0; repeat < 3; ++repeat) {  // a copy is made on the second
        auto want = NoiseFrame(2);
        auto got = NoiseFrame(2);
        Apply(*want, op, drawn, true);
        Apply(*got, op, drawn, false);
        ASSERT_TRUE(SameFrame(
            *got, *want,
            when + " scale " + std::to_string(op.scale) + " repeat " + std::to_string(repeat)));
      }
    }
  };
  check(image, "first pixels");
  image.pixels = ArtLikeImage(512, 512, 22, true).pixels;  // a new pixel buffer
  check(image, "new buffer");
  for (size_t i = 0; i < image.pixels.size(); i += 512) image.pixels[i + 300] ^= 0x00010101;
  image.cache.Forget();  // a flat stretch changed in place
  check(image, "flat stretch changed in place");
  std::fill(image.pixels.begin(), image.pixels.begin() + 512 * 100, 0x80FF0000u);
  image.cache.Forget();  // changed in place
  check(image, "changed in place");
  Image copy = image;  // a copy keeps the pixels, not the derived data
  image.pixels.assign(image.pixels.size(), 0xFF00FF00u);
  image.cache.Forget();
  check(copy, "copy");
  check(image, "original after the copy");
}

// ---- Many random drawings, composed in sequence, against the reference.

TEST_F(CanvasTest, RandomDrawingsMatchTheReference) {
  std::mt19937 rng(20240611);
  std::vector<Image> images;
  const int32_t sizes[][2] = {{640, 480}, {512, 512}, {2560, 512}, {128, 128}, {1, 1},
                              {3, 700},   {700, 2},   {17, 33},    {255, 129}, {64, 64}};
  for (const auto& s : sizes) images.push_back(RandomImage(rng, s[0], s[1]));
  images.push_back(ArtLikeImage(640, 480, 11));
  images.push_back(ArtLikeImage(512, 512, 12));
  images.push_back(ArtLikeImage(640, 480, 13, true));
  images.push_back(ArtLikeImage(300, 200, 14, true));
  const double scales[] = {1.0, 1.0, 1.0, 0.5, 0.7, 0.25, 0.333, 1.5, 2.0, 3.0, 0.9999, 1.0001};
  auto coordinate = [&](int32_t span) {
    switch (rng() % 8) {
      case 0: return static_cast<int32_t>(rng());  // anywhere at all
      case 1: return static_cast<int32_t>(rng() % 4000) - 2000;
      default: return static_cast<int32_t>(rng() % static_cast<uint32_t>(span + 400)) - 200;
    }
  };
  const std::vector<Isa> isas = SupportedIsas();
  for (int32_t sequence = 0; sequence < 250; ++sequence) {
    std::vector<Op> ops;
    std::vector<const Image*> used;
    for (int32_t k = 0; k < 4; ++k) {
      Op op{};
      if (rng() % 4 == 0) {
        op.kind = Op::kFill;
        const uint32_t a = rng() % 3 == 0 ? (rng() & 1) * 255 : rng() & 0xFF;
        op.argb = (a << 24) | (rng() & 0xFFFFFF);
      } else {
        op.kind = Op::kBlit;
        op.scale = rng() % 4 == 0 ? std::exp2(static_cast<double>(rng() % 4000) / 1000.0 - 2.0)
                                  : scales[rng() % std::size(scales)];
        op.sx = coordinate(3000);
        op.sy = coordinate(1000);
      }
      op.x = coordinate(kFrameWidth);
      op.y = coordinate(kFrameHeight);
      op.w = rng() % 10 == 0 ? coordinate(100) : static_cast<int32_t>(rng() % 700);
      op.h = rng() % 10 == 0 ? coordinate(100) : static_cast<int32_t>(rng() % 520);
      ops.push_back(op);
      used.push_back(&images[rng() % images.size()]);
    }
    // Every other sequence is drawn confined to a clip, as a frame that
    // changed in part is composed again.
    const bool clipped = sequence % 2 == 1;
    const canvas::Rect clip = clipped ? RandomClip(rng) : canvas::Rect{};
    auto want = NoiseFrame(sequence);
    for (size_t k = 0; k < ops.size(); ++k) Apply(*want, ops[k], *used[k], true);
    KeepOutside(*want, *NoiseFrame(sequence), clip);
    for (Isa isa : isas) {
      canvas::UseIsa(isa);
      auto got = NoiseFrame(sequence);
      for (size_t k = 0; k < ops.size(); ++k) Apply(*got, ops[k], *used[k], false, clip);
      std::string name = "random sequence " + std::to_string(sequence) + " " + IsaName(isa);
      if (clipped) {
        name += " clipped to (" + std::to_string(clip.x0) + ", " + std::to_string(clip.y0) +
                ") - (" + std::to_string(clip.x1) + ", " + std::to_string(clip.y1) + ")";
      }
      for (const Op& op : ops) {
        char text[200];
        std::snprintf(text, sizeof text, "; %s(%d, %d, %d, %d, %d, %d, %g, %08X)",
                      op.kind == Op::kFill ? "fill" : "blit", op.x, op.y, op.sx, op.sy, op.w, op.h,
                      op.scale, op.argb);
        name += text;
      }
      ASSERT_TRUE(SameFrame(*got, *want, name));
    }
  }
}

// Draws the layers one after another with the reference; `before` gets the
// frame as it was before the last one.
void DrawInTurn(const std::vector<canvas::Layer>& layers, Frame& want, Frame& before) {
  for (size_t n = 0; n < layers.size(); ++n) {
    if (n + 1 == layers.size()) before = want;
    const canvas::Layer& l = layers[n];
    const int32_t x = static_cast<int32_t>(l.x), y = static_cast<int32_t>(l.y);
    switch (l.kind) {
      case canvas::Layer::kClear:
        std::fill(std::begin(want.pixels), std::end(want.pixels), l.argb);
        break;
      case canvas::Layer::kFill: canvas::reference::Fill(want, x, y, l.w, l.h, l.argb); break;
      case canvas::Layer::kBlit:
        canvas::reference::Blit(want, *l.image, x, y, l.sx, l.sy, l.w, l.h, l.scale);
        break;
      case canvas::Layer::kCoverage:
        canvas::reference::MixCoverage(want, l.coverage, l.w, l.h, l.x, l.y, l.argb);
        break;
    }
  }
}

// A list of drawings composed in one pass, row by row, against drawing them
// one after another with the reference: clears (whose colour later fills
// can change before anything shows it), opaque and translucent fills over
// whole rows and parts of them, blits of every kind, glyph coverage, each
// list within a clip, and the frame before the last drawing kept apart.
TEST_F(CanvasTest, ComposingALayerListEqualsDrawingItsLayersInTurn) {
  std::mt19937 rng(31);
  std::vector<Image> images;
  images.push_back(ArtLikeImage(640, 480, 41));
  images.push_back(ArtLikeImage(512, 512, 42, true));
  images.push_back(RandomImage(rng, 128, 128));
  images.push_back(ArtLikeImage(40, 80, 43));
  images.push_back(RandomImage(rng, 3, 50));
  std::vector<uint8_t> mask(37 * 53);
  for (uint8_t& c : mask) c = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
  const double scales[] = {1.0, 1.0, 0.5, 0.7, 1.5};
  for (int32_t sequence = 0; sequence < 80; ++sequence) {
    std::vector<canvas::Layer> layers;
    const int32_t count = 1 + static_cast<int32_t>(rng() % 8);
    for (int32_t n = 0; n < count; ++n) {
      canvas::Layer l;
      const uint32_t kind = static_cast<uint32_t>(rng() % 10);
      const uint32_t alpha =
          static_cast<uint32_t>(rng() % 3 == 0 ? (rng() & 1) * 255 : rng() & 0xFF);
      l.argb = (alpha << 24) | static_cast<uint32_t>(rng() & 0xFFFFFF);
      if (kind == 0 || (n == 0 && rng() % 2 == 0)) {
        l.kind = canvas::Layer::kClear;
      } else if (kind <= 3) {
        l.kind = canvas::Layer::kFill;
        const bool whole = rng() % 2 == 0;
        l.x = whole ? -3 : static_cast<int32_t>(rng() % 700) - 30;
        l.y = whole ? 0 : static_cast<int32_t>(rng() % 500) - 10;
        l.w = whole ? 700 : static_cast<int32_t>(rng() % 300);
        l.h = whole ? 480 : static_cast<int32_t>(rng() % 200);
      } else if (kind <= 8) {
        l.kind = canvas::Layer::kBlit;
        l.image = &images[rng() % images.size()];
        l.scale = scales[rng() % std::size(scales)];
        const bool whole = l.image->width == kFrameWidth && rng() % 2 == 0;
        l.x = whole ? 0 : static_cast<int32_t>(rng() % 700) - 100;
        l.y = whole ? 0 : static_cast<int32_t>(rng() % 500) - 100;
        l.sx = whole ? 0 : static_cast<int32_t>(rng() % 200) - 50;
        l.sy = whole ? 0 : static_cast<int32_t>(rng() % 200) - 50;
        l.w = whole ? kFrameWidth : 1 + static_cast<int32_t>(rng() % 600);
        l.h = whole ? kFrameHeight : 1 + static_cast<int32_t>(rng() % 400);
        if (whole) l.scale = 1.0;
      } else {
        l.kind = canvas::Layer::kCoverage;
        l.coverage = mask.data();
        l.w = 37;
        l.h = 53;
        l.x = static_cast<int32_t>(rng() % 700) - 30;
        l.y = static_cast<int32_t>(rng() % 520) - 20;
      }
      layers.push_back(l);
    }
    const canvas::Rect clip = sequence % 3 == 2 ? RandomClip(rng) : canvas::Rect{};
    // The reference, one drawing after another; `before` stops short of the
    // last one.
    auto want = NoiseFrame(sequence);
    auto before = NoiseFrame(sequence);
    DrawInTurn(layers, *want, *before);
    KeepOutside(*want, *NoiseFrame(sequence), clip);
    KeepOutside(*before, *NoiseFrame(sequence + 1000), clip);
    for (Isa isa : SupportedIsas()) {
      canvas::UseIsa(isa);
      for (int32_t again = 0; again < 2; ++again) {  // the second with resampled copies
        auto got = NoiseFrame(sequence);
        auto kept = NoiseFrame(sequence + 1000);
        canvas::Compose(*got, layers.data(), layers.size(), clip, kept.get());
        std::string name = "layer list " + std::to_string(sequence) + " (" +
                           std::to_string(layers.size()) + " layers) " + IsaName(isa);
        for (const canvas::Layer& l : layers) {
          char text[160];
          std::snprintf(text, sizeof text, "; kind %d (%lld, %lld) src (%d, %d) %d x %d %g %08X",
                        l.kind, static_cast<long long>(l.x), static_cast<long long>(l.y), l.sx,
                        l.sy, l.w, l.h, l.scale, l.argb);
          name += text;
        }
        ASSERT_TRUE(SameFrame(*got, *want, name));
        ASSERT_TRUE(SameFrame(*kept, *before, name + ", before the last"));
      }
    }
  }
}

// More resampled drawings of one picture in one list than the picture keeps
// copies of: a copy one drawing uses is never let go for another's.
TEST_F(CanvasTest, ManyScaledDrawingsOfOnePictureInOneList) {
  const Image image = ArtLikeImage(300, 200, 51);
  std::vector<canvas::Layer> layers;
  for (int32_t n = 0; n < 12; ++n) {
    canvas::Layer l;
    l.kind = canvas::Layer::kBlit;
    l.image = &image;
    l.x = 20 * n;
    l.y = 15 * n;
    l.w = 300;
    l.h = 200;
    l.scale = 0.3 + 0.1 * n;
    layers.push_back(l);
  }
  auto want = NoiseFrame(5);
  for (const canvas::Layer& l : layers) {
    canvas::reference::Blit(*want, image, static_cast<int32_t>(l.x), static_cast<int32_t>(l.y), 0,
                            0, l.w, l.h, l.scale);
  }
  for (int32_t round = 0; round < 3; ++round) {
    auto got = NoiseFrame(5);
    canvas::Compose(*got, layers.data(), layers.size());
    ASSERT_TRUE(SameFrame(*got, *want, "round " + std::to_string(round)));
  }
}

// A play frame's shape: a clear, a picture over the whole frame, sprites
// here and there, and a translucent fill over everything, as the composer
// composes it with the frame beneath the fill kept. The sprites lie in
// every way: none, apart, overlapping, one over the whole width, many;
// with and without a clip, and the picture's colour changed by fills
// before it.
TEST_F(CanvasTest, APlayFrameUnderAFadeAndTheFrameBeneathIt) {
  std::mt19937 rng(61);
  const Image picture = ArtLikeImage(640, 480, 62, true);
  const Image sprite = ArtLikeImage(90, 70, 63);
  const Image wide = ArtLikeImage(700, 40, 64);
  for (int32_t round = 0; round < 24; ++round) {
    std::vector<canvas::Layer> layers;
    canvas::Layer clear;
    clear.argb = 0xFF000000u | static_cast<uint32_t>(rng() & 0xFFFFFF);
    layers.push_back(clear);
    if (round % 3 == 1) {
      canvas::Layer fill;
      fill.kind = canvas::Layer::kFill;
      fill.w = kFrameWidth;
      fill.h = kFrameHeight;
      fill.argb = round % 2 == 0 ? 0xFFFFFFFFu : 0x80336699u;
      layers.push_back(fill);
    }
    canvas::Layer blit;
    blit.kind = canvas::Layer::kBlit;
    blit.image = &picture;
    blit.w = kFrameWidth;
    blit.h = kFrameHeight;
    layers.push_back(blit);
    const int32_t sprites = round % 8 == 7 ? 14 : round % 6;
    for (int32_t n = 0; n < sprites; ++n) {
      canvas::Layer l;
      l.kind = canvas::Layer::kBlit;
      l.image = round % 5 == 4 && n == 0 ? &wide : &sprite;
      l.x = static_cast<int32_t>(rng() % 700) - 60;
      l.y = static_cast<int32_t>(rng() % 520) - 30;
      l.w = l.image->width;
      l.h = l.image->height;
      l.scale = n % 3 == 2 ? 0.5 : 1.0;
      layers.push_back(l);
    }
    canvas::Layer over;
    over.kind = canvas::Layer::kFill;
    over.x = -1;
    over.w = kFrameWidth + 2;
    over.h = kFrameHeight;
    over.argb =
        (static_cast<uint32_t>(1 + rng() % 254) << 24) | static_cast<uint32_t>(rng() & 0xFFFFFF);
    layers.push_back(over);
    const canvas::Rect clip = round % 4 == 3 ? RandomClip(rng) : canvas::Rect{};
    auto want = NoiseFrame(round);
    auto before = NoiseFrame(round);
    DrawInTurn(layers, *want, *before);
    KeepOutside(*want, *NoiseFrame(round), clip);
    KeepOutside(*before, *NoiseFrame(round + 500), clip);
    for (Isa isa : SupportedIsas()) {
      canvas::UseIsa(isa);
      const std::string name = "round " + std::to_string(round) + " " + IsaName(isa);
      auto got = NoiseFrame(round);
      canvas::Compose(*got, layers.data(), layers.size(), clip);
      ASSERT_TRUE(SameFrame(*got, *want, name));
      auto again = NoiseFrame(round);
      auto kept = NoiseFrame(round + 500);
      canvas::Compose(*again, layers.data(), layers.size(), clip, kept.get());
      ASSERT_TRUE(SameFrame(*again, *want, name + ", keeping the frame beneath"));
      ASSERT_TRUE(SameFrame(*kept, *before, name + ", the frame beneath"));
    }
  }
}

// A clear with a picture over it, in one pass, against the clear and the
// reference blit: pictures of the frame's size and larger (art-like runs and
// noise), one too small (which takes the plain path), each within a clip.
TEST_F(CanvasTest, ClearAndBlitEqualsClearThenBlit) {
  std::mt19937 rng(5);
  std::vector<Image> images;
  images.push_back(ArtLikeImage(640, 480, 21));
  images.push_back(RandomImage(rng, 700, 500));
  images.push_back(ArtLikeImage(300, 200, 22));
  images.push_back(ArtLikeImage(640, 480, 23, true));
  for (int32_t round = 0; round < 24; ++round) {
    const Image& image = images[static_cast<size_t>(round) % images.size()];
    const uint32_t colour = round % 4 == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(rng());
    const canvas::Rect clip = round % 3 == 0 ? canvas::Rect{} : RandomClip(rng);
    auto want = NewFrame(colour);
    canvas::reference::Blit(*want, image, 0, 0, 0, 0, kFrameWidth, kFrameHeight, 1.0);
    KeepOutside(*want, *NoiseFrame(round), clip);
    for (Isa isa : SupportedIsas()) {
      canvas::UseIsa(isa);
      auto got = NoiseFrame(round);
      canvas::ClearAndBlit(*got, colour, image, clip);
      ASSERT_TRUE(SameFrame(*got, *want,
                            "clear and blit, round " + std::to_string(round) + " " + IsaName(isa)));
    }
  }
}

TEST_F(CanvasTest, ClearReplacesEveryPixel) {
  for (Isa isa : SupportedIsas()) {
    canvas::UseIsa(isa);
    auto frame = NoiseFrame(4);
    canvas::Clear(*frame, 0x00ABCDEF);
    EXPECT_TRUE(SameFrame(*frame, *NewFrame(0x00ABCDEF), std::string("clear ") + IsaName(isa)));
  }
}

// ---- A fill laid on a kept frame, and the magnified frame for presenting.

// FillOver against copying the kept frame and filling by the reference:
// the ends of alpha, translucent colours, clips, and the kept frame itself
// as the destination.
TEST_F(CanvasTest, FillOverEqualsCopyThenFill) {
  std::mt19937 rng(13);
  const uint32_t colours[] = {0x00FFFFFF, 0x01000000, 0x1E000000, 0x32000000,
                              0x80FF8040, 0xFE123456, 0xFF00FF00, 0x88FFFFFF};
  for (int32_t round = 0; round < 24; ++round) {
    const uint32_t colour = round < 8 ? colours[round] : static_cast<uint32_t>(rng());
    const canvas::Rect clip = round % 3 == 2 ? RandomClip(rng) : canvas::Rect{};
    // Flat stretches (as drawn art has) beside noise, so that both the
    // repeated groups and the others are met.
    auto kept = NoiseFrame(round);
    for (int32_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
      if ((i / 37) % 3 != 0) kept->pixels[i] = 0xFF000000u | static_cast<uint32_t>(i / 999);
    }
    auto want = std::make_unique<Frame>(*kept);
    canvas::reference::Fill(*want, 0, 0, kFrameWidth, kFrameHeight, colour);
    KeepOutside(*want, *NoiseFrame(round + 100), clip);
    const std::string name = "fill over, round " + std::to_string(round);
    for (Isa isa : SupportedIsas()) {
      canvas::UseIsa(isa);
      auto got = NoiseFrame(round + 100);
      canvas::FillOver(*got, *kept, colour, clip);
      ASSERT_TRUE(SameFrame(*got, *want, name + " " + IsaName(isa)));
      if (round % 4 == 0) {  // laid on the kept frame itself
        auto same = std::make_unique<Frame>(*kept);
        auto inPlace = std::make_unique<Frame>(*kept);
        canvas::reference::Fill(*inPlace, 0, 0, kFrameWidth, kFrameHeight, colour);
        KeepOutside(*inPlace, *kept, clip);
        canvas::FillOver(*same, *same, colour, clip);
        ASSERT_TRUE(SameFrame(*same, *inPlace, name + " in place " + IsaName(isa)));
      }
    }
  }
}

// A destination buffer for ScaleRows with guard bytes before and after it.
struct Target {
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kUnwritten = 0xA5;
  int32_t width, height;
  int64_t pitch;
  std::vector<uint8_t> bytes;
  Target(int32_t w, int32_t h, int64_t extraPitch)
      : width(w),
        height(h),
        pitch(int64_t{w} * 4 + extraPitch),
        bytes(static_cast<size_t>(pitch * h) + 2 * kGuard, kUnwritten) {}
  uint8_t* pixels() { return bytes.data() + kGuard; }
};

// Every kernel set against the pixel-by-pixel reference, byte for byte over
// the whole buffer: small scales at odd offsets over all rows and some, the
// wide scales over a few rows, in both channel orders, on rows that start
// at odd addresses. Outside the magnified rows nothing may change.
TEST_F(CanvasTest, ScaleRowsMatchesTheReferenceAndWritesOnlyItsRows) {
  std::mt19937 rng(17);
  auto frame = std::make_unique<Frame>();
  for (uint32_t& p : frame->pixels) p = static_cast<uint32_t>(rng());
  struct Case {
    int32_t scale, top, bottom, x, y;
  } cases[] = {
      {1, 0, 480, 0, 0}, {1, 7, 13, 3, 5},    {2, 0, 480, 1, 1},   {2, 100, 101, 5, 3},
      {3, 0, 480, 3, 7}, {3, 1, 479, 1, 0},   {4, 0, 480, 0, 0},   {4, 13, 250, 9, 11},
      {5, 0, 480, 1, 3}, {5, 477, 480, 5, 1}, {5, 200, 200, 1, 1}, {7, 0, 30, 3, 1},
      {8, 0, 40, 3, 1},  {11, 0, 9, 5, 2},    {16, 2, 5, 1, 1},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    for (canvas::PixelOrder order :
         {canvas::PixelOrder::kXrgb8888, canvas::PixelOrder::kXbgr8888}) {
      const int32_t width = c.x + kFrameWidth * c.scale + 3;
      const int32_t height = c.y + c.bottom * c.scale + 2;
      const int64_t extra = (n++ % 2) * 6;  // rows 6 bytes longer: odd addresses
      Target want(width, height, extra);
      ASSERT_TRUE(canvas::reference::ScaleRows(*frame, c.top, c.bottom, c.scale, want.pixels(),
                                               want.pitch, width, height, c.x, c.y, order));
      // The reference itself writes only the magnified rows' columns.
      const int64_t firstRow = c.y + int64_t{c.top} * c.scale;
      const int64_t endRow = c.y + int64_t{c.bottom} * c.scale;
      for (size_t i = 0; i < want.bytes.size(); ++i) {
        const int64_t at = static_cast<int64_t>(i) - static_cast<int64_t>(Target::kGuard);
        const int64_t row = at < 0 ? -1 : at / want.pitch, col = at < 0 ? -1 : at % want.pitch;
        const bool inside = at >= 0 && row >= firstRow && row < endRow && col >= int64_t{c.x} * 4 &&
                            col < (c.x + int64_t{kFrameWidth} * c.scale) * 4;
        if (!inside) {
          ASSERT_EQ(want.bytes[i], Target::kUnwritten) << "byte " << i;
        }
      }
      for (Isa isa : SupportedIsas()) {
        canvas::UseIsa(isa);
        Target got(width, height, extra);
        ASSERT_TRUE(canvas::ScaleRows(*frame, c.top, c.bottom, c.scale, got.pixels(), got.pitch,
                                      width, height, c.x, c.y, order));
        const auto diff = std::mismatch(got.bytes.begin(), got.bytes.end(), want.bytes.begin());
        ASSERT_TRUE(diff.first == got.bytes.end())
            << IsaName(isa) << " scale " << c.scale << " rows " << c.top << ".." << c.bottom
            << " at (" << c.x << ", " << c.y << ")"
            << (order == canvas::PixelOrder::kXbgr8888 ? " xbgr" : " xrgb") << ": byte "
            << (diff.first - got.bytes.begin()) << " is 0x" << std::hex << int{*diff.first}
            << " instead of 0x" << int{*diff.second};
      }
    }
  }
}

TEST_F(CanvasTest, ScaleRowsRefusesWhatDoesNotFitAndWritesNothing) {
  auto frame = NoiseFrame(9);
  const int32_t w = 1300, h = 980;
  struct Case {
    const char* name;
    int32_t top, bottom, scale, x, y, width, height;
    int64_t pitch;
  } cases[] = {
      {"scale 0", 0, 480, 0, 0, 0, w, h, w * 4},
      {"scale past the largest", 0, 1, canvas::kMaxScale + 1, 0, 0, w, h, w * 4},
      {"negative top", -1, 10, 2, 0, 0, w, h, w * 4},
      {"bottom past the frame", 0, 481, 2, 0, 0, w, h, w * 4},
      {"top after bottom", 11, 10, 2, 0, 0, w, h, w * 4},
      {"pitch shorter than a row", 0, 480, 2, 0, 0, w, h, w * 4 - 1},
      {"negative x", 0, 480, 2, -1, 0, w, h, w * 4},
      {"too wide", 0, 480, 2, 21, 0, w, h, w * 4},
      {"too high", 0, 480, 2, 0, 21, w, h, w * 4},
      {"negative width", 0, 480, 2, 0, 0, -1, h, w * 4},
      {"last row past the bottom", 470, 480, 2, 0, 0, w, 959, w * 4},
  };
  for (const Case& c : cases) {
    for (Isa isa : SupportedIsas()) {
      canvas::UseIsa(isa);
      Target t(w, h, 0);
      EXPECT_FALSE(canvas::ScaleRows(*frame, c.top, c.bottom, c.scale, t.pixels(), c.pitch, c.width,
                                     c.height, c.x, c.y))
          << c.name;
      EXPECT_FALSE(canvas::reference::ScaleRows(*frame, c.top, c.bottom, c.scale, t.pixels(),
                                                c.pitch, c.width, c.height, c.x, c.y))
          << c.name;
      EXPECT_TRUE(std::all_of(t.bytes.begin(), t.bytes.end(),
                              [](uint8_t b) { return b == Target::kUnwritten; }))
          << c.name << " " << IsaName(isa);
    }
  }
  Target t(w, h, 0);
  EXPECT_FALSE(canvas::ScaleRows(*frame, 0, 1, 1, nullptr, w * 4, w, h, 0, 0));
  EXPECT_TRUE(canvas::ScaleRows(*frame, 5, 5, 2, t.pixels(), t.pitch, w, h, 0, 0));
  EXPECT_TRUE(canvas::ScaleRows(*frame, 470, 480, 2, t.pixels(), t.pitch, w, 960, 20, 0));
}

}  // namespace
