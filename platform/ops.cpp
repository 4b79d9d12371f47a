// The operations of ops.h, on the platform's state of runtime.h.
//
// The drawing operations of a frame are recorded and composed when the frame
// is read (CurrentFrame, after StepFrame). A frame whose list of operations
// equals the last one's, both beginning with ClearFrame, is the same picture,
// so it is not composed again: a menu, a result screen or a round between
// bites then costs next to nothing. Composing replays the list in call order
// on the canvas (compose.h), so the pixels are exactly those of drawing at
// once. When only some operations changed (the cloche or the item moved),
// only the part of the frame they reach, before and after, is composed again.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/compose.h"
#include "platform/image_file.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace platform {

namespace {

// A frame that asks for more than this is composed as it goes, so the
// record never grows without bound.
constexpr size_t kMaxRecordedOps = 4096;

struct Runtime {
  canvas::Frame frame;
  std::vector<DrawOp> ops;       // recorded since the frame was last composed
  std::vector<DrawOp> shownOps;  // the list that composed `frame`
  bool shownComplete = false;    // shownOps alone made `frame`
  uint64_t frameVersion = 0;     // one more each time `frame` changes
  // The rows the last composing changed, frameVersion - 1 to frameVersion.
  int32_t changedTop = 0, changedBottom = kFrameHeight;
  // When shownOps ends in a fill over the whole frame (a fade's overlay):
  // the frame as it was before that fill, so that a next frame that differs
  // only in the fill starts from it. Null when not kept.
  std::unique_ptr<canvas::Frame> under;
  KeyCounts keys;
  WindowRequest window;
  TitleListener titleListener = nullptr;
  std::unique_ptr<canvas::Image> textures[256];
};

Runtime& State() {
  static Runtime* runtime = new Runtime();  // lives for the whole run
  return *runtime;
}

// Composes what was recorded since the frame was last read. When only some
// operations changed since the last frame, only the part of the frame they
// reach is composed again; when only a last fill over the whole frame
// changed (a fade stepping), it is laid on what lay beneath it before.
void Compose() {
  Runtime& r = State();
  if (r.ops.empty()) return;
  const bool complete = r.ops.front().kind == DrawOp::kClear;
  std::optional<canvas::Rect> part;
  if (complete && r.shownComplete) part = ChangedPart(r.shownOps, r.ops);
  if (part && part->empty()) {
    r.ops.clear();  // the same picture as the one in the frame
    return;
  }
  const size_t n = r.ops.size();
  const bool endsInFill = complete && n >= 2 && FillsWholeFrame(r.ops.back());
  if (endsInFill && r.under != nullptr && r.shownComplete && r.shownOps.size() == n &&
      FillsWholeFrame(r.shownOps.back()) &&
      std::equal(r.ops.begin(), r.ops.end() - 1, r.shownOps.begin())) {
    r.frame = *r.under;
    ComposeOps(r.frame, {r.ops.back()}, Texture);
  } else if (endsInFill && (!part || (part->x0 == 0 && part->y0 == 0 && part->x1 == kFrameWidth &&
                                      part->y1 == kFrameHeight))) {
    const DrawOp fill = r.ops.back();
    r.ops.pop_back();
    ComposeOps(r.frame, r.ops, Texture);
    if (r.under == nullptr) r.under = std::make_unique<canvas::Frame>();
    *r.under = r.frame;
    ComposeOps(r.frame, {fill}, Texture);
    r.ops.push_back(fill);
  } else {
    r.under.reset();
    ComposeOps(r.frame, r.ops, Texture, part ? *part : canvas::Rect{});
  }
  ++r.frameVersion;
  r.changedTop = part ? part->y0 : 0;
  r.changedBottom = part ? part->y1 : kFrameHeight;
  r.shownComplete = complete;
  r.shownOps.swap(r.ops);
  r.ops.clear();
}

void Record(DrawOp op) {
  Runtime& r = State();
  if (r.ops.size() >= kMaxRecordedOps) {
    Compose();
    r.shownComplete = false;  // that frame is only part of a picture
  }
  r.ops.push_back(std::move(op));
}

// Something that drawing depends on changed (an image or a font slot): the
// next frame is composed in full.
void ForgetShownFrame() { State().shownComplete = false; }

}  // namespace

