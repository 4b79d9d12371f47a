// The fast canvas. It must give exactly the pixels of canvas_reference.cpp:
// it precomputes what the reference computes per pixel (which image column
// and row each frame pixel shows) and mixes many pixels at once.
//
// The mixing works on 16-bit lanes. A pixel's four bytes are split into two
// lanes of "red and blue" and two of "alpha and green"; in each lane
//   t = (s - d) * a + 255 * d + 127
// is the rule's numerator s * a + d * (255 - a) + 127. It lies in 0..65152,
// so computing it modulo 2^16 (which is what 16-bit multiplies and adds do)
// gives it exactly, even though (s - d) * a alone may be negative. The
// quotient t / 255 is then taken by DivideBy255's multiply-and-shift.
//
// Groups of pixels that are wholly transparent are skipped and wholly opaque
// ones copied; both give what the rule gives, without the arithmetic.
#include "platform/canvas.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace canvas {

namespace {

// ---- Scalar kernels: the rule itself, for tails and machines without SIMD.

void MixSpanScalar(uint32_t* dst, const uint32_t* src, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[k] = MixPixel(src[k], dst[k]);
}

void MixColorSpanScalar(uint32_t* dst, uint32_t argb, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[k] = MixPixel(argb, dst[k]);
}

void FillSpanScalar(uint32_t* dst, uint32_t argb, int32_t n) { std::fill(dst, dst + n, argb); }

// ---- SSE2: four pixels at a time. Part of every x86-64 processor.

inline __m128i Mix4(__m128i s, __m128i d) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i a = _mm_srli_epi32(s, 24);
  const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));  // alpha in both lanes
  const __m128i s_rb = _mm_and_si128(s, low), s_ag = _mm_srli_epi16(s, 8);
  const __m128i d_rb = _mm_and_si128(d, low), d_ag = _mm_srli_epi16(d, 8);
  const __m128i k127 = _mm_set1_epi16(127);
  const __m128i k8081 = _mm_set1_epi16(static_cast<int16_t>(0x8081));
  __m128i t_rb = _mm_mullo_epi16(_mm_sub_epi16(s_rb, d_rb), a2);
  __m128i t_ag = _mm_mullo_epi16(_mm_sub_epi16(s_ag, d_ag), a2);
  t_rb = _mm_add_epi16(t_rb, _mm_sub_epi16(_mm_slli_epi16(d_rb, 8), d_rb));
  t_ag = _mm_add_epi16(t_ag, _mm_sub_epi16(_mm_slli_epi16(d_ag, 8), d_ag));
  t_rb = _mm_add_epi16(t_rb, k127);
  t_ag = _mm_add_epi16(t_ag, k127);
  const __m128i q_rb = _mm_srli_epi16(_mm_mulhi_epu16(t_rb, k8081), 7);
  const __m128i q_ag = _mm_srli_epi16(_mm_mulhi_epu16(t_ag, k8081), 7);
  return _mm_or_si128(q_rb, _mm_slli_epi16(q_ag, 8));
}

// Mixes a constant colour whose lanes are pre-multiplied: sa = s * a + 127 and
// ia = 255 - a, per lane of each half.
inline __m128i MixColor4(__m128i d, __m128i sa_rb, __m128i sa_ag, __m128i ia) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i k8081 = _mm_set1_epi16(static_cast<int16_t>(0x8081));
  const __m128i d_rb = _mm_and_si128(d, low), d_ag = _mm_srli_epi16(d, 8);
  const __m128i t_rb = _mm_add_epi16(_mm_mullo_epi16(d_rb, ia), sa_rb);
  const __m128i t_ag = _mm_add_epi16(_mm_mullo_epi16(d_ag, ia), sa_ag);
  const __m128i q_rb = _mm_srli_epi16(_mm_mulhi_epu16(t_rb, k8081), 7);
  const __m128i q_ag = _mm_srli_epi16(_mm_mulhi_epu16(t_ag, k8081), 7);
  return _mm_or_si128(q_rb, _mm_slli_epi16(q_ag, 8));
}

