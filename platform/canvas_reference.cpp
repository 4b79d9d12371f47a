// SPDX-License-Identifier: MIT
// The slow, obviously correct canvas: one pixel at a time, straight from the
// mixing and mapping rules in canvas.h. Tests and the benchmark hold the fast
// canvas to it bit for bit; the game never calls it.
#include <cmath>
#include <cstring>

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
  if (image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return;
  }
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
      const uint32_t src =
          image.pixels[static_cast<size_t>(row) * static_cast<size_t>(image.width) +
                       static_cast<size_t>(col)];
      uint32_t& d = frame.pixels[fy * kFrameWidth + fx];
      d = MixPixel(src, d);
    }
  }
}

void MixCoverage(Frame& frame, const uint8_t* coverage, int32_t w, int32_t rows, int64_t x,
                 int64_t y, uint32_t argb) {
  if (coverage == nullptr) return;
  for (int32_t fy = 0; fy < kFrameHeight; ++fy) {
    for (int32_t fx = 0; fx < kFrameWidth; ++fx) {
      const int64_t i = fx - x, j = fy - y;
      if (i < 0 || i >= w || j < 0 || j >= rows) continue;
      const uint32_t cover = coverage[j * w + i];
      const uint32_t a = ((argb >> 24) * cover + 127) / 255;
      uint32_t& d = frame.pixels[fy * kFrameWidth + fx];
      d = MixPixel((a << 24) | (argb & 0x00FFFFFF), d);
    }
  }
}

bool ScaleRows(const Frame& frame, int32_t top, int32_t bottom, int32_t scale, void* dst,
               int64_t pitch, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y,
               PixelOrder order) {
  if (scale < 1 || scale > kMaxScale || top < 0 || bottom > kFrameHeight || top > bottom) {
    return false;
  }
  if (dst == nullptr || dstWidth < 0 || dstHeight < 0 || pitch < int64_t{dstWidth} * 4)
    return false;
  if (x < 0 || y < 0 || x + int64_t{kFrameWidth} * scale > dstWidth ||
      y + int64_t{bottom} * scale > dstHeight) {
    return false;
  }
  for (int32_t r = top; r < bottom; ++r) {
    for (int32_t c = 0; c < kFrameWidth; ++c) {
      uint32_t p = frame.pixels[r * kFrameWidth + c];
      if (order == PixelOrder::kXbgr8888) {
        p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
      }
      for (int32_t j = 0; j < scale; ++j) {
        for (int32_t i = 0; i < scale; ++i) {
          const int64_t row = y + int64_t{r} * scale + j, col = x + int64_t{c} * scale + i;
          std::memcpy(static_cast<uint8_t*>(dst) + row * pitch + col * 4, &p, 4);
        }
      }
    }
  }
  return true;
}

}  // namespace reference
}  // namespace canvas
