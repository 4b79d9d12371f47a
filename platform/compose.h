// SPDX-License-Identifier: MIT
// The frame composer: it records a frame's drawing operations as the game
// makes them, composes them onto the frame once the frame is done, and says
// what changed, so that a backend shows only that.
//
// Composing gives exactly the pixels of drawing the operations one by one on
// the canvas, but writes less:
// - each row goes through all the operations at once in a buffer that stays
//   in the cache, and is written to the frame once (canvas::Compose); a
//   clear is only written where the pictures over it let it show, and an
//   opaque fill over it is a clear of another colour;
// - a frame whose list of operations equals the last one's, both beginning
//   with a clear, is the same picture and is not composed again (a menu, a
//   result screen or a round between bites then costs next to nothing);
// - when only some operations changed (the cloche or the item moved), only
//   the part of the frame they reach, before and after, is composed again;
// - when only a last fill over the whole frame changed (a fade stepping), it
//   is laid on a copy of the frame kept from beneath it.
// A recorded picture is held by the operation itself, so loading another
// picture into a slot never disturbs what was drawn before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace platform {

// One drawing operation.
struct DrawOp {
  enum Kind : uint8_t { kClear, kFill, kBlit, kText } kind = kClear;
  int32_t x = 0, y = 0;                        // where it lands in the frame
  int32_t sx = 0, sy = 0;                      // kBlit: the region's origin in the image
  int32_t w = 0, h = 0;                        // kFill: the rectangle; kBlit: the region
  uint32_t argb = 0;                           // kClear, kFill
  double scale = 1.0;                          // kBlit
  std::shared_ptr<const canvas::Image> image;  // kBlit: the picture drawn
  int32_t font = 0;                            // kText: the font slot
  std::string text;                            // kText: formatted Shift_JIS

  static DrawOp Clear(uint32_t argb) {
    DrawOp op;
    op.argb = argb;
    return op;
  }
  static DrawOp Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
    DrawOp op = Clear(argb);
    op.kind = kFill;
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    return op;
  }
  static DrawOp Blit(std::shared_ptr<const canvas::Image> image, int32_t x, int32_t y, int32_t sx,
                     int32_t sy, int32_t w, int32_t h, double scale) {
    DrawOp op = Fill(x, y, w, h, 0);
    op.kind = kBlit;
    op.sx = sx;
    op.sy = sy;
    op.scale = scale;
    op.image = std::move(image);
    return op;
  }
  static DrawOp Text(int32_t font, int32_t x, int32_t y, std::string text) {
    DrawOp op = Fill(x, y, 0, 0, 0);
    op.kind = kText;
    op.font = font;
    op.text = std::move(text);
    return op;
  }

  bool operator==(const DrawOp& o) const {
    return kind == o.kind && x == o.x && y == o.y && sx == o.sx && sy == o.sy && w == o.w &&
           h == o.h && argb == o.argb && scale == o.scale && image == o.image && font == o.font &&
           text == o.text;
  }
};

// Composes `ops` in order onto `frame`, confined to `clip`, in one pass
// over the frame (canvas::Compose). With `beforeLast`, the frame as it was
// before the last operation is written there too, inside the clip (when
// that operation is a fill or a blit: a text is as many drawings as glyphs).
void ComposeOps(canvas::Frame& frame, const std::vector<DrawOp>& ops,
                const canvas::Rect& clip = canvas::Rect{}, canvas::Frame* beforeLast = nullptr);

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

// A composed frame as the composer hands it to a backend: a plain value.
struct ComposedFrame {
  const canvas::Frame* pixels = nullptr;  // stays put for the composer's life
  uint64_t version = 0;                   // one more each time the pixels change; 0: never drawn
  // Every pixel that differs from those of version - 1 lies in rows
  // [changedTop, changedBottom).
  int32_t changedTop = 0, changedBottom = kFrameHeight;
};

class FrameComposer {
 public:
  // Allocates the frame and the copy kept beneath a fade once, here, so
  // that no frame ever asks for memory.
  FrameComposer();

  // Adds one operation to the frame being drawn.
  void Record(DrawOp op);

  // Composes what was recorded so far, before something that drawing
  // depends on but that the operations do not hold changes (a font slot
  // made again): text drawn before it keeps the old font. The next frame is
  // then composed in full.
  void Settle();

  // Composes what was recorded since the last call and returns the frame.
  // The host calls it once per frame, after StepFrame.
  ComposedFrame Compose();

 private:
  void ComposeRecorded();

  // A frame that asks for more than this is composed as it goes, so the
  // record never grows without bound.
  static constexpr size_t kMaxRecordedOps = 4096;

  std::unique_ptr<canvas::Frame> frame_;
  // When shownOps_ ends in a fill over the whole frame (a fade's overlay):
  // the frame as it was before that fill (valid when underValid_).
  std::unique_ptr<canvas::Frame> under_;
  bool underValid_ = false;
  std::vector<DrawOp> ops_;       // recorded since the frame was last composed
  std::vector<DrawOp> shownOps_;  // the list that composed frame_
  bool shownComplete_ = false;    // shownOps_ alone made frame_
  uint64_t version_ = 0;
  int32_t changedTop_ = 0, changedBottom_ = kFrameHeight;
};

}  // namespace platform
