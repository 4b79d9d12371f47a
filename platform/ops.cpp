// The operations of ops.h, on the platform's state of runtime.h.
//
// The drawing operations of a frame are recorded and composed when the frame
// is read (CurrentFrame, after StepFrame). A frame whose list of operations
// equals the last one's, both beginning with ClearFrame, is the same picture,
// so it is not composed again: a menu, a result screen or a round between
// bites then costs next to nothing. Composing replays the list in call order
// on the canvas, so the pixels are exactly those of drawing at once. When
// only some operations changed (the cloche or the item moved), only the part
// of the frame they reach, before and after, is composed again.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace platform {

namespace {

// One recorded drawing operation.
struct DrawOp {
  enum Kind : uint8_t { kClear, kFill, kBlit, kText } kind;
  int32_t slot, x, y, sx, sy, w, h;
  uint32_t argb;
  double scale;
  std::string text;  // kText: the formatted Shift_JIS text

  bool operator==(const DrawOp& o) const {
    return kind == o.kind && slot == o.slot && x == o.x && y == o.y && sx == o.sx && sy == o.sy &&
           w == o.w && h == o.h && argb == o.argb && scale == o.scale && text == o.text;
  }
};

// A frame that asks for more than this is composed as it goes, so the
// record never grows without bound.
constexpr size_t kMaxRecordedOps = 4096;

struct Runtime {
  canvas::Frame frame;
  std::vector<DrawOp> ops;       // recorded since the frame was last composed
  std::vector<DrawOp> shownOps;  // the list that composed `frame`
  bool shownComplete = false;    // shownOps alone made `frame`
  uint64_t frameVersion = 0;     // one more each time `frame` changes
  // While composing: a ClearFrame held back until something needs the pixels
  // beneath it. Most frames begin with a picture or an opaque fill over the
  // whole frame, and the clear would only be written to be covered at once.
  bool clearPending = false;
  uint32_t clearColour = 0;
  // While composing: the part of the frame being composed again (all of it,
  // unless only some operations changed since the last frame).
  canvas::Rect clip;
  // The rows the last composing changed, frameVersion - 1 to frameVersion.
  int32_t changedTop = 0, changedBottom = kFrameHeight;
  KeyCounts keys;
  WindowRequest window;
  TitleListener titleListener = nullptr;
  std::unique_ptr<canvas::Image> textures[256];
  // Per slot: 1 when the image's top-left 640 x 480 pixels are all opaque,
  // 0 when not, -1 not yet known.
  int8_t coversFrame[256];

