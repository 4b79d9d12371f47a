// SPDX-License-Identifier: MIT
// The desktop's mixing kernels (canvas_kernels.h): scalar, SSE2 and AVX2,
// and the choice between them at run time.
//
// The mixing works on 16-bit lanes. A pixel's four bytes are split into two
// lanes of "red and blue" (kept in the lanes' low bytes) and two of "alpha
// and green" (kept in their high bytes); in each lane
//   y = s * a + d * (255 - a) + 128
// is one more than the rule's numerator, at most 65153, and DivideBy255's
// high-half multiply by 257 gives the quotient. The red-blue products are
// plain 16-bit multiplies; the alpha-green ones are high halves of
// (x * 256) * (a * 256), which are x * a again without shifting the
// channels down and back. Vector multiplies, shifts and byte shuffles
// share two of the four vector pipes on the processors measured (two of
// them a cycle, against four adds and logic operations), so this form,
// which needs the fewest of them, is what the mixing costs.
//
// Groups of pixels that are wholly transparent are skipped and wholly opaque
// ones copied; both give what the rule gives, without the arithmetic.
#include "platform/canvas_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace canvas {

namespace {

// ---- Scalar kernels: the rule itself, for machines without SIMD.

void MixSpanScalar(uint32_t* dst, const uint32_t* src, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[k] = MixPixel(src[k], dst[k]);
}

void MixColorFromScalar(uint32_t* dst, const uint32_t* src, uint32_t argb, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[k] = MixPixel(argb, src[k]);
}

void MixCoverageScalar(uint32_t* dst, const uint8_t* coverage, uint32_t argb, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    if (coverage[k] != 0) dst[k] = MixPixel(CoverageColour(argb, coverage[k]), dst[k]);
  }
}

void FillSpanScalar(uint32_t* dst, uint32_t argb, int32_t n) { std::fill(dst, dst + n, argb); }

void CopySpanScalar(uint32_t* dst, const uint32_t* src, int32_t n) {
  std::memcpy(dst, src, static_cast<size_t>(std::max(n, 0)) * 4);
}

// The runs kernel over a set's own fill, copy, mix and mix-over-a-colour.
template <typename Set>
inline void RunsWith(uint32_t* dst, const uint32_t* row, const RowRun* run, const RowRun* last,
                     int32_t column, int32_t end, bool onColour, uint32_t colour) {
  for (; run != last && run->start < end; ++run) {
    const int32_t a = std::max(run->start, column), b = std::min(run->end, end);
    uint32_t* out = dst + (a - column);
    switch (run->kind) {
      case RunKind::kTransparent:
        if (onColour) Set::Fill(out, colour, b - a);
        break;
      case RunKind::kOpaque: Set::Copy(out, row + a, b - a); break;
      case RunKind::kMixed:
        if (onColour) {
          Set::MixOnto(out, row + a, colour, b - a);
        } else {
          Set::Mix(out, row + a, b - a);
        }
        break;
    }
  }
}

void MixOntoScalar(uint32_t* dst, const uint32_t* src, uint32_t colour, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[k] = MixPixel(src[k], colour);
}

struct ScalarSet {
  static void Fill(uint32_t* d, uint32_t c, int32_t n) { FillSpanScalar(d, c, n); }
  static void Copy(uint32_t* d, const uint32_t* s, int32_t n) { CopySpanScalar(d, s, n); }
  static void Mix(uint32_t* d, const uint32_t* s, int32_t n) { MixSpanScalar(d, s, n); }
  static void MixOnto(uint32_t* d, const uint32_t* s, uint32_t c, int32_t n) {
    MixOntoScalar(d, s, c, n);
  }
};

void RunsScalar(uint32_t* dst, const uint32_t* row, const RowRun* run, const RowRun* last,
                int32_t column, int32_t end, bool onColour, uint32_t colour) {
  RunsWith<ScalarSet>(dst, row, run, last, column, end, onColour, colour);
}

inline uint32_t SwapRedBlue(uint32_t p) {
  return (p & 0xFF00FF00u) | ((p << 16) & 0x00FF0000u) | ((p >> 16) & 0x000000FFu);
}

// Writes n pixels of src, each `scale` times, from dst on (any alignment).
void ScaleRowScalar(const uint32_t* src, uint8_t* dst, int32_t n, int32_t scale, bool swap) {
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t p = swap ? SwapRedBlue(src[k]) : src[k];
    for (int32_t j = 0; j < scale; ++j, dst += 4) std::memcpy(dst, &p, 4);
  }
}

