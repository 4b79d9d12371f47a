// SPDX-License-Identifier: MIT
// The frame canvas: a 640 x 480 ARGB32 picture in memory and the three ways
// the game draws on it (replace, fill, blit). Everything the player sees is
// composed here on the CPU; the window backends only present the result.
//
// Colours are straight (not premultiplied) ARGB, alpha in the top byte. Every
// drawing other than Clear mixes each of the four channels as
//   out = round((src * a + dst * (255 - a)) / 255),  a = source alpha,
// and since 255 is odd the quotient is never an exact half, so rounding to
// nearest is unambiguous: out = (src * a + dst * (255 - a) + 127) / 255.
// The fast code computes the same quotient without dividing: see DivideBy255.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/constants.h"

namespace canvas {

struct ImageDerived;

// What the fast canvas derives from an image and keeps with it: which runs
// of each row are transparent, opaque or neither, and resampled copies for
// scaled drawings that recur. Made on first use, and made
// again when the image's size or pixel buffer changes. A copy of an image
// starts without it. Pixels changed in place after the image was drawn
// must be followed by Forget().
class ImageCache {
 public:
  ImageCache();
  ~ImageCache();
  ImageCache(const ImageCache&);
  ImageCache& operator=(const ImageCache&);
  ImageCache(ImageCache&&) noexcept;
  ImageCache& operator=(ImageCache&&) noexcept;

  void Forget();
  std::unique_ptr<ImageDerived>& data() { return data_; }

 private:
  std::unique_ptr<ImageDerived> data_;
};

// One decoded image: straight ARGB pixels, row-major, width * height of them.
// A plain record; `cache` is the canvas's own and never needs setting.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  mutable ImageCache cache;

  bool empty() const { return width <= 0 || height <= 0; }
};

// The frame: kFrameWidth * kFrameHeight pixels, row-major. Aligned to a
// cache line so that whole rows of vector stores never straddle one at the
// frame's start.
struct alignas(64) Frame {
  uint32_t pixels[kFrameWidth * kFrameHeight];
};

// One channel of the mixing rule (exact, rounded to nearest).
inline uint32_t MixChannel(uint32_t src, uint32_t dst, uint32_t a) {
  return (src * a + dst * (255 - a) + 127) / 255;
}

// floor(t / 255) for every t in 0..65535 by one add, one multiply and one
// shift, the form the vector code uses in 16-bit lanes: a high-half multiply
// of t + 1 by 257. The mixing numerator never exceeds 255 * 255 + 127 =
// 65152, so t + 1 always fits the lane; a test checks the identity for
// every t.
inline uint32_t DivideBy255(uint32_t t) { return ((t + 1) * 257u) >> 16; }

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

// A rectangle of frame pixels: columns x0 to x1 - 1, rows y0 to y1 - 1. The
// drawings below take one as a clip: pixels outside it are left as they
// are, and those inside come out exactly as they would without it, so a
// frame can be composed again in the part that changed only. The default
// is the whole frame; a clip reaching past the frame is cut to it.
struct Rect {
  int32_t x0 = 0, y0 = 0, x1 = kFrameWidth, y1 = kFrameHeight;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Every pixel becomes argb.
void Clear(Frame& frame, uint32_t argb, const Rect& clip = Rect{});

// Mixes argb over the rectangle, clipped to the frame.
void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb,
          const Rect& clip = Rect{});

// Mixes the (sx, sy, w, h) region of the image, scaled by `scale` with its
// top-left kept at (dx, dy), over the frame. Source coordinates wrap around
// the image; covered pixels outside the frame are dropped. An empty image,
// a non-positive region or a scale that is not a positive finite number
// draws nothing, and so does an image with fewer pixels than width * height.
void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale, const Rect& clip = Rect{});

// Inside the clip, dst becomes kept with argb mixed over every pixel: what
// copying kept into dst and then Fill(dst, 0, 0, kFrameWidth, kFrameHeight,
// argb, clip) give, in one pass that reads kept and writes dst once (a fade
// laid on a frame kept from beneath it). Outside the clip dst is left as it
// is. dst and kept may be the same frame.
void FillOver(Frame& dst, const Frame& kept, uint32_t argb, const Rect& clip = Rect{});

// Clear(argb) and then a picture over the whole frame, Blit(image, 0, 0, 0,
// 0, kFrameWidth, kFrameHeight, 1.0), in one pass that writes each pixel
// once: the picture's opaque runs are copied, its transparent runs take the
// colour, and only the pixels in between are mixed.
void ClearAndBlit(Frame& frame, uint32_t argb, const Image& image, const Rect& clip = Rect{});

// How a destination of ScaleRows lays out a pixel's 32 bits.
enum class PixelOrder : uint8_t {
  // As the frame: blue in the lowest byte, then green, red, and the frame's
  // alpha byte copied as it is (XRGB8888 surfaces, such as SDL's RGB888
  // window surfaces, ignore it).
  kXrgb8888,
  // Red and blue swapped (XBGR8888), the top byte again copied as it is.
  kXbgr8888,
};

// The largest whole factor ScaleRows takes.
constexpr int32_t kMaxScale = 16;

