// SPDX-License-Identifier: MIT
// The mixing kernels behind the canvas's drawing calls: the rule of canvas.h
// over spans of pixels, one set per instruction set, and the set in use.
// The desktop's sets (scalar, SSE2, AVX2) are in canvas_kernels.cpp, the
// browser's (scalar, WebAssembly SIMD) in canvas_kernels_wasm.cpp; the build
// compiles one of the two. Only the canvas's own code includes this; the
// choice of set is made through canvas.h (IsaSupported, UseIsa, ActiveIsa).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/canvas.h"

namespace canvas {

// Room the span kernels may use past the end of a short destination span:
// a span shorter than one vector group is mixed as a whole group whose
// lanes past the span are read and written back as they were, so that no
// scalar loop is needed for it. A row buffer gives this much room after
// every span; for destinations without it (the frame itself) the *Anywhere
// functions below work through a small buffer of their own.
constexpr int32_t kSpanSlack = 8;

enum class RunKind : uint8_t { kTransparent, kOpaque, kMixed };

// Columns [start, end) of one image row, all transparent, all opaque, or
// neither: the canvas keeps a list of them with each image drawn unscaled.
struct RowRun {
  int32_t start, end;
  RunKind kind;
};

// One set of kernels. Every set gives exactly the same pixels. The first
// five may read and write dst[n] .. dst[kSpanSlack - 1] when n is below
// kSpanSlack, leaving them as they were; their sources are read only inside
// the span.
struct Kernels {
  Isa isa;
  // dst[k] = MixPixel(src[k], dst[k]) for 0 <= k < n; no overlap.
  void (*mix)(uint32_t* dst, const uint32_t* src, int32_t n);
  // dst[k] = MixPixel(argb, src[k]) for 0 <= k < n; src may be dst itself.
  void (*mixColorFrom)(uint32_t* dst, const uint32_t* src, uint32_t argb, int32_t n);
  // dst[k] = MixPixel(CoverageColour(argb, coverage[k]), dst[k]) for
  // 0 <= k < n: text, glyph row by glyph row.
  void (*mixCoverage)(uint32_t* dst, const uint8_t* coverage, uint32_t argb, int32_t n);
  // dst[k] = argb for 0 <= k < n.
  void (*fill)(uint32_t* dst, uint32_t argb, int32_t n);
  // Columns [column, end) of an image row drawn onto dst (which holds
  // column `column`) run by run, from the first of the runs [run, last)
  // that reaches past `column`: transparent runs are not touched, opaque
  // ones copied, mixed ones mixed. With `onColour`, dst is taken to be all
  // `colour` and is written whole without being read: transparent runs
  // take the colour, and mixed ones are mixed over it. dst has the room
  // after each run that the first five kernels may use.
  void (*runs)(uint32_t* dst, const uint32_t* row, const RowRun* run, const RowRun* last,
               int32_t column, int32_t end, bool onColour, uint32_t colour);
  // dst[k] = src[k] for 0 <= k < n; no overlap. The C library's copy of a
  // row's size can take a path (rep movsb) that is several times slower on
  // some processors when the two rows lie at certain distances apart.
  void (*copy)(uint32_t* dst, const uint32_t* src, int32_t n);
  // Writes n pixels of src, each `scale` times, from dst on (any alignment),
  // red and blue swapped when `swap`.
  void (*scaleRow)(const uint32_t* src, uint8_t* dst, int32_t n, int32_t scale, bool swap);
  // Copies n bytes, past the cache where the set can (non-temporal stores);
  // EndStreaming() must follow before the bytes are relied on.
  void (*streamRow)(uint8_t* dst, const uint8_t* src, size_t n);
};

// The set in use: the widest the processor supports, until UseIsa changes it.
Kernels& Active();

// Orders the streamed stores of streamRow before whatever the caller does
// next.
void EndStreaming();

// The source pixel a glyph's coverage (0..255) makes of the text colour:
// its alpha scaled by the coverage, rounded to nearest.
inline uint32_t CoverageColour(uint32_t argb, uint32_t coverage) {
  // 255 is odd, so the quotient is never an exact half: + 127 rounds it.
  return (((argb >> 24) * coverage + 127) / 255) << 24 | (argb & 0x00FFFFFF);
}

// The kernels for destinations that have no room past the span.
void MixAnywhere(const Kernels& k, uint32_t* dst, const uint32_t* src, int32_t n);
void MixColorFromAnywhere(const Kernels& k, uint32_t* dst, const uint32_t* src, uint32_t argb,
                          int32_t n);
void MixCoverageAnywhere(const Kernels& k, uint32_t* dst, const uint8_t* coverage, uint32_t argb,
                         int32_t n);
void FillAnywhere(const Kernels& k, uint32_t* dst, uint32_t argb, int32_t n);
void CopyAnywhere(const Kernels& k, uint32_t* dst, const uint32_t* src, int32_t n);

}  // namespace canvas