void StreamRowScalar(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

// ---- SSE2: four pixels at a time. Part of every x86-64 processor.
//
// Spans of four or more end in one group that overlaps the one before it,
// computed from the pixels as they were before the span was touched, so
// the overlap gets the same pixels twice. Shorter spans are one group whose
// source lanes past the span read as 0 (transparent, which leaves the
// destination as it is) or are put back from the destination.

inline __m128i Load4(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store4(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The first n (1..3) pixels at p, the other lanes 0; nothing past them is read.
inline __m128i LoadFirst4(const uint32_t* p, int32_t n) {
  if (n == 1) return _mm_cvtsi32_si128(static_cast<int32_t>(p[0]));
  const __m128i two = _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)));
  if (n == 2) return two;
  return _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(static_cast<int32_t>(p[2])));
}

// All ones in the first n lanes.
inline __m128i FirstLanes4(int32_t n) {
  return _mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3));
}

inline __m128i Select4(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The quotient floor(t / 255) of each 16-bit lane, from y = t + 1
// (DivideBy255's identity).
inline __m128i Quotient4(__m128i y) { return _mm_mulhi_epu16(y, _mm_set1_epi16(257)); }

inline __m128i Mix4(__m128i s, __m128i d) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i k128 = _mm_set1_epi16(128);
  // The source's alpha in the high byte of both 16-bit lanes of its pixel,
  // and in the low byte.
  const __m128i top = _mm_and_si128(s, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)));
  const __m128i aHigh = _mm_or_si128(top, _mm_srli_epi32(top, 16));
  const __m128i aLow = _mm_srli_epi16(aHigh, 8);
  const __m128i iaLow = _mm_xor_si128(aLow, _mm_set1_epi16(0x00FF));
  const __m128i iaHigh = _mm_xor_si128(aHigh, _mm_set1_epi16(static_cast<int16_t>(0xFF00)));
  // Red and blue in the low bytes: s * a + d * (255 - a) + 128.
  const __m128i y_rb = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(s, low), aLow),
                                                   _mm_mullo_epi16(_mm_and_si128(d, low), iaLow)),
                                     k128);
  // Alpha and green in the high bytes: the high half of (x * 256) * (a * 256)
  // is x * a, so they need no shifting down.
  const __m128i y_ag =
      _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_andnot_si128(low, s), aHigh),
                                  _mm_mulhi_epu16(_mm_andnot_si128(low, d), iaHigh)),
                    k128);
  return _mm_or_si128(Quotient4(y_rb), _mm_slli_epi16(Quotient4(y_ag), 8));
}

// A constant colour's part of the rule, per 16-bit lane: 255 - a, the same
// times 256, and s * a + 128 for the red-blue and the alpha-green lanes.
struct ColourTerms4 {
  __m128i ia, iaHigh, c_rb, c_ag;
  explicit ColourTerms4(uint32_t argb) {
    const uint32_t a = argb >> 24;
    const uint32_t rb = argb & 0x00FF00FF, ag = (argb >> 8) & 0x00FF00FF;
    ia = _mm_set1_epi16(static_cast<int16_t>(255 - a));
    iaHigh = _mm_set1_epi16(static_cast<int16_t>((255 - a) << 8));
    c_rb = _mm_set1_epi32(static_cast<int32_t>(rb * a + 0x00800080));
    c_ag = _mm_set1_epi32(static_cast<int32_t>(ag * a + 0x00800080));
  }
  __m128i Mix(__m128i d) const {
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    const __m128i y_rb = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, low), ia), c_rb);
    const __m128i y_ag = _mm_add_epi16(_mm_mulhi_epu16(_mm_andnot_si128(low, d), iaHigh), c_ag);
    return _mm_or_si128(Quotient4(y_rb), _mm_slli_epi16(Quotient4(y_ag), 8));
  }
};

// Four pixels of coverage as source pixels of the text colour: alpha times
// coverage, + 128, and the high-half multiply by 257 (DivideBy255), in the
// low 16 bits of each pixel's lane; then moved to the alpha byte.
inline __m128i CoverageColour4(uint32_t cover4, __m128i alpha, __m128i colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_unpacklo_epi16(
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(cover4)), zero), zero);
  const __m128i y = _mm_add_epi32(_mm_mullo_epi16(c, alpha), _mm_set1_epi32(128));
  return _mm_or_si128(_mm_slli_epi32(Quotient4(y), 24), colour);
}

