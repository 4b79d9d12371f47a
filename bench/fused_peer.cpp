// SPDX-License-Identifier: MIT
// "fused": a straight-line AVX2 composer written for speed alone, as a
// yardstick for the canvas. It knows nothing of the canvas's structure (no
// runs, no row buffer, no kept copies beyond what pixman-cached is given):
// every drawing is turned once, before any timing, into a plane of pixels
// on the frame's grid of eight-pixel groups (resampled where scaled,
// transparent around it), and every group of the frame is then computed in
// registers through all the planes and fills over it and stored once. The
// mixing is the canvas's rule, exactly, so it must show no pixel off.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/peers.h"

namespace bench {

namespace {

constexpr int32_t kGroups = kFrameWidth / 8;

#define FUSED_AVX2 __attribute__((target("avx2")))

// The rule on eight pixels in 16-bit lanes: red and blue in the low bytes,
// alpha and green in the high ones, each s * a + d * (255 - a) + 128 and
// its quotient by 255 as the high half of a product with 257.
FUSED_AVX2 inline __m256i Mix(__m256i s, __m256i d) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i toLow =
      _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                       -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  const __m256i aLow = _mm256_shuffle_epi8(s, toLow);
  const __m256i aHigh = _mm256_slli_epi16(aLow, 8);
  const __m256i iaLow = _mm256_xor_si256(aLow, _mm256_set1_epi16(0x00FF));
  const __m256i iaHigh = _mm256_xor_si256(aHigh, _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
  const __m256i rb =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(s, low), aLow),
                                        _mm256_mullo_epi16(_mm256_and_si256(d, low), iaLow)),
                       k128);
  const __m256i ag =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_andnot_si256(low, s), aHigh),
                                        _mm256_mulhi_epu16(_mm256_andnot_si256(low, d), iaHigh)),
                       k128);
  return _mm256_or_si256(_mm256_mulhi_epu16(rb, k257),
                         _mm256_slli_epi16(_mm256_mulhi_epu16(ag, k257), 8));
}

FUSED_AVX2 inline __m256i Broadcast(uint32_t v) {
  return _mm256_set1_epi32(static_cast<int32_t>(v));
}

// A fill over the whole frame, argb over each group: the colour's terms of
// the rule are worked out once, and broadcast from memory as they are used.
struct Colour {
  uint32_t ia = 0, iaHigh = 0, rb = 0, ag = 0;
  explicit Colour(uint32_t argb = 0) {
    const uint32_t a = argb >> 24;
    ia = (255 - a) * 0x00010001u;
    iaHigh = ((255 - a) << 8) * 0x00010001u;
    rb = (argb & 0x00FF00FF) * a + 0x00800080;
    ag = ((argb >> 8) & 0x00FF00FF) * a + 0x00800080;
  }
  FUSED_AVX2 __m256i Over(__m256i d) const {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i k257 = _mm256_set1_epi16(257);
    const __m256i y_rb = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_and_si256(d, low), Broadcast(ia)), Broadcast(rb));
    const __m256i y_ag = _mm256_add_epi16(
        _mm256_mulhi_epu16(_mm256_andnot_si256(low, d), Broadcast(iaHigh)), Broadcast(ag));
    return _mm256_or_si256(_mm256_mulhi_epu16(y_rb, k257),
                           _mm256_slli_epi16(_mm256_mulhi_epu16(y_ag, k257), 8));
  }
};

// One drawing on the frame's grid: groups [g0, g1) of rows [y0, y1), the
// pixels of each row's groups side by side; or a fill over the whole frame.
struct Plane {
  bool whole = false;  // a fill over the whole frame: `colour` over every pixel
  Colour colour;
  int32_t g0 = 0, g1 = 0, y0 = 0, y1 = 0;
  std::vector<uint32_t> store;  // the pixels, from the first 32-byte boundary on
  uint32_t* Pixels() {
    const uintptr_t at = reinterpret_cast<uintptr_t>(store.data());
    return store.data() + ((32 - at % 32) % 32) / 4;
  }
  const uint32_t* Row(int32_t y) const {
    return const_cast<Plane*>(this)->Pixels() +
           static_cast<size_t>(y - y0) * static_cast<size_t>(g1 - g0) * 8;
  }
};

// What a recipe becomes: the colour each pixel starts from, or a kept
// frame, and the planes in order.
struct Plan {
  uint32_t base = 0;
  std::unique_ptr<canvas::Frame> kept;  // when the recipe keeps a frame
  std::vector<Plane> planes;
};

bool CoversFrame(const Op& op) {
  return op.x <= 0 && op.y <= 0 && int64_t{op.x} + op.w >= kFrameWidth &&
         int64_t{op.y} + op.h >= kFrameHeight;
}

