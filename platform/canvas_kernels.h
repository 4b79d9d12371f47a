// SPDX-License-Identifier: MIT
// The mixing kernels behind the canvas's drawing calls (canvas_kernels.cpp):
// the rule of canvas.h over spans of pixels, one set per instruction set,
// and the set in use. Only the canvas's own code includes this; the choice
// of set is made through canvas.h (IsaSupported, UseIsa, ActiveIsa).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/canvas.h"

namespace canvas {

// One set of kernels. Every set gives exactly the same pixels.
struct Kernels {
  Isa isa;
  // dst[k] = MixPixel(src[k], dst[k]) for 0 <= k < n; no overlap.
  void (*mix)(uint32_t* dst, const uint32_t* src, int32_t n);
  // dst[k] = MixPixel(argb, src[k]) for 0 <= k < n; src may be dst itself.
  void (*mixColorFrom)(uint32_t* dst, const uint32_t* src, uint32_t argb, int32_t n);
  // dst[k] = argb for 0 <= k < n.
  void (*fill)(uint32_t* dst, uint32_t argb, int32_t n);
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

}  // namespace canvas