void MixSpanSse2(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 4) {
    if (n > 0) Store4(dst, Mix4(LoadFirst4(src, n), Load4(dst)));
    return;
  }
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const int32_t last = n - 4;
  const __m128i s_last = Load4(src + last), d_last = Load4(dst + last);
  for (int32_t k = 0; k < last; k += 4) {
    const __m128i s = Load4(src + k);
    const __m128i sa = _mm_and_si128(s, alpha);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alpha)) == 0xFFFF) {
      Store4(dst + k, s);
    } else {
      Store4(dst + k, Mix4(s, Load4(dst + k)));
    }
  }
  Store4(dst + last, Mix4(s_last, d_last));
}

// Drawn frames hold long stretches of one colour (a background, a flat area
// of a picture): two groups equal to the last one mixed get its result.
// src may be dst itself.
void MixColorFromSse2(uint32_t* dst, const uint32_t* src, uint32_t argb, int32_t n) {
  const ColourTerms4 terms(argb);
  if (n < 4) {
    if (n > 0) {
      Store4(dst, Select4(FirstLanes4(n), terms.Mix(LoadFirst4(src, n)), Load4(dst)));
    }
    return;
  }
  const int32_t last = n - 4;
  const __m128i lastGroup = terms.Mix(Load4(src + last));
  __m128i lastIn = Load4(src);
  __m128i lastOut = terms.Mix(lastIn);
  int32_t k = 0;
  for (; k + 8 <= last; k += 8) {
    const __m128i in0 = Load4(src + k), in1 = Load4(src + k + 4);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(in0, lastIn), _mm_cmpeq_epi32(in1, lastIn));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
      Store4(dst + k, lastOut);
      Store4(dst + k + 4, lastOut);
      continue;
    }
    Store4(dst + k, terms.Mix(in0));
    lastIn = in1;
    lastOut = terms.Mix(in1);
    Store4(dst + k + 4, lastOut);
  }
  for (; k < last; k += 4) Store4(dst + k, terms.Mix(Load4(src + k)));
  Store4(dst + last, lastGroup);
}

void MixCoverageSse2(uint32_t* dst, const uint8_t* coverage, uint32_t argb, int32_t n) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(argb >> 24));
  const __m128i colour = _mm_set1_epi32(static_cast<int32_t>(argb & 0x00FFFFFF));
  for (int32_t k = 0; k < n; k += 4) {
    uint32_t cover4 = 0;
    std::memcpy(&cover4, coverage + k, static_cast<size_t>(std::min(4, n - k)));
    if (cover4 == 0) continue;
    Store4(dst + k, Mix4(CoverageColour4(cover4, alpha, colour), Load4(dst + k)));
  }
}

// Plain vector stores: a streaming store would push the frame out of the
// cache just before the next drawing reads it back.
void FillSpanSse2(uint32_t* dst, uint32_t argb, int32_t n) {
  const __m128i v = _mm_set1_epi32(static_cast<int32_t>(argb));
  if (n < 4) {
    if (n > 0) Store4(dst, Select4(FirstLanes4(n), v, Load4(dst)));
    return;
  }
  for (int32_t k = 0; k + 4 < n; k += 4) Store4(dst + k, v);
  Store4(dst + n - 4, v);
}

void CopySpanSse2(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 4) {
    if (n > 0) Store4(dst, Select4(FirstLanes4(n), LoadFirst4(src, n), Load4(dst)));
    return;
  }
  const __m128i tail = Load4(src + n - 4);
  for (int32_t k = 0; k + 4 < n; k += 4) Store4(dst + k, Load4(src + k));
  Store4(dst + n - 4, tail);
}

// dst[k] = MixPixel(src[k], colour): an image mixed over one colour.
void MixOntoSse2(uint32_t* dst, const uint32_t* src, uint32_t colour, int32_t n) {
  const __m128i c = _mm_set1_epi32(static_cast<int32_t>(colour));
  if (n < 4) {
    if (n > 0) {
      Store4(dst, Select4(FirstLanes4(n), Mix4(LoadFirst4(src, n), c), Load4(dst)));
    }
    return;
  }
  const __m128i tail = Mix4(Load4(src + n - 4), c);
  for (int32_t k = 0; k + 4 < n; k += 4) Store4(dst + k, Mix4(Load4(src + k), c));
  Store4(dst + n - 4, tail);
}

