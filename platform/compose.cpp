// SPDX-License-Identifier: MIT
// The frame composer (compose.h): composing a list of operations, working out
// what changed between two lists, and keeping the frame between frames.
#include "platform/compose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/text.h"

namespace platform {

namespace {

// The drawings of one list as the canvas composes them, kept between frames
// so that composing asks for no memory once the first frames are drawn.
struct Layers {
  std::vector<canvas::Layer> layers;
  std::vector<text::PlacedGlyph> glyphs;
  std::vector<uint8_t> coverage;  // the glyphs' bytes
};

Layers& TheLayers() {
  static thread_local Layers layers;
  return layers;
}

void Include(canvas::Rect& into, const canvas::Rect& r) {
  if (r.empty()) return;
  if (into.empty()) {
    into = r;
    return;
  }
  into = canvas::Rect{std::min(into.x0, r.x0), std::min(into.y0, r.y0), std::max(into.x1, r.x1),
                      std::max(into.y1, r.y1)};
}

}  // namespace

void ComposeOps(canvas::Frame& frame, const std::vector<DrawOp>& ops, const canvas::Rect& clip,
                canvas::Frame* beforeLast) {
  Layers& l = TheLayers();
  l.layers.clear();
  l.glyphs.clear();
  l.coverage.clear();
  for (const DrawOp& op : ops) {
    canvas::Layer layer;
    layer.x = op.x;
    layer.y = op.y;
    layer.w = op.w;
    layer.h = op.h;
    layer.argb = op.argb;
    switch (op.kind) {
      case DrawOp::kClear: layer.kind = canvas::Layer::kClear; break;
      case DrawOp::kFill: layer.kind = canvas::Layer::kFill; break;
      case DrawOp::kBlit:
        if (op.image == nullptr) continue;
        layer.kind = canvas::Layer::kBlit;
        layer.sx = op.sx;
        layer.sy = op.sy;
        layer.scale = op.scale;
        layer.image = op.image.get();
        break;
      case DrawOp::kText: {
        // One layer per glyph; their coverage is found once all are placed,
        // the byte store no longer moving.
        const size_t first = l.glyphs.size();
        text::PlaceGlyphs(op.font, op.x, op.y, op.text.c_str(), l.glyphs, l.coverage);
        for (size_t g = first; g < l.glyphs.size(); ++g) {
          canvas::Layer glyph;
          glyph.kind = canvas::Layer::kCoverage;
          glyph.x = l.glyphs[g].x;
          glyph.y = l.glyphs[g].y;
          glyph.w = l.glyphs[g].width;
          glyph.h = l.glyphs[g].rows;
          glyph.argb = l.glyphs[g].argb;
          glyph.sx = static_cast<int32_t>(g);  // its glyph, until the bytes stay put
          l.layers.push_back(glyph);
        }
        continue;
      }
    }
    l.layers.push_back(layer);
  }
  for (canvas::Layer& layer : l.layers) {
    if (layer.kind != canvas::Layer::kCoverage) continue;
    layer.coverage = l.coverage.data() + l.glyphs[static_cast<size_t>(layer.sx)].offset;
    layer.sx = 0;
  }
  canvas::Compose(frame, l.layers.data(), l.layers.size(), clip, beforeLast);
}

bool FillsWholeFrame(const DrawOp& op) {
  return op.kind == DrawOp::kFill && op.x <= 0 && op.y <= 0 &&
         int64_t{op.x} + op.w >= kFrameWidth && int64_t{op.y} + op.h >= kFrameHeight;
}

std::optional<canvas::Rect> Reach(const DrawOp& op) {
  int64_t w = 0, h = 0;
  switch (op.kind) {
    case DrawOp::kFill:
      w = op.w;
      h = op.h;
      break;
    case DrawOp::kBlit:
      if (!(op.scale > 0.0) || !std::isfinite(op.scale)) return canvas::Rect{0, 0, 0, 0};
      w = canvas::CoveredLength(op.w, op.scale);
      h = canvas::CoveredLength(op.h, op.scale);
      break;
    default: return std::nullopt;
  }
  if (w <= 0 || h <= 0) return canvas::Rect{0, 0, 0, 0};
  const auto clamp = [](int64_t v, int32_t hi) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, 0), hi));
  };
  return canvas::Rect{clamp(op.x, kFrameWidth), clamp(op.y, kFrameHeight),
                      clamp(int64_t{op.x} + w, kFrameWidth),
                      clamp(int64_t{op.y} + h, kFrameHeight)};
}

std::optional<canvas::Rect> ChangedPart(const std::vector<DrawOp>& before,
                                        const std::vector<DrawOp>& after) {
  if (before.size() != after.size()) return std::nullopt;
  canvas::Rect changed{0, 0, 0, 0};
  for (size_t i = 0; i < after.size(); ++i) {
    const DrawOp& now = after[i];
    const DrawOp& then = before[i];
    if (now == then) continue;
    if (now.kind != then.kind) return std::nullopt;
    const std::optional<canvas::Rect> a = Reach(now), b = Reach(then);
    if (!a || !b) return std::nullopt;
    Include(changed, *a);
    Include(changed, *b);
  }
  return changed;
}

FrameComposer::FrameComposer()
    : frame_(std::make_unique<canvas::Frame>()), under_(std::make_unique<canvas::Frame>()) {}

void FrameComposer::Record(DrawOp op) {
  if (ops_.size() >= kMaxRecordedOps) {
    ComposeRecorded();
    shownComplete_ = false;  // that frame is only part of a picture
  }
  ops_.push_back(std::move(op));
}

void FrameComposer::Settle() {
  ComposeRecorded();
  shownComplete_ = false;
}

ComposedFrame FrameComposer::Compose() {
  ComposeRecorded();
  return ComposedFrame{frame_.get(), version_, changedTop_, changedBottom_};
}

// When only some operations changed since the last frame, only the part of
// the frame they reach is composed again; when only a last fill over the
// whole frame changed (a fade stepping), it is laid on what lay beneath it.
void FrameComposer::ComposeRecorded() {
  if (ops_.empty()) return;
  canvas::Frame& frame = *frame_;
  const bool complete = ops_.front().kind == DrawOp::kClear;
  std::optional<canvas::Rect> part;
  if (complete && shownComplete_) part = ChangedPart(shownOps_, ops_);
  if (part && part->empty()) {
    ops_.clear();  // the same picture as the one in the frame
    return;
  }
  const size_t n = ops_.size();
  const bool endsInFill = complete && n >= 2 && FillsWholeFrame(ops_.back());
  const bool wholePart = !part || (part->x0 == 0 && part->y0 == 0 && part->x1 == kFrameWidth &&
                                   part->y1 == kFrameHeight);
  if (endsInFill && underValid_ && shownComplete_ && shownOps_.size() == n &&
      FillsWholeFrame(shownOps_.back()) &&
      std::equal(ops_.begin(), ops_.end() - 1, shownOps_.begin())) {
    // Only the fade stepped: laid on the kept frame in one pass.
    canvas::FillOver(frame, *under_, ops_.back().argb);
  } else if (endsInFill && wholePart) {
    ComposeOps(frame, ops_, canvas::Rect{}, under_.get());
    underValid_ = true;
  } else {
    underValid_ = false;
    ComposeOps(frame, ops_, part ? *part : canvas::Rect{});
  }
  ++version_;
  changedTop_ = part ? part->y0 : 0;
  changedBottom_ = part ? part->y1 : kFrameHeight;
  shownComplete_ = complete;
  shownOps_.swap(ops_);
  ops_.clear();
}

}  // namespace platform
