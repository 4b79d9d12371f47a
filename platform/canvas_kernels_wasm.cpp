// SPDX-License-Identifier: MIT
// The browser's mixing kernels (canvas_kernels.h): scalar, and WebAssembly
// SIMD (128 bits, four pixels at a time), the set every browser that runs
// the page has. The build chooses this file in place of the desktop's.
//
// WebAssembly has no high-half multiply of 16-bit lanes: the desktop's SSE2
// kernels, compiled for it, turn each _mm_mulhi_epu16 into widening
// multiplies and shuffles. These kernels use low multiplies only. In each
// 16-bit lane, as on the desktop,
//   y = s * a + d * (255 - a) + 128
// is one more than the rule's numerator and at most 65153; the quotient by
// 255 is then (y + (y >> 8)) >> 8, which equals DivideBy255's
// (y * 257) >> 16 wherever y + (y >> 8) fits the lane (y * 257 / 65536 and
// (y + floor(y / 256)) / 256 differ by less than 1 / 256 and the second is
// a whole number over 256, so their floors agree); canvas_test checks it for
// every y the mixing makes. Alpha and green are shifted down into the low
// bytes first, so that all four products are low multiplies, and the
// quotient of their lanes is left in the high byte by masking instead of
// shifting: (y + (y >> 8)) & 0xFF00.
#include <wasm_simd128.h>

#include <algorithm>
#include <cstring>

#include "platform/canvas_kernels.h"

namespace canvas {

namespace {

// ---- Scalar kernels: the rule itself.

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

void MixOntoScalar(uint32_t* dst, const uint32_t* src, uint32_t colour, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[k] = MixPixel(src[k], colour);
}

inline uint32_t SwapRedBlue(uint32_t p) {
  return (p & 0xFF00FF00u) | ((p << 16) & 0x00FF0000u) | ((p >> 16) & 0x000000FFu);
}

void ScaleRowScalar(const uint32_t* src, uint8_t* dst, int32_t n, int32_t scale, bool swap) {
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t p = swap ? SwapRedBlue(src[k]) : src[k];
    for (int32_t j = 0; j < scale; ++j, dst += 4) std::memcpy(dst, &p, 4);
  }
}

// There are no stores past the cache in WebAssembly.
void StreamRow(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

// The runs kernel over a set's own fill, copy, mix and mix-over-a-colour.
template <typename Set>
void RunsWith(uint32_t* dst, const uint32_t* row, const RowRun* run, const RowRun* last,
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

// ---- WebAssembly SIMD: four pixels at a time. The ends of a span are as
// on the desktop: four or more end in one group overlapping the one before
// it, computed from the pixels as they were; fewer are one group whose
// source lanes past the span read as 0 or are put back from the
// destination.

inline v128_t Load4(const void* p) { return wasm_v128_load(p); }
inline void Store4(void* p, v128_t v) { wasm_v128_store(p, v); }

// The first n (1..3) pixels at p, the other lanes 0; nothing past them is read.
inline v128_t LoadFirst4(const uint32_t* p, int32_t n) {
  if (n == 1) return wasm_v128_load32_zero(p);
  const v128_t two = wasm_v128_load64_zero(p);
  if (n == 2) return two;
  return wasm_v128_load32_lane(p + 2, two, 2);
}

// All ones in the first n lanes.
inline v128_t FirstLanes4(int32_t n) {
  return wasm_i32x4_gt(wasm_i32x4_splat(n), wasm_i32x4_make(0, 1, 2, 3));
}

// The quotient floor(t / 255) of each 16-bit lane from y = t + 1, in the
// lane's low byte, and the same times 256 (in its high byte).
inline v128_t QuotientLow(v128_t y) {
  return wasm_u16x8_shr(wasm_i16x8_add(y, wasm_u16x8_shr(y, 8)), 8);
}
inline v128_t QuotientHigh(v128_t y) {
  return wasm_v128_and(wasm_i16x8_add(y, wasm_u16x8_shr(y, 8)), wasm_i16x8_splat(-256));
}

inline v128_t Mix4(v128_t s, v128_t d) {
  const v128_t low = wasm_i32x4_splat(0x00FF00FF);
  const v128_t k128 = wasm_i16x8_splat(128);
  // The source's alpha in the low byte of both 16-bit lanes of its pixel.
  const v128_t a = wasm_i8x16_shuffle(s, wasm_i32x4_splat(0), 3, 16, 3, 16, 7, 16, 7, 16, 11, 16,
                                      11, 16, 15, 16, 15, 16);
  const v128_t ia = wasm_v128_xor(a, wasm_i16x8_splat(0x00FF));
  const v128_t y_rb = wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_mul(wasm_v128_and(s, low), a),
                                                    wasm_i16x8_mul(wasm_v128_and(d, low), ia)),
                                     k128);
  const v128_t y_ag = wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_shr(s, 8), a),
                                                    wasm_i16x8_mul(wasm_u16x8_shr(d, 8), ia)),
                                     k128);
  return wasm_v128_or(QuotientLow(y_rb), QuotientHigh(y_ag));
}