struct Sse2Set {
  static void Fill(uint32_t* d, uint32_t c, int32_t n) { FillSpanSse2(d, c, n); }
  static void Copy(uint32_t* d, const uint32_t* s, int32_t n) { CopySpanSse2(d, s, n); }
  static void Mix(uint32_t* d, const uint32_t* s, int32_t n) { MixSpanSse2(d, s, n); }
  static void MixOnto(uint32_t* d, const uint32_t* s, uint32_t c, int32_t n) {
    MixOntoSse2(d, s, c, n);
  }
};

void RunsSse2(uint32_t* dst, const uint32_t* row, const RowRun* run, const RowRun* last,
              int32_t column, int32_t end, bool onColour, uint32_t colour) {
  RunsWith<Sse2Set>(dst, row, run, last, column, end, onColour, colour);
}

inline __m128i SwapRedBlue4(__m128i v) {
  const __m128i ag = _mm_and_si128(v, _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u)));
  const __m128i r = _mm_and_si128(_mm_slli_epi32(v, 16), _mm_set1_epi32(0x00FF0000));
  const __m128i b = _mm_srli_epi32(_mm_slli_epi32(v, 8), 24);
  return _mm_or_si128(ag, _mm_or_si128(r, b));
}

void ScaleRowSse2(const uint32_t* src, uint8_t* dst, int32_t n, int32_t scale, bool swap) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4, dst += 16 * scale) {
    __m128i v = Load4(src + k);
    if (swap) v = SwapRedBlue4(v);
    switch (scale) {
      case 1: Store4(dst, v); break;
      case 2:
        Store4(dst, _mm_unpacklo_epi32(v, v));
        Store4(dst + 16, _mm_unpackhi_epi32(v, v));
        break;
      case 3:
        Store4(dst, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        Store4(dst + 16, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        Store4(dst + 32, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
        break;
      default: {
        // Each pixel fills its own `scale` words: groups of four, the last
        // one ending where the pixel's words end (overlapping the one
        // before it when scale is not a multiple of four).
        const __m128i each[4] = {_mm_shuffle_epi32(v, 0x00), _mm_shuffle_epi32(v, 0x55),
                                 _mm_shuffle_epi32(v, 0xAA), _mm_shuffle_epi32(v, 0xFF)};
        for (int32_t i = 0; i < 4; ++i) {
          uint8_t* out = dst + 4 * scale * i;
          for (int32_t j = 0; j + 4 <= scale; j += 4) Store4(out + 4 * j, each[i]);
          Store4(out + 4 * (scale - 4), each[i]);
        }
      }
    }
  }
  ScaleRowScalar(src + k, dst, n - k, scale, swap);
}

// Copies n bytes with non-temporal stores, which write whole cache lines to
// memory without first reading them in: for rows far larger than the
// caches, such as a window surface in full screen, that halves the memory
// traffic. The ends that are not aligned are copied plainly.
void StreamRowSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  const size_t head = std::min(n, (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15);
  std::memcpy(dst, src, head);
  size_t k = head;
  for (; k + 16 <= n; k += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k), Load4(src + k));
  }
  std::memcpy(dst + k, src + k, n - k);
}

// ---- AVX2: eight pixels at a time, chosen at run time, with the same
// ends as the SSE2 kernels (a short span's source lanes past it are left
// unread by a masked load).

#define UNIBITE_AVX2 __attribute__((target("avx2")))