void MixSpanSse2(uint32_t* dst, const uint32_t* src, int32_t n) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    const __m128i sa = _mm_and_si128(s, alpha);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF) continue;
    __m128i* d = reinterpret_cast<__m128i*>(dst + k);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alpha)) == 0xFFFF) {
      _mm_storeu_si128(d, s);
    } else {
      _mm_storeu_si128(d, Mix4(s, _mm_loadu_si128(d)));
    }
  }
  MixSpanScalar(dst + k, src + k, n - k);
}

void MixColorSpanSse2(uint32_t* dst, uint32_t argb, int32_t n) {
  const uint32_t a = argb >> 24;
  const __m128i ia = _mm_set1_epi16(static_cast<int16_t>(255 - a));
  const uint32_t rb = argb & 0x00FF00FF, ag = (argb >> 8) & 0x00FF00FF;
  const __m128i sa_rb = _mm_set1_epi32(static_cast<int32_t>(rb * a + 0x007F007F));
  const __m128i sa_ag = _mm_set1_epi32(static_cast<int32_t>(ag * a + 0x007F007F));
  int32_t k = 0;
  if (n >= 4) {
    // Drawn frames hold long stretches of one colour (a background, a flat
    // area of a picture): a group equal to the one before gets its result.
    __m128i lastIn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    __m128i lastOut = MixColor4(lastIn, sa_rb, sa_ag, ia);
    for (; k + 4 <= n; k += 4) {
      __m128i* d = reinterpret_cast<__m128i*>(dst + k);
      const __m128i in = _mm_loadu_si128(d);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(in, lastIn)) != 0xFFFF) {
        lastIn = in;
        lastOut = MixColor4(in, sa_rb, sa_ag, ia);
      }
      _mm_storeu_si128(d, lastOut);
    }
  }
  MixColorSpanScalar(dst + k, argb, n - k);
}

// Plain vector stores: a streaming store would push the frame out of the
// cache just before the next drawing reads it back.
void FillSpanSse2(uint32_t* dst, uint32_t argb, int32_t n) {
  const __m128i v = _mm_set1_epi32(static_cast<int32_t>(argb));
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), v);
  FillSpanScalar(dst + k, argb, n - k);
}

// ---- AVX2: eight pixels at a time, chosen at run time. WebAssembly has no
// 256-bit vectors: the browser's build keeps to the SSE2 kernels, which its
// compiler turns into WebAssembly SIMD.

#ifndef __EMSCRIPTEN__
#define UNIBITE_HAVE_AVX2 1
#define UNIBITE_AVX2 __attribute__((target("avx2")))

UNIBITE_AVX2 inline __m256i Mix8(__m256i s, __m256i d) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i a = _mm256_srli_epi32(s, 24);
  const __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
  const __m256i s_rb = _mm256_and_si256(s, low), s_ag = _mm256_srli_epi16(s, 8);
  const __m256i d_rb = _mm256_and_si256(d, low), d_ag = _mm256_srli_epi16(d, 8);
  const __m256i k127 = _mm256_set1_epi16(127);
  const __m256i k8081 = _mm256_set1_epi16(static_cast<int16_t>(0x8081));
  __m256i t_rb = _mm256_mullo_epi16(_mm256_sub_epi16(s_rb, d_rb), a2);
  __m256i t_ag = _mm256_mullo_epi16(_mm256_sub_epi16(s_ag, d_ag), a2);
  t_rb = _mm256_add_epi16(t_rb, _mm256_sub_epi16(_mm256_slli_epi16(d_rb, 8), d_rb));
  t_ag = _mm256_add_epi16(t_ag, _mm256_sub_epi16(_mm256_slli_epi16(d_ag, 8), d_ag));
  t_rb = _mm256_add_epi16(t_rb, k127);
  t_ag = _mm256_add_epi16(t_ag, k127);
  const __m256i q_rb = _mm256_srli_epi16(_mm256_mulhi_epu16(t_rb, k8081), 7);
  const __m256i q_ag = _mm256_srli_epi16(_mm256_mulhi_epu16(t_ag, k8081), 7);
  return _mm256_or_si256(q_rb, _mm256_slli_epi16(q_ag, 8));
}

