// The frame canvas: a 640 x 480 ARGB32 picture in memory and the three ways
// the game draws on it (replace, fill, blit). Everything the player sees is
// composed here on the CPU; the window backends only present the result.
//
// Colours are straight (not premultiplied) ARGB, alpha in the top byte. Every
// drawing other than Clear mixes each of the four channels as
//   out = round((src * a + dst * (255 - a)) / 255),  a = source alpha,
// and since 255 is odd the quotient is never an exact half, so rounding to
// nearest is unambiguous: out = (src * a + dst * (255 - a) + 127) / 255.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ops.h"

namespace canvas {

// One decoded image: straight ARGB pixels, row-major, width * height of them.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
};

// The frame: kFrameWidth * kFrameHeight pixels, row-major.
struct Frame {
  uint32_t pixels[kFrameWidth * kFrameHeight];
};

// One channel of the mixing rule (exact, rounded to nearest).
inline uint32_t MixChannel(uint32_t src, uint32_t dst, uint32_t a) {
  return (src * a + dst * (255 - a) + 127) / 255;
}

// Mixes one ARGB source pixel over one ARGB destination pixel by the
// source's alpha, every channel by the same rule.
inline uint32_t MixPixel(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= MixChannel((src >> shift) & 0xFF, (dst >> shift) & 0xFF, a) << shift;
  }
  return out;
}

// Number of frame pixels a region of `length` image pixels covers at `scale`:
// length * scale rounded to nearest, an exact half rounding down.
int32_t CoveredLength(int32_t length, double scale);

// Image column (or row) shown at covered offset i from the region's origin
// `start` at `scale`, before wrap-around: start + floor((i + 1/2) / scale).
int64_t SampledIndex(int32_t start, int32_t i, double scale);

// The non-negative remainder of c by size (size > 0).
inline int32_t Wrap(int64_t c, int32_t size) {
  int64_t r = c % size;
  return static_cast<int32_t>(r < 0 ? r + size : r);
}

// Every pixel becomes argb.
void Clear(Frame& frame, uint32_t argb);

// Mixes argb over the rectangle, clipped to the frame.
void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);

// Mixes the (sx, sy, w, h) region of the image, scaled by `scale` with its
// top-left kept at (dx, dy), over the frame. Source coordinates wrap around
// the image; covered pixels outside the frame are dropped. An empty image,
// a non-positive region or a scale that is not a positive finite number
// draws nothing.
void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale);

// The slow, obviously correct versions of Fill and Blit: one pixel at a
// time, straight from the rules above. The fast code is tested against them.
namespace reference {
void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale);
}  // namespace reference

}  // namespace canvas
