// The operations of ops.h, on the platform's state of runtime.h.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/image_file.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace platform {

namespace {

struct Runtime {
  canvas::Frame frame;
  // ClearFrame is held back until something needs the pixels beneath it:
  // most frames begin with a picture or an opaque fill over the whole frame,
  // and the clear would only be written to be covered at once.
  bool clearPending = false;
  uint32_t clearColour = 0;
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

// Writes a held-back clear.
canvas::Frame& SettledFrame() {
  Runtime& r = State();
  if (r.clearPending) {
    canvas::Clear(r.frame, r.clearColour);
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

}  // namespace

canvas::Frame& CurrentFrame() { return SettledFrame(); }
KeyCounts& Keys() { return State().keys; }
WindowRequest& Window() { return State().window; }
void SetTitleListener(TitleListener listener) { State().titleListener = listener; }

const canvas::Image* Texture(int32_t slot) {
  if (slot < 0 || slot > 255) return nullptr;
  return State().textures[slot].get();
}

}  // namespace platform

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
  State().clearPending = true;
  State().clearColour = argb;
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
  State().textures[slot] = std::move(image);
  State().coversFrame[slot] = -1;
  return 0;
}

void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  const uint32_t alpha = argb >> 24;
  if (alpha == 0 || w <= 0 || h <= 0) return;  // draws nothing
  const bool wholeFrame = x <= 0 && y <= 0 && static_cast<int64_t>(x) + w >= kFrameWidth &&
                          static_cast<int64_t>(y) + h >= kFrameHeight;
  if (wholeFrame && alpha == 0xFF && State().clearPending) {
    State().clearColour = argb;  // an opaque fill over everything is a clear
    return;
  }
  canvas::Fill(platform::SettledFrame(), x, y, w, h, argb);
}

void BlitTexture(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                 int32_t w, int32_t h, int32_t /*mirror*/) {
  const canvas::Image* image = platform::Texture(slot);
  if (image == nullptr) return;
  if (State().clearPending && dx == 0 && dy == 0 && sx == 0 && sy == 0 && w == kFrameWidth &&
      h == kFrameHeight && platform::CoversFrameOpaquely(slot)) {
    // Every pixel is replaced by an opaque one: what lay beneath is moot.
    State().clearPending = false;
  }
  canvas::Blit(platform::SettledFrame(), *image, dx, dy, sx, sy, w, h, 1.0);
}

void BlitTextureScaled(int32_t slot, int32_t dx, int32_t dy, int32_t sx,
                       int32_t sy, int32_t w, int32_t h, double scale,
                       int32_t /*mirror*/) {
  if (const canvas::Image* image = platform::Texture(slot)) {
    canvas::Blit(platform::SettledFrame(), *image, dx, dy, sx, sy, w, h, scale);
  }
}

uint32_t MakeArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Casting to uint32_t first keeps the shifts defined for any int32_t.
  return ((static_cast<uint32_t>(a) & 0xFF) << 24) |
         ((static_cast<uint32_t>(r) & 0xFF) << 16) |
         ((static_cast<uint32_t>(g) & 0xFF) << 8) | (static_cast<uint32_t>(b) & 0xFF);
}

void InstallFontFile(const char* path) { platform::text::InstallFontFile(path); }

int32_t MakeFont(int32_t fontSlot, const char* face, int32_t size, uint32_t argb,
                 int32_t weight, int32_t italic) {
  return platform::text::MakeFont(fontSlot, face, size, argb, weight, italic);
}

void DrawFormattedText(int32_t fontSlot, int32_t x, int32_t y, const char* format, ...) {
  // The text is formatted into 1024 bytes: at most 1023 bytes are drawn.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format == nullptr ? "" : format, args);
  va_end(args);
  if (n < 0) return;
  platform::text::Draw(platform::SettledFrame(), fontSlot, x, y, buffer);
}