canvas::Frame& CurrentFrame() {
  Compose();
  return State().frame;
}
uint64_t FrameVersion() {
  Compose();
  return State().frameVersion;
}
bool ChangedRows(uint64_t version, int32_t& top, int32_t& bottom) {
  Compose();
  const Runtime& r = State();
  if (version != r.frameVersion || version == 0) return false;
  top = r.changedTop;
  bottom = r.changedBottom;
  return true;
}
KeyCounts& Keys() { return State().keys; }
WindowRequest& Window() { return State().window; }
void SetTitleListener(TitleListener listener) { State().titleListener = listener; }

const canvas::Image* Texture(int32_t slot) {
  if (slot < 0 || slot > 255) return nullptr;
  return State().textures[slot].get();
}

}  // namespace platform

using platform::DrawOp;
using platform::State;

int32_t KeyHeldFrames(int32_t key) { return State().keys.Get(key); }

int32_t SetWindowTitle(const char* text) {
  if (text == nullptr) return 1;
  const size_t length = strnlen(text, 256);
  if (length >= 256) return 1;
  State().window.title.assign(text, length);
  if (State().titleListener != nullptr) State().titleListener(State().window.title);
  return 0;
}

int32_t SetWindowIconResource(const char* name) {
  State().window.iconResource = name == nullptr ? "" : name;
  return 0;
}

void ClearFrame(uint32_t argb) {
  platform::Record({DrawOp::kClear, 0, 0, 0, 0, 0, 0, 0, argb, 1.0, {}});
}

int32_t LoadTextureFile(int32_t slot, const char* path, uint32_t /*colorKey*/,
                        int32_t /*backgroundLoad*/) {
  if (slot < 0 || slot > 255 || path == nullptr) return 1;
  auto image = std::make_unique<canvas::Image>();
  std::string why;
  // All the pictures held together stay within kMaxHeldImageBytes.
  uint64_t held = 0;
  for (int32_t s = 0; s < 256; ++s) {
    const canvas::Image* other = s != slot ? platform::Texture(s) : nullptr;
    if (other != nullptr) held += other->pixels.size() * sizeof(uint32_t);
  }
  if (!platform::LoadImageFile(path, *image, why, platform::kMaxHeldImageBytes - held)) {
    std::fprintf(stderr, "unibite: cannot load image \"%s\": %s\n", path, why.c_str());
    return 1;
  }
  platform::CurrentFrame();  // what was drawn before uses the old image
  State().textures[slot] = std::move(image);
  platform::ForgetShownFrame();
  return 0;
}

void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  platform::Record({DrawOp::kFill, 0, x, y, 0, 0, w, h, argb, 1.0, {}});
}

void BlitTexture(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 int32_t /*mirror*/) {
  if (platform::Texture(slot) == nullptr) return;  // an empty slot draws nothing
  platform::Record({DrawOp::kBlit, slot, dx, dy, sx, sy, w, h, 0, 1.0, {}});
}

void BlitTextureScaled(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                       int32_t h, double scale, int32_t /*mirror*/) {
  if (platform::Texture(slot) == nullptr) return;
  platform::Record({DrawOp::kBlit, slot, dx, dy, sx, sy, w, h, 0, scale, {}});
}

uint32_t MakeArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Casting to uint32_t first keeps the shifts defined for any int32_t.
  return ((static_cast<uint32_t>(a) & 0xFF) << 24) | ((static_cast<uint32_t>(r) & 0xFF) << 16) |
         ((static_cast<uint32_t>(g) & 0xFF) << 8) | (static_cast<uint32_t>(b) & 0xFF);
}

void InstallFontFile(const char* path) {
  platform::CurrentFrame();
  platform::text::InstallFontFile(path);
  platform::ForgetShownFrame();
}

int32_t MakeFont(int32_t fontSlot, const char* face, int32_t size, uint32_t argb, int32_t weight,
                 int32_t italic) {
  platform::CurrentFrame();  // text drawn before keeps the slot's old font
  const int32_t result = platform::text::MakeFont(fontSlot, face, size, argb, weight, italic);
  platform::ForgetShownFrame();
  return result;
}

void DrawFormattedText(int32_t fontSlot, int32_t x, int32_t y, const char* format, ...) {
  // The text is formatted into 1024 bytes: at most 1023 bytes are drawn.
  if (format == nullptr) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  platform::Record({DrawOp::kText, fontSlot, x, y, 0, 0, 0, 0, 0, 1.0, buffer});
}
