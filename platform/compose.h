// Composing a frame from a list of drawing operations. The game's drawing is
// recorded per frame (ops.cpp) and composed here when the frame is read; the
// benchmark composes its frames through the same code.
//
// Composing gives exactly the pixels of drawing the operations one by one on
// the canvas, but writes less: a clear is held back until something needs the
// pixels beneath it, so a clear under an opaque fill over the whole frame is
// never written, and one under a picture over the whole frame is written only
// where the picture lets it show (canvas::ClearAndBlit).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace platform {

// One drawing operation.
struct DrawOp {
  enum Kind : uint8_t { kClear, kFill, kBlit, kText } kind;
  int32_t slot, x, y, sx, sy, w, h;  // slot: texture (kBlit) or font (kText)
  uint32_t argb;                     // kClear, kFill
  double scale;                      // kBlit
  std::string text;                  // kText: the formatted Shift_JIS text

  bool operator==(const DrawOp& o) const {
    return kind == o.kind && slot == o.slot && x == o.x && y == o.y && sx == o.sx && sy == o.sy &&
           w == o.w && h == o.h && argb == o.argb && scale == o.scale && text == o.text;
  }
};

// The image in a texture slot, or null for an empty one (which draws nothing).
using TextureLookup = std::function<const canvas::Image*(int32_t slot)>;

// Composes `ops` in order onto `frame`, confined to `clip`.
void ComposeOps(canvas::Frame& frame, const std::vector<DrawOp>& ops, const TextureLookup& textures,
                const canvas::Rect& clip = canvas::Rect{});

// True for a fill that covers the whole frame.
bool FillsWholeFrame(const DrawOp& op);

// The frame pixels an operation may change; nullopt when that is not worked
// out (text, a clear), and then the whole frame counts.
std::optional<canvas::Rect> Reach(const DrawOp& op);

// Where the frame `before` composed differs from the frame `after` would, when
// both are lists of the same shape: the union of the reach of every operation
// that changed, as it was and as it is. Outside it every pixel meets the same
// operations in the same order, so it comes out as it was. An empty rectangle
// when the lists are equal; nullopt when the frame must be composed in full.
std::optional<canvas::Rect> ChangedPart(const std::vector<DrawOp>& before,
                                        const std::vector<DrawOp>& after);

}  // namespace platform