UNIBITE_AVX2 inline __m256i Load8(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
UNIBITE_AVX2 inline void Store8(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// All ones in the first n lanes.
UNIBITE_AVX2 inline __m256i FirstLanes8(int32_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The first n (0..7) pixels at p, the other lanes 0; nothing past them is read.
UNIBITE_AVX2 inline __m256i LoadFirst8(const uint32_t* p, __m256i lanes) {
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), lanes);
}

UNIBITE_AVX2 inline __m256i Quotient8(__m256i y) {
  return _mm256_mulhi_epu16(y, _mm256_set1_epi16(257));
}

// As Mix4; the alpha is spread into the lanes by a byte shuffle.
UNIBITE_AVX2 inline __m256i Mix8(__m256i s, __m256i d) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i toLow =
      _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                       -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  const __m256i toHigh =
      _mm256_setr_epi8(-1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1,
                       7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15);
  const __m256i aLow = _mm256_shuffle_epi8(s, toLow);
  const __m256i aHigh = _mm256_shuffle_epi8(s, toHigh);
  const __m256i iaLow = _mm256_xor_si256(aLow, _mm256_set1_epi16(0x00FF));
  const __m256i iaHigh = _mm256_xor_si256(aHigh, _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
  const __m256i y_rb =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(s, low), aLow),
                                        _mm256_mullo_epi16(_mm256_and_si256(d, low), iaLow)),
                       k128);
  const __m256i y_ag =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_andnot_si256(low, s), aHigh),
                                        _mm256_mulhi_epu16(_mm256_andnot_si256(low, d), iaHigh)),
                       k128);
  return _mm256_or_si256(Quotient8(y_rb), _mm256_slli_epi16(Quotient8(y_ag), 8));
}

struct ColourTerms8 {
  __m256i ia, iaHigh, c_rb, c_ag;
  UNIBITE_AVX2 explicit ColourTerms8(uint32_t argb) {
    const uint32_t a = argb >> 24;
    const uint32_t rb = argb & 0x00FF00FF, ag = (argb >> 8) & 0x00FF00FF;
    ia = _mm256_set1_epi16(static_cast<int16_t>(255 - a));
    iaHigh = _mm256_set1_epi16(static_cast<int16_t>((255 - a) << 8));
    c_rb = _mm256_set1_epi32(static_cast<int32_t>(rb * a + 0x00800080));
    c_ag = _mm256_set1_epi32(static_cast<int32_t>(ag * a + 0x00800080));
  }
  UNIBITE_AVX2 __m256i Mix(__m256i d) const {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i y_rb = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, low), ia), c_rb);
    const __m256i y_ag =
        _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_andnot_si256(low, d), iaHigh), c_ag);
    return _mm256_or_si256(Quotient8(y_rb), _mm256_slli_epi16(Quotient8(y_ag), 8));
  }
};

// One group of eight: skipped when transparent, copied when opaque.
UNIBITE_AVX2 inline void MixGroup8(uint32_t* dst, const uint32_t* src) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i s = Load8(src);
  if (_mm256_testz_si256(s, alpha)) return;
  if (_mm256_testc_si256(s, alpha)) {
    Store8(dst, s);
  } else {
    Store8(dst, Mix8(s, Load8(dst)));
  }
}

UNIBITE_AVX2 void MixSpanAvx2(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 8) {
    if (n <= 0) return;
    const __m256i s = LoadFirst8(src, FirstLanes8(n));
    if (_mm256_testz_si256(s, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)))) return;
    Store8(dst, Mix8(s, Load8(dst)));
    return;
  }
  const int32_t last = n - 8;
  const __m256i s_last = Load8(src + last);
  const __m256i d_last = Load8(dst + last);
  for (int32_t k = 0; k < last; k += 8) MixGroup8(dst + k, src + k);
  Store8(dst + last, Mix8(s_last, d_last));
}

// As MixColorFromSse2, eight pixels to a group.
UNIBITE_AVX2 void MixColorFromAvx2(uint32_t* dst, const uint32_t* src, uint32_t argb, int32_t n) {
  const ColourTerms8 terms(argb);
  if (n < 8) {
    if (n > 0) {
      const __m256i lanes = FirstLanes8(n);
      Store8(dst, _mm256_blendv_epi8(Load8(dst), terms.Mix(LoadFirst8(src, lanes)), lanes));
    }
    return;
  }
  const int32_t last = n - 8;
  const __m256i lastGroup = terms.Mix(Load8(src + last));
  __m256i lastIn = Load8(src);
  __m256i lastOut = terms.Mix(lastIn);
  int32_t k = 0;
  for (; k + 16 <= last; k += 16) {
    const __m256i in0 = Load8(src + k), in1 = Load8(src + k + 8);
    const __m256i same =
        _mm256_and_si256(_mm256_cmpeq_epi32(in0, lastIn), _mm256_cmpeq_epi32(in1, lastIn));
    if (_mm256_movemask_epi8(same) == -1) {
      Store8(dst + k, lastOut);
      Store8(dst + k + 8, lastOut);
      continue;
    }
    Store8(dst + k, terms.Mix(in0));
    lastIn = in1;
    lastOut = terms.Mix(in1);
    Store8(dst + k + 8, lastOut);
  }
  for (; k < last; k += 8) Store8(dst + k, terms.Mix(Load8(src + k)));
  Store8(dst + last, lastGroup);
}

