#include "platform/compose.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace platform {

namespace {

// The composing of one list: the frame, the clip, and a clear held back.
struct Composition {
  canvas::Frame& frame;
  const canvas::Rect& clip;
  const TextureLookup& textures;
  bool clearPending = false;
  uint32_t clearColour = 0;

  // The frame with any held-back clear written.
  canvas::Frame& Settled() {
    if (clearPending) {
      canvas::Clear(frame, clearColour, clip);
      clearPending = false;
    }
    return frame;
  }

  void Fill(const DrawOp& op) {
    const uint32_t alpha = op.argb >> 24;
    if (alpha == 0 || op.w <= 0 || op.h <= 0) return;  // draws nothing
    if (alpha == 0xFF && clearPending && FillsWholeFrame(op)) {
      clearColour = op.argb;  // an opaque fill over everything is a clear
      return;
    }
    canvas::Fill(Settled(), op.x, op.y, op.w, op.h, op.argb, clip);
  }

  void Blit(const DrawOp& op) {
    const canvas::Image* image = textures(op.slot);
    if (image == nullptr) return;
    if (clearPending && op.scale == 1.0 && op.x == 0 && op.y == 0 && op.sx == 0 && op.sy == 0 &&
        op.w == kFrameWidth && op.h == kFrameHeight) {
      // A picture over the whole frame on a clear: where it is opaque, what
      // lay beneath is moot.
      clearPending = false;
      canvas::ClearAndBlit(frame, clearColour, *image, clip);
      return;
    }
    canvas::Blit(Settled(), *image, op.x, op.y, op.sx, op.sy, op.w, op.h, op.scale, clip);
  }

  void Execute(const DrawOp& op) {
    switch (op.kind) {
      case DrawOp::kClear:
        clearPending = true;
        clearColour = op.argb;
        break;
      case DrawOp::kFill: Fill(op); break;
      case DrawOp::kBlit: Blit(op); break;
      case DrawOp::kText: text::Draw(Settled(), op.slot, op.x, op.y, op.text.c_str(), clip); break;
    }
  }
};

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

void ComposeOps(canvas::Frame& frame, const std::vector<DrawOp>& ops, const TextureLookup& textures,
                const canvas::Rect& clip) {
  Composition c{frame, clip, textures};
  for (const DrawOp& op : ops) c.Execute(op);
  c.Settled();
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

}  // namespace platform