// The frame rectangle [x0, x1) x [y0, y1) a drawing reaches, and its pixel
// at each frame pixel (0 outside the drawing).
template <typename PixelAt>
Plane MakePlane(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const PixelAt& at) {
  Plane plane;
  const int32_t cx0 = static_cast<int32_t>(std::clamp<int64_t>(x0, 0, kFrameWidth));
  const int32_t cx1 = static_cast<int32_t>(std::clamp<int64_t>(x1, 0, kFrameWidth));
  plane.y0 = static_cast<int32_t>(std::clamp<int64_t>(y0, 0, kFrameHeight));
  plane.y1 = static_cast<int32_t>(std::clamp<int64_t>(y1, 0, kFrameHeight));
  if (cx0 >= cx1 || plane.y0 >= plane.y1) return plane;
  plane.g0 = cx0 / 8;
  plane.g1 = (cx1 + 7) / 8;
  const int32_t width = (plane.g1 - plane.g0) * 8;
  plane.store.assign(static_cast<size_t>(width) * static_cast<size_t>(plane.y1 - plane.y0) + 8, 0);
  for (int32_t y = plane.y0; y < plane.y1; ++y) {
    uint32_t* row = plane.Pixels() + static_cast<size_t>(y - plane.y0) * static_cast<size_t>(width);
    for (int32_t x = cx0; x < cx1; ++x) row[x - plane.g0 * 8] = at(x, y);
  }
  return plane;
}

class FusedPeer : public Peer {
 public:
  explicit FusedPeer(const Art& art) : art_(art) {}
  const char* Name() const override { return "fused"; }
  void Compose(const Recipe& recipe) override { Run(PlanFor(recipe)); }
  const uint32_t* Pixels() const override { return frame_->pixels; }

 private:
  // Turns a recipe's operations from `first` on into planes.
  void AddPlanes(Plan& plan, const std::vector<Op>& ops, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      const Op& op = ops[i];
      if (op.kind == Op::kClear) {
        plan.base = op.argb;
        plan.planes.clear();
        continue;
      }
      if (op.kind == Op::kFill) {
        const uint32_t a = op.argb >> 24;
        if (a == 0 || op.w <= 0 || op.h <= 0) continue;
        if (CoversFrame(op)) {
          if (a == 255 && plan.planes.empty() && !plan.kept) {
            plan.base = op.argb;  // an opaque fill over a clear is another clear
          } else {
            Plane plane;
            plane.whole = true;
            plane.colour = Colour(op.argb);
            plan.planes.push_back(std::move(plane));
          }
          continue;
        }
        const uint32_t argb = op.argb;
        plan.planes.push_back(MakePlane(op.x, op.y, int64_t{op.x} + op.w, int64_t{op.y} + op.h,
                                        [argb](int32_t, int32_t) { return argb; }));
        continue;
      }
      const canvas::Image& image = art_.images[static_cast<size_t>(op.image)];
      const int32_t n = canvas::CoveredLength(op.w, op.scale);
      const int32_t m = canvas::CoveredLength(op.h, op.scale);
      plan.planes.push_back(
          MakePlane(op.x, op.y, int64_t{op.x} + n, int64_t{op.y} + m, [&](int32_t x, int32_t y) {
            const int32_t col =
                canvas::Wrap(canvas::SampledIndex(op.sx, x - op.x, op.scale), image.width);
            const int32_t row =
                canvas::Wrap(canvas::SampledIndex(op.sy, y - op.y, op.scale), image.height);
            return image.pixels[static_cast<size_t>(row) * static_cast<size_t>(image.width) +
                                static_cast<size_t>(col)];
          }));
    }
  }

  const Plan& PlanFor(const Recipe& recipe) {
    std::unique_ptr<Plan>& plan = plans_[&recipe];
    if (plan) return *plan;
    plan = std::make_unique<Plan>();
    if (recipe.kept > 0) {
      AddPlanes(*plan, recipe.ops, 0, recipe.kept);
      Run(*plan);
      plan->kept = std::make_unique<canvas::Frame>(*frame_);
      plan->planes.clear();
    }
    AddPlanes(*plan, recipe.ops, recipe.kept, recipe.ops.size());
    return *plan;
  }

  // Groups g .. g + kWidth - 1 of a row through every step, in registers,
  // then stored once.
  static constexpr size_t kChunk = 4;
  struct alignas(32) Step {
    __m256i ia, iaHigh, rb, ag;  // a fill over the whole frame
    __m256i baseOut;             // the fill's result while nothing else is drawn
    const uint32_t* row;         // a plane's row, from frame column 0; null for a fill
  };
  template <size_t kWidth>
  FUSED_AVX2 static void Chunk(Step* steps, size_t n, const uint32_t* kept, uint32_t* out,
                               int32_t g, __m256i base) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i k257 = _mm256_set1_epi16(257);
    __m256i px[kWidth];
    bool onBase = kept == nullptr;