// A constant colour's part of the rule, per 16-bit lane: 255 - a, and
// s * a + 128 for the red-blue and the alpha-green lanes.
struct ColourTerms4 {
  v128_t ia, c_rb, c_ag;
  explicit ColourTerms4(uint32_t argb) {
    const uint32_t a = argb >> 24;
    const uint32_t rb = argb & 0x00FF00FF, ag = (argb >> 8) & 0x00FF00FF;
    ia = wasm_i16x8_splat(static_cast<int16_t>(255 - a));
    c_rb = wasm_i32x4_splat(static_cast<int32_t>(rb * a + 0x00800080));
    c_ag = wasm_i32x4_splat(static_cast<int32_t>(ag * a + 0x00800080));
  }
  v128_t Mix(v128_t d) const {
    const v128_t low = wasm_i32x4_splat(0x00FF00FF);
    const v128_t y_rb = wasm_i16x8_add(wasm_i16x8_mul(wasm_v128_and(d, low), ia), c_rb);
    const v128_t y_ag = wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_shr(d, 8), ia), c_ag);
    return wasm_v128_or(QuotientLow(y_rb), QuotientHigh(y_ag));
  }
};

inline bool AllTransparent(v128_t s) {
  return !wasm_v128_any_true(wasm_v128_and(s, wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u))));
}
inline bool AllOpaque(v128_t s) {
  const v128_t alpha = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
  return wasm_i32x4_all_true(wasm_i32x4_eq(wasm_v128_and(s, alpha), alpha));
}

void MixSpanSimd(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 4) {
    if (n > 0) Store4(dst, Mix4(LoadFirst4(src, n), Load4(dst)));
    return;
  }
  const int32_t last = n - 4;
  const v128_t s_last = Load4(src + last), d_last = Load4(dst + last);
  const auto group = [&](int32_t at) {
    const v128_t s = Load4(src + at);
    if (AllTransparent(s)) return;
    Store4(dst + at, AllOpaque(s) ? s : Mix4(s, Load4(dst + at)));
  };
  int32_t k = 0;
  for (; k + 8 <= last; k += 8) {  // two groups a round, as in MixColorFromSimd
    group(k);
    group(k + 4);
  }
  for (; k < last; k += 4) group(k);
  Store4(dst + last, Mix4(s_last, d_last));
}

