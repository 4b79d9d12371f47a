// The slow, obviously correct canvas: one pixel at a time, straight from the
// mixing and mapping rules in canvas.h. Tests and the benchmark hold the fast
// canvas to it bit for bit.
#include <cmath>

#include "platform/canvas.h"

namespace canvas {

int32_t CoveredLength(int32_t length, double scale) {
  // Round to nearest with an exact half rounding down: ceil(v - 1/2).
  const double v = static_cast<double>(length) * scale;
  if (!(v > 0.5)) return 0;
  const double n = std::ceil(v - 0.5);
  return n > 1e9 ? 1000000000 : static_cast<int32_t>(n);
}

int64_t SampledIndex(int32_t start, int32_t i, double scale) {
  return static_cast<int64_t>(start) +
         static_cast<int64_t>(std::floor((static_cast<double>(i) + 0.5) / scale));
}

namespace reference {

void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h,
          uint32_t argb) {
  for (int64_t j = 0; j < h; ++j) {
    for (int64_t i = 0; i < w; ++i) {
      const int64_t fx = static_cast<int64_t>(x) + i;
      const int64_t fy = static_cast<int64_t>(y) + j;
      if (fx < 0 || fx >= kFrameWidth || fy < 0 || fy >= kFrameHeight) continue;
      uint32_t& d = frame.pixels[fy * kFrameWidth + fx];
      d = MixPixel(argb, d);
    }
  }
}

void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx,
          int32_t sy, int32_t w, int32_t h, double scale) {
  if (image.empty() || w <= 0 || h <= 0) return;
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const int32_t n = CoveredLength(w, scale);
  const int32_t m = CoveredLength(h, scale);
  for (int32_t j = 0; j < m; ++j) {
    const int64_t fy = static_cast<int64_t>(dy) + j;
    if (fy < 0 || fy >= kFrameHeight) continue;
    const int32_t row = Wrap(SampledIndex(sy, j, scale), image.height);
    for (int32_t i = 0; i < n; ++i) {
      const int64_t fx = static_cast<int64_t>(dx) + i;
      if (fx < 0 || fx >= kFrameWidth) continue;
      const int32_t col = Wrap(SampledIndex(sx, i, scale), image.width);
      const uint32_t src =
          image.pixels[static_cast<size_t>(row) * image.width + col];
      uint32_t& d = frame.pixels[fy * kFrameWidth + fx];
      d = MixPixel(src, d);
    }
  }
}

}  // namespace reference
}  // namespace canvas