UNIBITE_AVX2 inline __m256i MixColor8(__m256i d, __m256i sa_rb, __m256i sa_ag, __m256i ia) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i k8081 = _mm256_set1_epi16(static_cast<int16_t>(0x8081));
  const __m256i d_rb = _mm256_and_si256(d, low), d_ag = _mm256_srli_epi16(d, 8);
  const __m256i t_rb = _mm256_add_epi16(_mm256_mullo_epi16(d_rb, ia), sa_rb);
  const __m256i t_ag = _mm256_add_epi16(_mm256_mullo_epi16(d_ag, ia), sa_ag);
  const __m256i q_rb = _mm256_srli_epi16(_mm256_mulhi_epu16(t_rb, k8081), 7);
  const __m256i q_ag = _mm256_srli_epi16(_mm256_mulhi_epu16(t_ag, k8081), 7);
  return _mm256_or_si256(q_rb, _mm256_slli_epi16(q_ag, 8));
}

// One group of eight: skipped when transparent, copied when opaque.
UNIBITE_AVX2 inline void MixGroup8(uint32_t* dst, const uint32_t* src) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  if (_mm256_testz_si256(s, alpha)) return;
  __m256i* d = reinterpret_cast<__m256i*>(dst);
  if (_mm256_testc_si256(s, alpha)) {
    _mm256_storeu_si256(d, s);
  } else {
    _mm256_storeu_si256(d, Mix8(s, _mm256_loadu_si256(d)));
  }
}

UNIBITE_AVX2 void MixSpanAvx2(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 8) {
    MixSpanSse2(dst, src, n);
    return;
  }
  // A ragged end is done as one last group of eight that overlaps the one
  // before it. Its result is computed from the destination as it was before
  // any of this span was mixed, so the overlap gets the same pixels twice.
  const int32_t last = n - 8;
  const __m256i s_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + last));
  const __m256i d_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + last));
  for (int32_t k = 0; k < last; k += 8) MixGroup8(dst + k, src + k);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last), Mix8(s_last, d_last));
}

UNIBITE_AVX2 void MixColorSpanAvx2(uint32_t* dst, uint32_t argb, int32_t n) {
  const uint32_t a = argb >> 24;
  const __m256i ia = _mm256_set1_epi16(static_cast<int16_t>(255 - a));
  const uint32_t rb = argb & 0x00FF00FF, ag = (argb >> 8) & 0x00FF00FF;
  const __m256i sa_rb = _mm256_set1_epi32(static_cast<int32_t>(rb * a + 0x007F007F));
  const __m256i sa_ag = _mm256_set1_epi32(static_cast<int32_t>(ag * a + 0x007F007F));
  int32_t k = 0;
  if (n >= 8) {
    __m256i lastIn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    __m256i lastOut = MixColor8(lastIn, sa_rb, sa_ag, ia);
    for (; k + 8 <= n; k += 8) {
      __m256i* d = reinterpret_cast<__m256i*>(dst + k);
      const __m256i in = _mm256_loadu_si256(d);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(in, lastIn)) != -1) {
        lastIn = in;
        lastOut = MixColor8(in, sa_rb, sa_ag, ia);
      }
      _mm256_storeu_si256(d, lastOut);
    }
  }
  MixColorSpanSse2(dst + k, argb, n - k);
}

UNIBITE_AVX2 void FillSpanAvx2(uint32_t* dst, uint32_t argb, int32_t n) {
  const __m256i v = _mm256_set1_epi32(static_cast<int32_t>(argb));
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), v);
  FillSpanSse2(dst + k, argb, n - k);
}
#endif  // __EMSCRIPTEN__

// ---- Choosing the kernels.

struct Kernels {
  Isa isa;
  void (*mix)(uint32_t*, const uint32_t*, int32_t);
  void (*mixColor)(uint32_t*, uint32_t, int32_t);
  void (*fill)(uint32_t*, uint32_t, int32_t);
};