#pragma GCC unroll 8
    for (size_t j = 0; j < kWidth; ++j) {
      px[j] = kept ? _mm256_loadu_si256(
                         reinterpret_cast<const __m256i*>(kept + (static_cast<size_t>(g) + j) * 8))
                   : base;
    }
    for (size_t k = 0; k < n; ++k) {
      Step& st = steps[k];
      if (st.row == nullptr) {
        // Nothing drawn yet over the starting colour: its result is known.
        if (onBase) {
#pragma GCC unroll 8
          for (size_t j = 0; j < kWidth; ++j) px[j] = st.baseOut;
          continue;
        }
#pragma GCC unroll 8
        for (size_t j = 0; j < kWidth; ++j) {
          const __m256i y_rb =
              _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(px[j], low), st.ia), st.rb);
          const __m256i y_ag = _mm256_add_epi16(
              _mm256_mulhi_epu16(_mm256_andnot_si256(low, px[j]), st.iaHigh), st.ag);
          px[j] = _mm256_or_si256(_mm256_mulhi_epu16(y_rb, k257),
                                  _mm256_slli_epi16(_mm256_mulhi_epu16(y_ag, k257), 8));
        }
        continue;
      }
      __m256i s[kWidth];
#pragma GCC unroll 8
      for (size_t j = 0; j < kWidth; ++j) {
        s[j] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(st.row + (static_cast<size_t>(g) + j) * 8));
      }
      __m256i any = s[0], all = s[0];
#pragma GCC unroll 8
      for (size_t j = 1; j < kWidth; ++j) {
        any = _mm256_or_si256(any, s[j]);
        all = _mm256_and_si256(all, s[j]);
      }
      if (_mm256_testz_si256(any, alpha)) continue;  // all transparent
      onBase = false;
      if (_mm256_testc_si256(all, alpha)) {  // all opaque
#pragma GCC unroll 8
        for (size_t j = 0; j < kWidth; ++j) px[j] = s[j];
        continue;
      }
#pragma GCC unroll 8
      for (size_t j = 0; j < kWidth; ++j) px[j] = Mix(s[j], px[j]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < kWidth; ++j) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(out + (static_cast<size_t>(g) + j) * 8), px[j]);
    }
  }

  // Every group of the frame through every plane over it, stored once. A
  // row is cut where planes begin and end, so that each stretch runs one
  // fixed list of steps, a few groups at a time. While no plane has drawn
  // on a few groups, a fill over the whole frame gives them a result worked
  // out once (the bare background of a play frame, under its overlay).
  FUSED_AVX2 void Run(const Plan& plan) {
    const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(plan.base));
    const size_t count = plan.planes.size();
    std::vector<int32_t> cuts;
    std::vector<const uint32_t*> rows(count);
    Step steps[32];
    for (int32_t y = 0; y < kFrameHeight; ++y) {
      cuts.assign({0, kGroups});
      for (size_t i = 0; i < count; ++i) {
        const Plane& p = plan.planes[i];
        if (p.whole || y < p.y0 || y >= p.y1) continue;
        cuts.push_back(p.g0);
        cuts.push_back(p.g1);
        rows[i] = p.Row(y) - p.g0 * 8;
      }
      std::sort(cuts.begin(), cuts.end());
      uint32_t* out = frame_->pixels + y * kFrameWidth;
      const uint32_t* kept = plan.kept ? plan.kept->pixels + y * kFrameWidth : nullptr;
      for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const int32_t g0 = cuts[c], g1 = cuts[c + 1];
        if (g0 == g1) continue;
        size_t n = 0;
        __m256i onBase = base;  // the starting colour through the fills so far
        for (size_t i = 0; i < count && n < std::size(steps); ++i) {
          const Plane& p = plan.planes[i];
          if (p.whole) {
            Step& st = steps[n++];
            st.row = nullptr;
            st.ia = _mm256_set1_epi32(static_cast<int32_t>(p.colour.ia));
            st.iaHigh = _mm256_set1_epi32(static_cast<int32_t>(p.colour.iaHigh));
            st.rb = _mm256_set1_epi32(static_cast<int32_t>(p.colour.rb));
            st.ag = _mm256_set1_epi32(static_cast<int32_t>(p.colour.ag));
            st.baseOut = onBase = p.colour.Over(onBase);
          } else if (y >= p.y0 && y < p.y1 && g0 >= p.g0 && g1 <= p.g1) {
            steps[n++].row = rows[i];
          }
        }
        for (int32_t g = g0; g < g1; g += static_cast<int32_t>(kChunk)) {
          if (g + static_cast<int32_t>(kChunk) <= g1) {
            Chunk<kChunk>(steps, n, kept, out, g, base);
          } else {
            for (int32_t h = g; h < g1; ++h) Chunk<1>(steps, n, kept, out, h, base);
          }
        }
      }
    }
  }

  const Art& art_;
  std::map<const Recipe*, std::unique_ptr<Plan>> plans_;
  std::unique_ptr<canvas::Frame> frame_ = std::make_unique<canvas::Frame>();
};

}  // namespace

std::unique_ptr<Peer> MakeFusedPeer(const Art& art) { return std::make_unique<FusedPeer>(art); }

}  // namespace bench
