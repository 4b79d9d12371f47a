// The slow, obviously correct canvas: one pixel at a time, straight from the
// mixing and mapping rules in canvas.h. Tests and the benchmark hold the fast
// canvas to it bit for bit; the game never calls it.
#include <cmath>

#include "platform/canvas.h"

namespace canvas {

namespace reference {

// Both walk the whole frame and ask of each pixel whether the drawing covers
// it, so that their cost is bounded by the frame whatever the arguments.

void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  for (int32_t fy = 0; fy < kFrameHeight; ++fy) {
    for (int32_t fx = 0; fx < kFrameWidth; ++fx) {
      const int64_t i = static_cast<int64_t>(fx) - x;
      const int64_t j = static_cast<int64_t>(fy) - y;
      if (i < 0 || i >= w || j < 0 || j >= h) continue;
      uint32_t& d = frame.pixels[fy * kFrameWidth + fx];
      d = MixPixel(argb, d);
    }
  }
}

void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale) {
  if (image.empty() || w <= 0 || h <= 0) return;
  if (image.pixels.size() < static_cast<size_t>(image.width) * image.height) return;
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const int32_t n = CoveredLength(w, scale);
  const int32_t m = CoveredLength(h, scale);
  for (int32_t fy = 0; fy < kFrameHeight; ++fy) {
    for (int32_t fx = 0; fx < kFrameWidth; ++fx) {
      // The covered offset of this frame pixel from the top-left (dx, dy).
      const int64_t i = static_cast<int64_t>(fx) - dx;
      const int64_t j = static_cast<int64_t>(fy) - dy;
      if (i < 0 || i >= n || j < 0 || j >= m) continue;
      const int32_t col = Wrap(SampledIndex(sx, static_cast<int32_t>(i), scale), image.width);
      const int32_t row = Wrap(SampledIndex(sy, static_cast<int32_t>(j), scale), image.height);
      const uint32_t src = image.pixels[static_cast<size_t>(row) * image.width + col];
      uint32_t& d = frame.pixels[fy * kFrameWidth + fx];
      d = MixPixel(src, d);
    }
  }
}

}  // namespace reference
}  // namespace canvas