constexpr Kernels kScalarKernels{Isa::kScalar, MixSpanScalar, MixColorSpanScalar, FillSpanScalar};
constexpr Kernels kSse2Kernels{Isa::kSse2, MixSpanSse2, MixColorSpanSse2, FillSpanSse2};
#ifdef UNIBITE_HAVE_AVX2
constexpr Kernels kAvx2Kernels{Isa::kAvx2, MixSpanAvx2, MixColorSpanAvx2, FillSpanAvx2};
#else
constexpr Kernels kAvx2Kernels = kSse2Kernels;  // never chosen: IsaSupported says no
#endif

Kernels& Active() {
  static Kernels kernels = IsaSupported(Isa::kAvx2) ? kAvx2Kernels : kSse2Kernels;
  return kernels;
}

// The covered pixels of a drawing that lie inside the frame: offsets i0..i1
// from the left of the covered area and j0..j1 from its top. Computed in 64
// bits, so coordinates near the ends of int32_t cannot overflow.
struct Clip {
  int64_t i0, i1, j0, j1;
  bool empty() const { return i0 >= i1 || j0 >= j1; }
};

// The clip cut to the frame.
Rect Bounded(const Rect& clip) {
  return Rect{std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, kFrameWidth),
              std::min(clip.y1, kFrameHeight)};
}

// The covered offsets of an n x m drawing at (x, y) that lie inside the clip.
Clip ClipTo(const Rect& clip, int32_t x, int32_t y, int64_t n, int64_t m) {
  const Rect r = Bounded(clip);
  return Clip{std::max<int64_t>(0, int64_t{r.x0} - x), std::min<int64_t>(n, int64_t{r.x1} - x),
              std::max<int64_t>(0, int64_t{r.y0} - y), std::min<int64_t>(m, int64_t{r.y1} - y)};
}

}  // namespace

bool IsaSupported(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return true;
    case Isa::kSse2: return true;  // every x86-64 processor has it
#ifdef UNIBITE_HAVE_AVX2
    case Isa::kAvx2: return __builtin_cpu_supports("avx2");
#else
    case Isa::kAvx2: return false;
#endif
  }
  return false;
}

bool UseIsa(Isa isa) {
  if (!IsaSupported(isa)) return false;
  switch (isa) {
    case Isa::kScalar: Active() = kScalarKernels; break;
    case Isa::kSse2: Active() = kSse2Kernels; break;
    case Isa::kAvx2: Active() = kAvx2Kernels; break;
  }
  return true;
}

Isa ActiveIsa() { return Active().isa; }

void MixSpan(uint32_t* dst, const uint32_t* src, int32_t n) { Active().mix(dst, src, n); }

void MixColorSpan(uint32_t* dst, uint32_t argb, int32_t n) { Active().mixColor(dst, argb, n); }

void Clear(Frame& frame, uint32_t argb, const Rect& clip) {
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  if (r.x0 == 0 && r.x1 == kFrameWidth) {  // whole rows lie end to end
    Active().fill(frame.pixels + r.y0 * kFrameWidth, argb, (r.y1 - r.y0) * kFrameWidth);
    return;
  }
  for (int32_t y = r.y0; y < r.y1; ++y) {
    Active().fill(frame.pixels + y * kFrameWidth + r.x0, argb, r.x1 - r.x0);
  }
}

void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb,
          const Rect& clip) {
  const uint32_t a = argb >> 24;
  if (w <= 0 || h <= 0 || a == 0) return;
  const Clip c = ClipTo(clip, x, y, w, h);
  if (c.empty()) return;
  const Kernels& k = Active();
  int64_t rows = c.j1 - c.j0;
  int32_t width = static_cast<int32_t>(c.i1 - c.i0);
  // Full-width rows lie end to end: one span for all of them.
  if (width == kFrameWidth) {
    width *= static_cast<int32_t>(rows);
    rows = 1;
  }
  uint32_t* row = frame.pixels + (y + c.j0) * kFrameWidth + (x + c.i0);
  for (int64_t j = 0; j < rows; ++j, row += kFrameWidth) {
    if (a == 255) {
      k.fill(row, argb, width);
    } else {
      k.mixColor(row, argb, width);
    }
  }
}