UNIBITE_AVX2 void MixCoverageAvx2(uint32_t* dst, const uint8_t* coverage, uint32_t argb,
                                  int32_t n) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(argb >> 24));
  const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(argb & 0x00FFFFFF));
  for (int32_t k = 0; k < n; k += 8) {
    uint64_t cover8 = 0;
    std::memcpy(&cover8, coverage + k, static_cast<size_t>(std::min(8, n - k)));
    if (cover8 == 0) continue;
    // Alpha times coverage, + 128, and DivideBy255's multiply in the low 16
    // bits of each pixel's lane; then moved to the alpha byte.
    const __m256i c = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(cover8)));
    const __m256i y = _mm256_add_epi32(_mm256_mullo_epi16(c, alpha), _mm256_set1_epi32(128));
    const __m256i s = _mm256_or_si256(_mm256_slli_epi32(Quotient8(y), 24), colour);
    Store8(dst + k, Mix8(s, Load8(dst + k)));
  }
}

// Stores that straddle two cache lines cost about twice as much, so all but
// the first and the last group (which may overlap the others) are aligned.
UNIBITE_AVX2 void FillSpanAvx2(uint32_t* dst, uint32_t argb, int32_t n) {
  const __m256i v = _mm256_set1_epi32(static_cast<int32_t>(argb));
  if (n < 8) {
    if (n > 0) Store8(dst, _mm256_blendv_epi8(Load8(dst), v, FirstLanes8(n)));
    return;
  }
  uint32_t* const end = dst + n;
  Store8(dst, v);
  uint32_t* p =
      reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(dst) + 32) & ~uintptr_t{31});
  for (; p + 8 <= end; p += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  Store8(end - 8, v);
}

UNIBITE_AVX2 void CopySpanAvx2(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 8) {
    if (n > 0) {
      const __m256i lanes = FirstLanes8(n);
      _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), lanes, LoadFirst8(src, lanes));
    }
    return;
  }
  const __m256i tail = Load8(src + n - 8);
  int32_t k = 0;
  for (; k + 32 < n; k += 32) {
    const __m256i a = Load8(src + k), b = Load8(src + k + 8), c = Load8(src + k + 16),
                  d = Load8(src + k + 24);
    Store8(dst + k, a);
    Store8(dst + k + 8, b);
    Store8(dst + k + 16, c);
    Store8(dst + k + 24, d);
  }
  for (; k + 8 < n; k += 8) Store8(dst + k, Load8(src + k));
  Store8(dst + n - 8, tail);
}

// As MixOntoSse2, eight pixels to a group.
UNIBITE_AVX2 void MixOntoAvx2(uint32_t* dst, const uint32_t* src, uint32_t colour, int32_t n) {
  const __m256i c = _mm256_set1_epi32(static_cast<int32_t>(colour));
  if (n < 8) {
    if (n > 0) {
      const __m256i lanes = FirstLanes8(n);
      Store8(dst, _mm256_blendv_epi8(Load8(dst), Mix8(LoadFirst8(src, lanes), c), lanes));
    }
    return;
  }
  const __m256i tail = Mix8(Load8(src + n - 8), c);
  for (int32_t k = 0; k + 8 < n; k += 8) Store8(dst + k, Mix8(Load8(src + k), c));
  Store8(dst + n - 8, tail);
}

// The AVX2 set's runs: its kernels called directly, where the compiler may
// fold them in, rather than through the table.
UNIBITE_AVX2 void RunsAvx2(uint32_t* dst, const uint32_t* row, const RowRun* run,
                           const RowRun* last, int32_t column, int32_t end, bool onColour,
                           uint32_t colour) {
  for (; run != last && run->start < end; ++run) {
    const int32_t a = std::max(run->start, column), b = std::min(run->end, end);
    uint32_t* out = dst + (a - column);
    switch (run->kind) {
      case RunKind::kTransparent:
        if (onColour) FillSpanAvx2(out, colour, b - a);
        break;
      case RunKind::kOpaque: CopySpanAvx2(out, row + a, b - a); break;
      case RunKind::kMixed:
        if (onColour) {
          MixOntoAvx2(out, row + a, colour, b - a);
        } else {
          MixSpanAvx2(out, row + a, b - a);
        }
        break;
    }
  }
}

