// SPDX-License-Identifier: MIT
// The operations of ops.h, on the platform's state of services.h: drawing
// is recorded for the frame composer (compose.h), keys are read from the
// counts the host keeps, images go into texture slots, sound effects wait in
// the frame's list for the host.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/compose.h"
#include "platform/image_file.h"
#include "platform/services.h"
#include "platform/text.h"
#include "unibite/sounds.h"

namespace platform {

namespace {

struct Services {
  FrameComposer composer;
  KeyCounts keys;
  WindowRequest window;
  FrameSounds sounds;
  // Shared with the recorded drawing that shows them, so that a slot loaded
  // again never changes what was drawn before.
  std::shared_ptr<const canvas::Image> textures[256];
};

Services& State() {
  static Services* services = new Services();  // lives for the whole run
  return *services;
}

const std::shared_ptr<const canvas::Image>* Texture(int32_t slot) {
  if (slot < 0 || slot > 255 || State().textures[slot] == nullptr) return nullptr;
  return &State().textures[slot];
}

}  // namespace

KeyCounts& Keys() { return State().keys; }
const WindowRequest& Window() { return State().window; }
FrameComposer& Composer() { return State().composer; }

FrameSounds TakeSounds() {
  FrameSounds taken = State().sounds;
  State().sounds.count = 0;
  return taken;
}

}  // namespace platform

using platform::DrawOp;
using platform::State;
using platform::Texture;

int32_t KeyHeldFrames(int32_t key) { return State().keys.Get(key); }

int32_t SetWindowTitle(const char* text) {
  if (text == nullptr) return 1;
  const size_t length = strnlen(text, 256);
  if (length >= 256) return 1;
  State().window.title.assign(text, length);
  ++State().window.titleVersion;
  return 0;
}

int32_t SetWindowIconResource(const char* name) {
  State().window.iconResource = name == nullptr ? "" : name;
  return 0;
}

void ClearFrame(uint32_t argb) { State().composer.Record(DrawOp::Clear(argb)); }

int32_t LoadTextureFile(int32_t slot, const char* path, uint32_t /*colorKey*/,
                        int32_t /*backgroundLoad*/) {
  if (slot < 0 || slot > 255 || path == nullptr) return 1;
  auto image = std::make_shared<canvas::Image>();
  std::string why;
  // All the pictures held together stay within kMaxHeldImageBytes.
  uint64_t held = 0;
  for (int32_t s = 0; s < 256; ++s) {
    const auto* other = s != slot ? Texture(s) : nullptr;
    if (other != nullptr) held += (*other)->pixels.size() * sizeof(uint32_t);
  }
  if (!platform::LoadImageFile(path, *image, why, platform::kMaxHeldImageBytes - held)) {
    std::fprintf(stderr, "unibite: cannot load image \"%s\": %s\n", path, why.c_str());
    return 1;
  }
  State().textures[slot] = std::move(image);
  return 0;
}

void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  State().composer.Record(DrawOp::Fill(x, y, w, h, argb));
}

void BlitTextureScaled(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                       int32_t h, double scale, int32_t /*mirror*/) {
  const auto* image = Texture(slot);
  if (image == nullptr) return;  // an empty slot draws nothing
  State().composer.Record(DrawOp::Blit(*image, dx, dy, sx, sy, w, h, scale));
}

void BlitTexture(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 int32_t mirror) {
  BlitTextureScaled(slot, dx, dy, sx, sy, w, h, 1.0, mirror);
}

uint32_t MakeArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Casting to uint32_t first keeps the shifts defined for any int32_t.
  return ((static_cast<uint32_t>(a) & 0xFF) << 24) | ((static_cast<uint32_t>(r) & 0xFF) << 16) |
         ((static_cast<uint32_t>(g) & 0xFF) << 8) | (static_cast<uint32_t>(b) & 0xFF);
}

void InstallFontFile(const char* path) {
  State().composer.Settle();
  platform::text::InstallFontFile(path);
}

int32_t MakeFont(int32_t fontSlot, const char* face, int32_t size, uint32_t argb, int32_t weight,
                 int32_t italic) {
  State().composer.Settle();  // text drawn before keeps the slot's old font
  return platform::text::MakeFont(fontSlot, face, size, argb, weight, italic);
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
  State().composer.Record(DrawOp::Text(fontSlot, x, y, buffer));
}

int32_t FormattedTextWidth(int32_t fontSlot, const char* format, ...) {
  if (format == nullptr) return 0;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return 0;
  // The slot is the one the recorded text will be composed with: making a
  // font again settles what was recorded before it.
  return platform::text::Width(fontSlot, buffer);
}

void PlaySoundEffect(int32_t effect) {
  platform::FrameSounds& sounds = State().sounds;
  if (effect < 0 || effect >= kSoundEffectCount) return;
  if (sounds.count >= platform::kMaxFrameSounds) return;
  sounds.effects[sounds.count++] = effect;
}
