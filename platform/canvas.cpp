// The fast canvas. It must give exactly the pixels of canvas_reference.cpp;
// it only precomputes what the reference computes per pixel.
#include <algorithm>
#include <cmath>

#include "platform/canvas.h"

namespace canvas {

void Clear(Frame& frame, uint32_t argb) {
  std::fill(std::begin(frame.pixels), std::end(frame.pixels), argb);
}

void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h,
          uint32_t argb) {
  if (w <= 0 || h <= 0 || (argb >> 24) == 0) return;
  const int64_t x0 = std::max<int64_t>(x, 0);
  const int64_t y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + w, kFrameWidth);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + h, kFrameHeight);
  for (int64_t fy = y0; fy < y1; ++fy) {
    uint32_t* row = frame.pixels + fy * kFrameWidth;
    for (int64_t fx = x0; fx < x1; ++fx) row[fx] = MixPixel(argb, row[fx]);
  }
}

void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx,
          int32_t sy, int32_t w, int32_t h, double scale) {
  if (image.empty() || w <= 0 || h <= 0) return;
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const int32_t n = CoveredLength(w, scale);
  const int32_t m = CoveredLength(h, scale);
  // Only the covered pixels inside the frame are visited.
  const int64_t i0 = std::max<int64_t>(0, -static_cast<int64_t>(dx));
  const int64_t i1 = std::min<int64_t>(n, kFrameWidth - static_cast<int64_t>(dx));
  const int64_t j0 = std::max<int64_t>(0, -static_cast<int64_t>(dy));
  const int64_t j1 = std::min<int64_t>(m, kFrameHeight - static_cast<int64_t>(dy));
  if (i0 >= i1 || j0 >= j1) return;
  std::vector<int32_t> columns(static_cast<size_t>(i1 - i0));
  for (int64_t i = i0; i < i1; ++i) {
    columns[i - i0] =
        Wrap(SampledIndex(sx, static_cast<int32_t>(i), scale), image.width);
  }
  for (int64_t j = j0; j < j1; ++j) {
    const int32_t r =
        Wrap(SampledIndex(sy, static_cast<int32_t>(j), scale), image.height);
    const uint32_t* src = image.pixels.data() + static_cast<size_t>(r) * image.width;
    uint32_t* dst = frame.pixels + (dy + j) * kFrameWidth;
    for (int64_t i = i0; i < i1; ++i) {
      uint32_t& d = dst[dx + i];
      d = MixPixel(src[columns[i - i0]], d);
    }
  }
}

}  // namespace canvas