// Shows frame rows [top, bottom) magnified by the whole factor `scale`
// (1..kMaxScale) in a destination of dstWidth x dstHeight pixels whose rows
// lie `pitch` bytes apart from `dst` on: frame pixel (c, r) becomes the
// scale x scale block whose top-left is (x + c * scale, y + r * scale).
// Each frame pixel is written `scale` times and the row so made copied
// scale - 1 times; above 1 MiB of output the row is made in a buffer of
// its own and written to all `scale` rows with non-temporal stores, which
// leave the destination out of the cache. Nothing else is written: no byte
// outside those rows, nor outside columns x .. x + kFrameWidth * scale - 1
// of them. The rows need no alignment. Returns false, writing nothing, when the arguments make no
// sense: a scale out of range, rows outside the frame, a pitch shorter
// than a row, or magnified rows that do not lie wholly inside the
// destination (columns x .. x + kFrameWidth * scale - 1 must exist, and
// rows up to y + bottom * scale - 1). An empty range of rows writes nothing
// and succeeds.
bool ScaleRows(const Frame& frame, int32_t top, int32_t bottom, int32_t scale, void* dst,
               int64_t pitch, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y,
               PixelOrder order = PixelOrder::kXrgb8888);

// Mixes argb over the frame through an 8-bit coverage mask of w x rows
// bytes with its top-left at (x, y): each pixel's source alpha is argb's
// alpha x coverage / 255, rounded to nearest, and the pixel is mixed by the
// rule above. What falls outside the frame or the clip is left alone. Text
// is drawn this way, glyph by glyph.
void MixCoverage(Frame& frame, const uint8_t* coverage, int32_t w, int32_t rows, int64_t x,
                 int64_t y, uint32_t argb, const Rect& clip = Rect{});

// One drawing of a list that Compose draws: what Clear, Fill, Blit or
// MixCoverage would draw with the same arguments.
struct Layer {
  enum Kind : uint8_t { kClear, kFill, kBlit, kCoverage };
  Kind kind = kClear;
  int64_t x = 0, y = 0;          // where it lands (kCoverage: the mask's top-left)
  int32_t sx = 0, sy = 0;        // kBlit: the region's origin in the image
  int32_t w = 0, h = 0;          // kFill: the rectangle; kBlit: the region; kCoverage: the mask
  uint32_t argb = 0;             // kClear, kFill, kCoverage
  double scale = 1.0;            // kBlit
  const Image* image = nullptr;  // kBlit
  const uint8_t* coverage = nullptr;  // kCoverage: w x h bytes, row-major
};

// Draws the layers in order inside the clip, giving exactly the pixels of
// drawing them one after another, in one pass over the frame: each row of
// the clip is taken through every layer that reaches it in a row buffer
// that stays in the processor's cache, and written to the frame once. A
// clear is only written where nothing opaque covers it, and a last fill
// over the whole row mixes the buffer straight into the frame. With
// `beforeLast`, the rows as they were before the last layer are written
// there too, inside the clip (the frame a fade is laid on). The layers'
// images and coverage need only outlive the call.
void Compose(Frame& frame, const Layer* layers, size_t count, const Rect& clip = Rect{},
             Frame* beforeLast = nullptr);

// The mixing kernels behind the drawing calls, one set per instruction set.
// The widest set the processor supports is chosen on first use; tests and
// the benchmark may switch to a narrower one to check each. kSimd128 is
// WebAssembly's, the only vector set of the browser's build; the SSE2 and
// AVX2 sets are the desktop's.
enum class Isa { kScalar, kSse2, kAvx2, kSimd128 };
bool IsaSupported(Isa isa);
// Switches the kernels; returns false (and changes nothing) when the
// processor lacks the set.
bool UseIsa(Isa isa);
Isa ActiveIsa();
// The widest set the processor supports: the one the canvas starts with.
Isa WidestIsa();
// "scalar", "sse2", "avx2" or "simd128".
const char* IsaName(Isa isa);
// Every set, narrowest first.
constexpr Isa kAllIsas[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kSimd128};

// dst[k] = MixPixel(src[k], dst[k]) for 0 <= k < n; the arrays must not
// overlap.
void MixSpan(uint32_t* dst, const uint32_t* src, int32_t n);
// dst[k] = MixPixel(argb, dst[k]) for 0 <= k < n.
void MixColorSpan(uint32_t* dst, uint32_t argb, int32_t n);

// The slow, obviously correct versions of Fill, Blit and MixCoverage: one
// pixel at a time, straight from the rules above (canvas_reference.cpp). The fast code
// is tested against them; nothing else uses them.
namespace reference {
void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale);
// MixCoverage pixel by pixel, on the whole frame.
void MixCoverage(Frame& frame, const uint8_t* coverage, int32_t w, int32_t rows, int64_t x,
                 int64_t y, uint32_t argb);
// ScaleRows pixel by pixel, for the same arguments (and the same checks).
bool ScaleRows(const Frame& frame, int32_t top, int32_t bottom, int32_t scale, void* dst,
               int64_t pitch, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y,
               PixelOrder order = PixelOrder::kXrgb8888);
}  // namespace reference

}  // namespace canvas