// Drawn frames hold long stretches of one colour: two groups equal to the
// last one mixed get its result. src may be dst itself.
void MixColorFromSimd(uint32_t* dst, const uint32_t* src, uint32_t argb, int32_t n) {
  const ColourTerms4 terms(argb);
  if (n < 4) {
    if (n > 0) {
      Store4(dst, wasm_v128_bitselect(terms.Mix(LoadFirst4(src, n)), Load4(dst), FirstLanes4(n)));
    }
    return;
  }
  const int32_t last = n - 4;
  const v128_t lastGroup = terms.Mix(Load4(src + last));
  v128_t lastIn = Load4(src);
  v128_t lastOut = terms.Mix(lastIn);
  int32_t k = 0;
  // Two pairs to a round: each round of a loop costs WebAssembly a check of
  // its own besides the loop's (an interrupt check), and the fewer rounds,
  // the better the branch of the repeats is foreseen.
  const auto pair = [&](int32_t at) {
    const v128_t in0 = Load4(src + at), in1 = Load4(src + at + 4);
    if (!wasm_v128_any_true(wasm_v128_or(wasm_v128_xor(in0, lastIn), wasm_v128_xor(in1, lastIn)))) {
      Store4(dst + at, lastOut);
      Store4(dst + at + 4, lastOut);
      return;
    }
    Store4(dst + at, terms.Mix(in0));
    lastIn = in1;
    lastOut = terms.Mix(in1);
    Store4(dst + at + 4, lastOut);
  };
  for (; k + 16 <= last; k += 16) {
    pair(k);
    pair(k + 8);
  }
  for (; k + 8 <= last; k += 8) pair(k);
  for (; k < last; k += 4) Store4(dst + k, terms.Mix(Load4(src + k)));
  Store4(dst + last, lastGroup);
}

// Four pixels of coverage as source pixels of the text colour: alpha times
// coverage, + 128, and the quotient by 255 as in Mix4, in the low 16 bits
// of each pixel's lane; then moved to the alpha byte.
void MixCoverageSimd(uint32_t* dst, const uint8_t* coverage, uint32_t argb, int32_t n) {
  const v128_t alpha = wasm_i32x4_splat(static_cast<int32_t>(argb >> 24));
  const v128_t colour = wasm_i32x4_splat(static_cast<int32_t>(argb & 0x00FFFFFF));
  for (int32_t k = 0; k < n; k += 4) {
    uint32_t cover4 = 0;
    std::memcpy(&cover4, coverage + k, static_cast<size_t>(std::min(4, n - k)));
    if (cover4 == 0) continue;
    const v128_t c = wasm_u32x4_extend_low_u16x8(
        wasm_u16x8_extend_low_u8x16(wasm_i32x4_splat(static_cast<int32_t>(cover4))));
    const v128_t y = wasm_i32x4_add(wasm_i16x8_mul(c, alpha), wasm_i32x4_splat(128));
    const v128_t s = wasm_v128_or(wasm_i32x4_shl(QuotientLow(y), 24), colour);
    Store4(dst + k, Mix4(s, Load4(dst + k)));
  }
}

void FillSpanSimd(uint32_t* dst, uint32_t argb, int32_t n) {
  const v128_t v = wasm_i32x4_splat(static_cast<int32_t>(argb));
  if (n < 4) {
    if (n > 0) Store4(dst, wasm_v128_bitselect(v, Load4(dst), FirstLanes4(n)));
    return;
  }
  int32_t k = 0;
  for (; k + 16 < n; k += 16) {
    Store4(dst + k, v);
    Store4(dst + k + 4, v);
    Store4(dst + k + 8, v);
    Store4(dst + k + 12, v);
  }
  for (; k + 4 < n; k += 4) Store4(dst + k, v);
  Store4(dst + n - 4, v);
}

void CopySpanSimd(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n < 4) {
    if (n > 0) Store4(dst, wasm_v128_bitselect(LoadFirst4(src, n), Load4(dst), FirstLanes4(n)));
    return;
  }
  const v128_t tail = Load4(src + n - 4);
  int32_t k = 0;
  for (; k + 16 < n; k += 16) {
    const v128_t a = Load4(src + k), b = Load4(src + k + 4), c = Load4(src + k + 8),
                 d = Load4(src + k + 12);
    Store4(dst + k, a);
    Store4(dst + k + 4, b);
    Store4(dst + k + 8, c);
    Store4(dst + k + 12, d);
  }
  for (; k + 4 < n; k += 4) Store4(dst + k, Load4(src + k));
  Store4(dst + n - 4, tail);
}