// For scale s, output group j of a group of eight pixels holds pixels
// (8j + l) / s, l = 0..7.
struct ReplicationTable {
  int32_t index[9][8][8] = {};
  constexpr ReplicationTable() {
    for (int32_t s = 1; s <= 8; ++s) {
      for (int32_t j = 0; j < s; ++j) {
        for (int32_t l = 0; l < 8; ++l) index[s][j][l] = (8 * j + l) / s;
      }
    }
  }
};
constexpr ReplicationTable kReplication;

UNIBITE_AVX2 void ScaleRowAvx2(const uint32_t* src, uint8_t* dst, int32_t n, int32_t scale,
                               bool swap) {
  const __m256i toBgr = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                         0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  int32_t k = 0;
  if (scale <= 8) {
    __m256i index[8];
    for (int32_t j = 0; j < scale; ++j) index[j] = Load8(kReplication.index[scale][j]);
    for (; k + 8 <= n; k += 8, dst += 32 * scale) {
      __m256i v = Load8(src + k);
      if (swap) v = _mm256_shuffle_epi8(v, toBgr);
      if (scale == 1) {
        Store8(dst, v);
        continue;
      }
      for (int32_t j = 0; j < scale; ++j) {
        Store8(dst + 32 * j, _mm256_permutevar8x32_epi32(v, index[j]));
      }
    }
  } else {
    // Wider than a group: each pixel fills its own words as in the SSE2
    // kernel, eight at a time.
    for (; k < n; ++k, dst += 4 * scale) {
      const __m256i each =
          _mm256_set1_epi32(static_cast<int32_t>(swap ? SwapRedBlue(src[k]) : src[k]));
      for (int32_t j = 0; j + 8 <= scale; j += 8) Store8(dst + 4 * j, each);
      Store8(dst + 4 * (scale - 8), each);
    }
  }
  ScaleRowSse2(src + k, dst, n - k, scale, swap);
}

UNIBITE_AVX2 void StreamRowAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
  const size_t head = std::min(n, (32 - (reinterpret_cast<uintptr_t>(dst) & 31)) & 31);
  std::memcpy(dst, src, head);
  size_t k = head;
  for (; k + 32 <= n; k += 32) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + k), Load8(src + k));
  }
  std::memcpy(dst + k, src + k, n - k);
}

// ---- Choosing the kernels.

constexpr Kernels kScalarKernels{Isa::kScalar,      MixSpanScalar,  MixColorFromScalar,
                                 MixCoverageScalar, FillSpanScalar, RunsScalar,
                                 CopySpanScalar,    ScaleRowScalar, StreamRowScalar};
constexpr Kernels kSse2Kernels{Isa::kSse2,      MixSpanSse2,  MixColorFromSse2,
                               MixCoverageSse2, FillSpanSse2, RunsSse2,
                               CopySpanSse2,    ScaleRowSse2, StreamRowSse2};
constexpr Kernels kAvx2Kernels{Isa::kAvx2,      MixSpanAvx2,  MixColorFromAvx2,
                               MixCoverageAvx2, FillSpanAvx2, RunsAvx2,
                               CopySpanAvx2,    ScaleRowAvx2, StreamRowAvx2};

}  // namespace

Isa WidestIsa() { return IsaSupported(Isa::kAvx2) ? Isa::kAvx2 : Isa::kSse2; }

Kernels& Active() {
  static Kernels kernels = WidestIsa() == Isa::kAvx2 ? kAvx2Kernels : kSse2Kernels;
  return kernels;
}

void EndStreaming() { _mm_sfence(); }

bool IsaSupported(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return true;
    case Isa::kSse2: return true;  // every x86-64 processor has it
    case Isa::kAvx2: return __builtin_cpu_supports("avx2");
    case Isa::kSimd128: return false;  // the browser's build only
  }
  return false;
}

bool UseIsa(Isa isa) {
  if (!IsaSupported(isa)) return false;
  switch (isa) {
    case Isa::kScalar: Active() = kScalarKernels; break;
    case Isa::kSse2: Active() = kSse2Kernels; break;
    case Isa::kAvx2: Active() = kAvx2Kernels; break;
    case Isa::kSimd128: break;
  }
  return true;
}

Isa ActiveIsa() { return Active().isa; }

}  // namespace canvas