  Runtime() { std::memset(coversFrame, -1, sizeof coversFrame); }
};

Runtime& State() {
  static Runtime* runtime = new Runtime();  // lives for the whole run
  return *runtime;
}

// Writes a held-back clear (within the clip being composed).
canvas::Frame& SettledFrame() {
  Runtime& r = State();
  if (r.clearPending) {
    canvas::Clear(r.frame, r.clearColour, r.clip);
    r.clearPending = false;
  }
  return r.frame;
}

bool CoversFrameOpaquely(int32_t slot) {
  Runtime& r = State();
  if (r.coversFrame[slot] < 0) {
    const canvas::Image* image = r.textures[slot].get();
    bool opaque = image != nullptr && image->width >= kFrameWidth &&
                  image->height >= kFrameHeight &&
                  image->pixels.size() >= static_cast<size_t>(image->width) * image->height;
    for (int32_t y = 0; opaque && y < kFrameHeight; ++y) {
      const uint32_t* row = image->pixels.data() + static_cast<size_t>(y) * image->width;
      for (int32_t x = 0; x < kFrameWidth; ++x) {
        if ((row[x] >> 24) != 0xFF) {
          opaque = false;
          break;
        }
      }
    }
    r.coversFrame[slot] = opaque ? 1 : 0;
  }
  return r.coversFrame[slot] == 1;
}

void Fill(const DrawOp& op) {
  const uint32_t alpha = op.argb >> 24;
  if (alpha == 0 || op.w <= 0 || op.h <= 0) return;  // draws nothing
  const bool wholeFrame = op.x <= 0 && op.y <= 0 &&
                          static_cast<int64_t>(op.x) + op.w >= kFrameWidth &&
                          static_cast<int64_t>(op.y) + op.h >= kFrameHeight;
  if (wholeFrame && alpha == 0xFF && State().clearPending) {
    State().clearColour = op.argb;  // an opaque fill over everything is a clear
    return;
  }
  canvas::Fill(SettledFrame(), op.x, op.y, op.w, op.h, op.argb, State().clip);
}

void Blit(const DrawOp& op) {
  Runtime& r = State();
  const canvas::Image* image = Texture(op.slot);
  if (image == nullptr) return;
  if (r.clearPending && op.scale == 1.0 && op.x == 0 && op.y == 0 && op.sx == 0 && op.sy == 0 &&
      op.w == kFrameWidth && op.h == kFrameHeight) {
    // A picture over the whole frame on a clear: where it is opaque, what lay
    // beneath is moot, so the clear is written only where it shows.
    r.clearPending = false;
    if (CoversFrameOpaquely(op.slot)) {
      canvas::Blit(r.frame, *image, 0, 0, 0, 0, kFrameWidth, kFrameHeight, 1.0, r.clip);
    } else {
      canvas::ClearAndBlit(r.frame, r.clearColour, *image, r.clip);
    }
    return;
  }
  canvas::Blit(SettledFrame(), *image, op.x, op.y, op.sx, op.sy, op.w, op.h, op.scale, r.clip);
}

void Execute(const DrawOp& op) {
  switch (op.kind) {
    case DrawOp::kClear:
      State().clearPending = true;
      State().clearColour = op.argb;
      break;
    case DrawOp::kFill: Fill(op); break;
    case DrawOp::kBlit: Blit(op); break;
    case DrawOp::kText:
      text::Draw(SettledFrame(), op.slot, op.x, op.y, op.text.c_str(), State().clip);
      break;
  }
}

// The frame pixels an operation may change, or nullopt when that is not
// worked out (text, a clear): then the whole frame counts.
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

void Include(canvas::Rect& into, const canvas::Rect& r) {
  if (r.empty()) return;
  if (into.empty()) {
    into = r;
    return;
  }
  into = canvas::Rect{std::min(into.x0, r.x0), std::min(into.y0, r.y0), std::max(into.x1, r.x1),
                      std::max(into.y1, r.y1)};
}

// What differs between the recorded list and the one that composed the
// frame, when both are whole pictures of the same shape: the union of the
// reach of every operation that changed, before and after. Outside it every
// pixel meets the same operations in the same order, so it comes out as it
// is. nullopt when the frame must be composed in full.
std::optional<canvas::Rect> ChangedPart() {
  const Runtime& r = State();
  if (!r.shownComplete || r.ops.size() != r.shownOps.size()) return std::nullopt;
  canvas::Rect changed{0, 0, 0, 0};
  for (size_t i = 0; i < r.ops.size(); ++i) {
    const DrawOp& now = r.ops[i];
    const DrawOp& then = r.shownOps[i];
    if (now == then) continue;
    if (now.kind != then.kind) return std::nullopt;
    const std::optional<canvas::Rect> a = Reach(now), b = Reach(then);
    if (!a || !b) return std::nullopt;
    Include(changed, *a);
    Include(changed, *b);
  }
  return changed;
}

// Composes what was recorded since the frame was last read.
void Compose() {
  Runtime& r = State();
  if (r.ops.empty()) return;
  const bool complete = r.ops.front().kind == DrawOp::kClear;
  std::optional<canvas::Rect> part;
  if (complete) part = ChangedPart();
  if (part && part->empty()) {
    r.ops.clear();  // the same picture as the one in the frame
    return;
  }
  r.clip = part ? *part : canvas::Rect{};
  for (const DrawOp& op : r.ops) Execute(op);
  SettledFrame();
  ++r.frameVersion;
  r.changedTop = r.clip.y0;
  r.changedBottom = r.clip.y1;
  r.clip = canvas::Rect{};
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
  if (!platform::LoadImageFile(path, *image, why)) {
    std::fprintf(stderr, "unibite: cannot load image \"%s\": %s\n", path, why.c_str());
    return 1;
  }
  platform::CurrentFrame();  // what was drawn before uses the old image
  State().textures[slot] = std::move(image);
  State().coversFrame[slot] = -1;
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