// dst[k] = MixPixel(src[k], colour): an image mixed over one colour.
void MixOntoSimd(uint32_t* dst, const uint32_t* src, uint32_t colour, int32_t n) {
  const v128_t c = wasm_i32x4_splat(static_cast<int32_t>(colour));
  if (n < 4) {
    if (n > 0) {
      Store4(dst, wasm_v128_bitselect(Mix4(LoadFirst4(src, n), c), Load4(dst), FirstLanes4(n)));
    }
    return;
  }
  const v128_t tail = Mix4(Load4(src + n - 4), c);
  for (int32_t k = 0; k + 4 < n; k += 4) Store4(dst + k, Mix4(Load4(src + k), c));
  Store4(dst + n - 4, tail);
}

struct SimdSet {
  static void Fill(uint32_t* d, uint32_t c, int32_t n) { FillSpanSimd(d, c, n); }
  static void Copy(uint32_t* d, const uint32_t* s, int32_t n) { CopySpanSimd(d, s, n); }
  static void Mix(uint32_t* d, const uint32_t* s, int32_t n) { MixSpanSimd(d, s, n); }
  static void MixOnto(uint32_t* d, const uint32_t* s, uint32_t c, int32_t n) {
    MixOntoSimd(d, s, c, n);
  }
};

void RunsSimd(uint32_t* dst, const uint32_t* row, const RowRun* run, const RowRun* last,
              int32_t column, int32_t end, bool onColour, uint32_t colour) {
  RunsWith<SimdSet>(dst, row, run, last, column, end, onColour, colour);
}

inline v128_t SwapRedBlue4(v128_t v) {
  return wasm_i8x16_shuffle(v, v, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
}

void ScaleRowSimd(const uint32_t* src, uint8_t* dst, int32_t n, int32_t scale, bool swap) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4, dst += 16 * scale) {
    v128_t v = Load4(src + k);
    if (swap) v = SwapRedBlue4(v);
    switch (scale) {
      case 1: wasm_v128_store(dst, v); break;
      case 2:
        wasm_v128_store(dst, wasm_i32x4_shuffle(v, v, 0, 0, 1, 1));
        wasm_v128_store(dst + 16, wasm_i32x4_shuffle(v, v, 2, 2, 3, 3));
        break;
      default: {
        const v128_t each[4] = {
            wasm_i32x4_shuffle(v, v, 0, 0, 0, 0), wasm_i32x4_shuffle(v, v, 1, 1, 1, 1),
            wasm_i32x4_shuffle(v, v, 2, 2, 2, 2), wasm_i32x4_shuffle(v, v, 3, 3, 3, 3)};
        for (int32_t i = 0; i < 4; ++i) {
          uint8_t* out = dst + 4 * scale * i;
          if (scale < 4) {
            for (int32_t j = 0; j < scale; ++j) wasm_v128_store32_lane(out + 4 * j, each[i], 0);
            continue;
          }
          for (int32_t j = 0; j + 4 <= scale; j += 4) wasm_v128_store(out + 4 * j, each[i]);
          wasm_v128_store(out + 4 * (scale - 4), each[i]);
        }
      }
    }
  }
  ScaleRowScalar(src + k, dst, n - k, scale, swap);
}

constexpr Kernels kScalarKernels{Isa::kScalar,      MixSpanScalar,  MixColorFromScalar,
                                 MixCoverageScalar, FillSpanScalar, RunsScalar,
                                 CopySpanScalar,    ScaleRowScalar, StreamRow};
constexpr Kernels kSimdKernels{Isa::kSimd128,   MixSpanSimd,  MixColorFromSimd,
                               MixCoverageSimd, FillSpanSimd, RunsSimd,
                               CopySpanSimd,    ScaleRowSimd, StreamRow};

}  // namespace

Isa WidestIsa() { return Isa::kSimd128; }

Kernels& Active() {
  static Kernels kernels = kSimdKernels;
  return kernels;
}

void EndStreaming() {}

bool IsaSupported(Isa isa) { return isa == Isa::kScalar || isa == Isa::kSimd128; }

bool UseIsa(Isa isa) {
  if (!IsaSupported(isa)) return false;
  Active() = isa == Isa::kScalar ? kScalarKernels : kSimdKernels;
  return true;
}

Isa ActiveIsa() { return Active().isa; }

}  // namespace canvas