namespace {

// ---- What is derived from an image and kept with it.

enum class RunKind : uint8_t { kTransparent, kOpaque, kMixed };

// Columns [start, end) of one image row, all transparent, all opaque, or
// neither. Runs of the first two kinds shorter than kMinRun are counted as
// mixed: the kernels skip and copy such short stretches well enough, and
// fewer runs keep the list small.
struct RowRun {
  int32_t start, end;
  RunKind kind;
};
constexpr int32_t kMinRun = 16;

// A scaled drawing's source region, with its origin wrapped into the image.
struct ScaledKey {
  int32_t sx, sy, w, h;
  double scale;
  bool operator==(const ScaledKey&) const = default;
};

// The whole covered area of a scaled drawing, resampled: drawing it at
// scale 1 from its origin gives exactly the pixels the scaled drawing
// gives, with half the reading or less when the drawing shrinks the image.
struct ScaledCopy {
  ScaledKey key;
  Image image;
  uint64_t lastUse;
};

// A copy is made the second time a drawing recurs (the game draws the same
// few every frame), and at most this many, of at most one frame's worth of
// pixels each, are kept per image.
constexpr size_t kMaxScaledCopies = 8;
constexpr int64_t kMaxScaledPixels = 3 * int64_t{kFrameWidth} * kFrameHeight;
constexpr size_t kRecentMisses = 4;

}  // namespace

struct ImageDerived {
  // The image the runs were derived from; a change of any means new runs.
  const uint32_t* data;
  size_t size;
  int32_t width, height;

  std::vector<RowRun> runs;
  std::vector<uint32_t> rowFirst;  // row r's runs: [rowFirst[r], rowFirst[r + 1])

  std::vector<ScaledCopy> scaled;
  int64_t scaledPixels = 0;
  ScaledKey recent[kRecentMisses] = {};
  size_t recentNext = 0;
  uint64_t clock = 0;
};

ImageCache::ImageCache() = default;
ImageCache::~ImageCache() = default;
ImageCache::ImageCache(const ImageCache&) {}
ImageCache& ImageCache::operator=(const ImageCache& other) {
  if (this != &other) data_.reset();
  return *this;
}
ImageCache::ImageCache(ImageCache&&) noexcept = default;
ImageCache& ImageCache::operator=(ImageCache&&) noexcept = default;
void ImageCache::Forget() { data_.reset(); }

