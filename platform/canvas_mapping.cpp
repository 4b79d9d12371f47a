// SPDX-License-Identifier: MIT
// The mapping rule of scaled drawing, shared by the fast canvas and the
// reference: how many frame pixels a region covers, and which image pixel
// each of them shows.
#include <cmath>

#include "platform/canvas.h"

namespace canvas {

int32_t CoveredLength(int32_t length, double scale) {
  // Round to nearest with an exact half rounding down: ceil(v - 1/2).
  const double v = static_cast<double>(length) * scale;
  if (!(v > 0.5)) return 0;
  const double n = std::ceil(v - 0.5);
  return n > 1e9 ? 1000000000 : static_cast<int32_t>(n);
}

int64_t SampledIndex(int32_t start, int32_t i, double scale) {
  return static_cast<int64_t>(start) +
         static_cast<int64_t>(std::floor((static_cast<double>(i) + 0.5) / scale));
}

}  // namespace canvas
