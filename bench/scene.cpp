// SPDX-License-Identifier: MIT
// The benchmark's frames and images.
#include "bench/scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace bench {

namespace {

// Signed distance in pixels to a shape's edge, negative inside.
using Distance = std::function<double(double x, double y)>;

double Ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  // Scaled by the smaller radius: close enough to a distance near the edge.
  return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * std::min(rx, ry);
}

double Box(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
  return std::max(dx, dy);
}

// Draws a shape with one pixel of anti-aliased edge; `colour` gives the RGB
// of each inside pixel, `opacity` the alpha of its body (255 for most art).
canvas::Image Shape(int32_t width, int32_t height, const Distance& distance,
                    const std::function<uint32_t(int32_t, int32_t)>& colour,
                    const std::function<double(double, double)>& opacity = nullptr) {
  canvas::Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double cover = std::clamp(0.5 - distance(px, py), 0.0, 1.0);
      if (opacity) cover *= opacity(px, py);
      const uint32_t a = static_cast<uint32_t>(std::lround(cover * 255.0));
      image.pixels[static_cast<size_t>(y * width + x)] =
          a == 0 ? 0 : (a << 24) | (colour(x, y) & 0x00FFFFFF);
    }
  }
  return image;
}

uint32_t Shade(uint32_t base, int32_t x, int32_t y) {
  // A little texture so that runs of equal pixels are not the norm.
  const uint32_t n = static_cast<uint32_t>((x * 7 + y * 13) & 15);
  return base + (n << 16) + (n << 8) + n;
}

canvas::Image MakeCharacter() {
  return Shape(
      640, 480,
      [](double x, double y) {
        const double head = Ellipse(x, y, 250, 170, 150, 130);
        const double body = Ellipse(x, y, 250, 420, 190, 150);
        const double ear = Ellipse(x, y, 130, 70, 40, 55);
        return std::min({head, body, ear});
      },
      [](int32_t x, int32_t y) { return Shade(0xE0A080, x, y); });
}

canvas::Image MakeSparkleSheet() {
  // Five cells of stars with soft, translucent glows.
  return Shape(
      2560, 512,
      [](double x, double y) {
        const double cx = std::floor(x / 512) * 512 + 256;
        const double dx = std::abs(x - cx), dy = std::abs(y - 256);
        const double star = std::min(dx * 6 + dy, dy * 6 + dx) - 200;
        return std::min(star, Ellipse(x, y, cx, 256, 120, 120));
      },
      [](int32_t x, int32_t y) { return Shade(0xF0E040, x, y); },
      [](double x, double y) {
        const double cx = std::floor(x / 512) * 512 + 256;
        const double r = std::hypot(x - cx, y - 256);
        return r < 60 ? 1.0 : std::clamp(1.2 - r / 200, 0.15, 1.0);
      });
}

canvas::Image MakeItem(uint32_t base) {
  return Shape(
      128, 128,
      [](double x, double y) {
        const double angle = std::atan2(y - 64, x - 64);
        return std::hypot(x - 64, y - 64) - (48 + 8 * std::cos(angle * 12));
      },
      [base](int32_t x, int32_t y) { return Shade(base, x, y); });
}

canvas::Image MakeCloche() {
  return Shape(
      512, 512,
      [](double x, double y) {
        const double dome = std::max(Ellipse(x, y, 256, 400, 230, 300), y - 400);
        const double plate = Box(x, y, 10, 400, 502, 440);
        const double knob = Ellipse(x, y, 256, 90, 30, 24);
        return std::min({dome, plate, knob});
      },
      [](int32_t x, int32_t y) { return Shade(0xB8C0C8, x, y); });
}

canvas::Image MakePicture(uint32_t base) {
  return Shape(
      640, 480, [](double, double) { return -1.0; },
      [base](int32_t x, int32_t y) {
        return Shade(base, x, y) ^ ((x / 40 + y / 40) & 1) * 0x202020;
      });
}