namespace {

RunKind KindOf(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  return a == 0 ? RunKind::kTransparent : a == 255 ? RunKind::kOpaque : RunKind::kMixed;
}

// The image's derived data, started afresh when the image has changed.
ImageDerived& Derived(const Image& image) {
  std::unique_ptr<ImageDerived>& slot = image.cache.data();
  if (!slot || slot->data != image.pixels.data() || slot->size != image.pixels.size() ||
      slot->width != image.width || slot->height != image.height) {
    slot = std::make_unique<ImageDerived>();
    slot->data = image.pixels.data();
    slot->size = image.pixels.size();
    slot->width = image.width;
    slot->height = image.height;
  }
  return *slot;
}

// The image's row runs, found on first need: a sheet that is only ever
// drawn scaled never needs its own.
const ImageDerived& WithRuns(const Image& image) {
  ImageDerived& d = Derived(image);
  if (!d.rowFirst.empty()) return d;
  d.rowFirst.reserve(static_cast<size_t>(image.height) + 1);
  for (int32_t y = 0; y < image.height; ++y) {
    d.rowFirst.push_back(static_cast<uint32_t>(d.runs.size()));
    const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    const size_t rowStart = d.runs.size();
    for (int32_t x = 0; x < image.width;) {
      RunKind kind = KindOf(row[x]);
      int32_t end = x + 1;
      while (end < image.width && KindOf(row[end]) == kind) ++end;
      if (kind != RunKind::kMixed && end - x < kMinRun) kind = RunKind::kMixed;
      if (d.runs.size() > rowStart && kind == RunKind::kMixed &&
          d.runs.back().kind == RunKind::kMixed) {
        d.runs.back().end = end;
      } else {
        d.runs.push_back(RowRun{x, end, kind});
      }
      x = end;
    }
  }
  d.rowFirst.push_back(static_cast<uint32_t>(d.runs.size()));
  d.runs.shrink_to_fit();
  return d;
}

// The resampled copy for a scaled drawing of n x m covered pixels, or null
// when there is none (yet) and the drawing must sample the image itself.
const Image* ScaledCopyFor(const Image& image, int32_t sx, int32_t sy, int32_t w, int32_t h,
                           double scale, int32_t n, int32_t m) {
  const int64_t pixels = int64_t{n} * m;
  if (pixels > int64_t{kFrameWidth} * kFrameHeight) return nullptr;
  ImageDerived& d = Derived(image);
  const ScaledKey key{Wrap(sx, image.width), Wrap(sy, image.height), w, h, scale};
  for (ScaledCopy& copy : d.scaled) {
    if (copy.key == key) {
      copy.lastUse = ++d.clock;
      return &copy.image;
    }
  }
  if (std::find(std::begin(d.recent), std::end(d.recent), key) == std::end(d.recent)) {
    d.recent[d.recentNext++ % kRecentMisses] = key;
    return nullptr;
  }
  while (!d.scaled.empty() &&
         (d.scaled.size() >= kMaxScaledCopies || d.scaledPixels + pixels > kMaxScaledPixels)) {
    auto oldest = std::min_element(
        d.scaled.begin(), d.scaled.end(),
        [](const ScaledCopy& a, const ScaledCopy& b) { return a.lastUse < b.lastUse; });
    d.scaledPixels -= int64_t{oldest->image.width} * oldest->image.height;
    d.scaled.erase(oldest);
  }
  Image copy;
  copy.width = n;
  copy.height = m;
  copy.pixels.resize(static_cast<size_t>(pixels));
  std::vector<int32_t> columns(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) columns[i] = Wrap(SampledIndex(key.sx, i, scale), image.width);
  uint32_t* out = copy.pixels.data();
  for (int32_t j = 0; j < m; ++j, out += n) {
    const int32_t row = Wrap(SampledIndex(key.sy, j, scale), image.height);
    const uint32_t* src = image.pixels.data() + static_cast<size_t>(row) * image.width;
    for (int32_t i = 0; i < n; ++i) out[i] = src[columns[i]];
  }
  d.scaledPixels += pixels;
  d.scaled.push_back(ScaledCopy{key, std::move(copy), ++d.clock});
  return &d.scaled.back().image;
}

// Mixes `length` pixels of image row `row` from column `column` on (all
// inside the row) onto dst, run by run: transparent runs are not touched,
// opaque ones copied.
void MixRowByRuns(const ImageDerived& d, const uint32_t* row, int32_t r, int32_t column,
                  int32_t length, uint32_t* dst, const Kernels& kernels) {
  const RowRun* first = d.runs.data() + d.rowFirst[r];
  const RowRun* last = d.runs.data() + d.rowFirst[r + 1];
  const int32_t end = column + length;
  const RowRun* run =
      std::partition_point(first, last, [column](const RowRun& x) { return x.end <= column; });
  for (; run != last && run->start < end; ++run) {
    const int32_t a = std::max(run->start, column), b = std::min(run->end, end);
    uint32_t* out = dst + (a - column);
    switch (run->kind) {
      case RunKind::kTransparent: break;
      case RunKind::kOpaque: std::memcpy(out, row + a, static_cast<size_t>(b - a) * 4); break;
      case RunKind::kMixed: kernels.mix(out, row + a, b - a); break;
    }
  }
}

}  // namespace

void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale, const Rect& clip) {
  if (image.empty() || w <= 0 || h <= 0) return;
  if (image.pixels.size() < static_cast<size_t>(image.width) * image.height) return;
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const int32_t n = CoveredLength(w, scale), m = CoveredLength(h, scale);
  const Clip c = ClipTo(clip, dx, dy, n, m);
  if (c.empty()) return;
  if (scale != 1.0) {
    if (const Image* copy = ScaledCopyFor(image, sx, sy, w, h, scale, n, m)) {
      Blit(frame, *copy, dx, dy, 0, 0, n, m, 1.0, clip);
      return;
    }
  }
  const int32_t width = static_cast<int32_t>(c.i1 - c.i0);
  const int32_t iw = image.width, ih = image.height;

  // The image column each visible frame column shows.
  int32_t columns[kFrameWidth];
  if (scale == 1.0) {
    int32_t col = Wrap(static_cast<int64_t>(sx) + c.i0, iw);
    for (int32_t k = 0; k < width; ++k) {
      columns[k] = col;
      if (++col == iw) col = 0;
    }
  } else {
    for (int32_t k = 0; k < width; ++k) {
      columns[k] = Wrap(SampledIndex(sx, static_cast<int32_t>(c.i0 + k), scale), iw);
    }
  }

  // Stretches of consecutive image columns are mixed straight from the
  // image row. When they are short (a shrunk or magnified image, or a
  // narrow one repeating), the row's pixels are gathered first.
  struct Stretch {
    int32_t offset, column, length;
  };
  Stretch stretches[kFrameWidth];
  int32_t count = 0;
  for (int32_t k = 0; k < width; ++k) {
    if (count > 0 && columns[k] == columns[k - 1] + 1) {
      ++stretches[count - 1].length;
    } else {
      stretches[count++] = Stretch{k, columns[k], 1};
    }
  }
  const bool gather = count * 8 > width;
  // At scale 1 the rows' runs tell which stretches need no reading at all.
  const ImageDerived* derived = !gather && scale == 1.0 ? &WithRuns(image) : nullptr;

  const Kernels& kernels = Active();
  uint32_t gathered[kFrameWidth];
  int32_t gatheredRow = -1;
  uint32_t* dst = frame.pixels + (dy + c.j0) * kFrameWidth + (dx + c.i0);
  int32_t row = Wrap(static_cast<int64_t>(sy) + c.j0, ih);
  for (int64_t j = c.j0; j < c.j1; ++j, dst += kFrameWidth) {
    if (scale != 1.0) row = Wrap(SampledIndex(sy, static_cast<int32_t>(j), scale), ih);
    const uint32_t* src = image.pixels.data() + static_cast<size_t>(row) * iw;
    if (gather) {
      if (row != gatheredRow) {
        for (int32_t k = 0; k < width; ++k) gathered[k] = src[columns[k]];
        gatheredRow = row;
      }
      kernels.mix(dst, gathered, width);
    } else if (derived != nullptr) {
      for (int32_t k = 0; k < count; ++k) {
        const Stretch& st = stretches[k];
        MixRowByRuns(*derived, src, row, st.column, st.length, dst + st.offset, kernels);
      }
    } else {
      for (int32_t k = 0; k < count; ++k) {
        const Stretch& st = stretches[k];
        kernels.mix(dst + st.offset, src + st.column, st.length);
      }
    }
    if (scale == 1.0 && ++row == ih) row = 0;
  }
}

void ClearAndBlit(Frame& frame, uint32_t argb, const Image& image, const Rect& clip) {
  if (image.width < kFrameWidth || image.height < kFrameHeight ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    Clear(frame, argb, clip);
    Blit(frame, image, 0, 0, 0, 0, kFrameWidth, kFrameHeight, 1.0, clip);
    return;
  }
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  const ImageDerived& d = WithRuns(image);
  const Kernels& kernels = Active();
  for (int32_t y = r.y0; y < r.y1; ++y) {
    const uint32_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width;
    uint32_t* dst = frame.pixels + y * kFrameWidth;
    const RowRun* last = d.runs.data() + d.rowFirst[y + 1];
    const RowRun* run = std::partition_point(d.runs.data() + d.rowFirst[y], last,
                                             [&r](const RowRun& x) { return x.end <= r.x0; });
    for (; run != last && run->start < r.x1; ++run) {
      const int32_t a = std::max(run->start, r.x0), b = std::min(run->end, r.x1);
      switch (run->kind) {
        case RunKind::kTransparent: kernels.fill(dst + a, argb, b - a); break;
        case RunKind::kOpaque: std::memcpy(dst + a, src + a, static_cast<size_t>(b - a) * 4); break;
        case RunKind::kMixed:
          kernels.fill(dst + a, argb, b - a);
          kernels.mix(dst + a, src + a, b - a);
          break;
      }
    }
  }
}

}  // namespace canvas