// Glyph stand-ins: dark blue strokes whose alpha is the coverage, as text
// drawn with anti-aliasing gives.
canvas::Image MakeGlyph(int32_t width, int32_t height, const Distance& distance) {
  return Shape(width, height, distance, [](int32_t, int32_t) { return 0x000040u; });
}

canvas::Image MakeArt(int32_t id) {
  switch (id) {
    case kCharacter: return MakeCharacter();
    case kSparkle: return MakeSparkleSheet();
    case kItem: return MakeItem(0xD08020);
    case kCloche: return MakeCloche();
    case kMenu: return MakePicture(0x406080);
    case kChart: return MakePicture(0x80A060);
    case kUni: return MakeItem(0xD08020);
    case kGuni: return MakeItem(0xA06010);
    case kGikura: return MakeItem(0xE04020);
    case kGnegi: return MakeItem(0x40A040);
    case kDigit1:
      return MakeGlyph(40, 80, [](double x, double y) { return Box(x, y, 16, 14, 24, 70); });
    case kDigit2:
      return MakeGlyph(
          40, 80, [](double x, double y) { return std::abs(Ellipse(x, y, 20, 42, 14, 26)) - 4; });
    case kCounter:
      return MakeGlyph(50, 50, [](double x, double y) {
        double d = 1e9;
        for (double row : {8.0, 20.0, 32.0, 44.0})
          d = std::min(d, Box(x, y, 5, row - 2, 45, row + 2));
        for (double col : {10.0, 25.0, 40.0}) d = std::min(d, Box(x, y, col - 2, 6, col + 2, 46));
        return d;
      });
  }
  return canvas::Image();
}

}  // namespace

canvas::Image MadeArt(int32_t id) { return MakeArt(id); }

std::vector<Recipe> Recipes() {
  auto blit = [](int32_t image, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 double scale) { return Op{Op::kBlit, image, x, y, sx, sy, w, h, scale, 0}; };
  auto fill = [](int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
    return Op{Op::kFill, 0, x, y, 0, 0, w, h, 1.0, argb};
  };
  const Op clear{Op::kClear, 0, 0, 0, 0, 0, 0, 0, 1.0, 0xFF000000};
  // Everything a play frame can draw at once: the sparkle of a good
  // judgement, a served item, the raised cloche, the score.
  const std::vector<Op> play = {clear,
                                fill(0, 0, 640, 480, 0xFFFFFFFF),
                                blit(kCharacter, 0, 0, 0, 0, 640, 480, 1.0),
                                blit(kSparkle, 190, 100, -1536, 0, 512, 512, 0.5),
                                blit(kItem, 470, 280, 0, 0, 128, 128, 1.0),
                                blit(kCloche, 350, -80, 0, 0, 512, 512, 0.7),
                                blit(kDigit1, 16, 16, 0, 0, 40, 80, 1.0),
                                blit(kDigit2, 56, 16, 0, 0, 40, 80, 1.0),
                                blit(kCounter, 90, 16, 0, 0, 50, 50, 1.0)};
  auto with = [&play](const Op& last) {
    std::vector<Op> ops = play;
    ops.push_back(last);
    return ops;
  };
  return {
      // ... under the clear fade's overlay, all composed anew.
      {"play", with(fill(0, 0, 640, 480, 0x32000000))},
      // Half way through the game-over fade: its black overlay over the
      // round's last play frame, which is kept from beneath it.
      {"fade", with(fill(0, 0, 640, 480, 0x1E000000)), play.size()},
      {"menu", {clear, blit(kMenu, 0, 0, 0, 0, 640, 480, 1.0), fill(0, 120, 640, 120, 0x88FFFFFF)}},
      {"opening",
       {clear, blit(kChart, 0, 0, 0, 0, 640, 480, 1.0), fill(0, 0, 640, 480, 0x80FFFFFF),
        blit(kUni, 80, 120, 0, 0, 128, 128, 1.0), blit(kGuni, 80, 270, 0, 0, 128, 128, 1.0),
        blit(kGikura, 380, 120, 0, 0, 128, 128, 1.0), blit(kGnegi, 380, 270, 0, 0, 128, 128, 1.0)}},
  };
}

}  // namespace bench
