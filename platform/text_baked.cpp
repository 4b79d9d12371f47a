// SPDX-License-Identifier: MIT
// Drawing with baked glyphs (text_baked.h).
#include "platform/text_baked.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::baked {

namespace {

struct SlotState {
  const Font* font = nullptr;
  uint32_t argb = 0;
};

// Slot `slot`, 0..255 (the callers check the range).
SlotState& SlotAt(int32_t slot) {
  static std::array<SlotState, 256> slots;
  return slots[static_cast<size_t>(slot)];
}

// Bytes of the Shift_JIS character that starts at `p`: two after a lead
// byte (0x81..0x9F, 0xE0..0xFC) when a second byte follows, else one.
size_t CharLength(const unsigned char* p) {
  const bool lead = (p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC);
  return lead && p[1] != 0 ? 2 : 1;
}

const Glyph* Find(const Font& font, const char* c, size_t length) {
  for (int32_t i = 0; i < font.glyphCount; ++i) {
    const Glyph& g = font.glyphs[i];
    if (std::strlen(g.sjis) == length && std::memcmp(g.sjis, c, length) == 0) return &g;
  }
  return nullptr;
}

// Mixes the glyph's coverage in argb with the bitmap's top-left at (x, y),
// by the same rule as text.cpp: source alpha = font alpha x coverage / 255,
// rounded to nearest.
void Paint(canvas::Frame& frame, const Glyph& g, int64_t x, int64_t y, uint32_t argb,
           const canvas::Rect& clip) {
  canvas::MixCoverage(frame, g.coverage, g.width, g.rows, x, y, argb, clip);
}

}  // namespace

int32_t MakeFont(const Table& table, int32_t slot, uint32_t argb) {
  if (slot < 0 || slot > 255) return 1;
  SlotState& state = SlotAt(slot);
  state = SlotState{};
  for (int32_t i = 0; i < table.count; ++i) {
    if (table.fonts[i].slot == slot) state = SlotState{&table.fonts[i], argb};
  }
  return 0;
}

const Font* SlotFont(int32_t slot) {
  if (slot < 0 || slot > 255) return nullptr;
  return SlotAt(slot).font;
}

void EachGlyph(int32_t slot, int32_t x, int32_t y, const char* sjis, const GlyphPainter& paint) {
  if (slot < 0 || slot > 255 || sjis == nullptr) return;
  const SlotState& state = SlotAt(slot);
  if (state.font == nullptr) return;
  int64_t penX = x;
  int64_t top = y;
  for (const char* p = sjis; *p != '\0';) {
    const size_t length = CharLength(reinterpret_cast<const unsigned char*>(p));
    const unsigned char first = static_cast<unsigned char>(*p);
    const char* c = p;
    p += length;
    if (length == 1 && first == '\n') {
      penX = x;
      top += state.font->lineHeight;
      continue;
    }
    if (length == 1 && (first < 0x20 || first == 0x7F)) continue;
    const Glyph* g = Find(*state.font, c, length);
    if (g == nullptr) continue;
    paint(*g, penX + g->left, top + state.font->ascent - g->top, state.argb);
    penX += g->advance;
  }
}

void Draw(canvas::Frame& frame, int32_t slot, int32_t x, int32_t y, const char* sjis,
          const canvas::Rect& clip) {
  EachGlyph(slot, x, y, sjis, [&](const Glyph& g, int64_t gx, int64_t gy, uint32_t argb) {
    Paint(frame, g, gx, gy, argb, clip);
  });
}

int32_t Width(int32_t slot, const char* sjis) {
  if (slot < 0 || slot > 255 || sjis == nullptr) return 0;
  const SlotState& state = SlotAt(slot);
  if (state.font == nullptr) return 0;
  int64_t penX = 0, widest = 0;
  for (const char* p = sjis; *p != '\0';) {
    const size_t length = CharLength(reinterpret_cast<const unsigned char*>(p));
    const unsigned char first = static_cast<unsigned char>(*p);
    const char* c = p;
    p += length;
    if (length == 1 && first == '\n') {
      penX = 0;
      continue;
    }
    if (length == 1 && (first < 0x20 || first == 0x7F)) continue;
    const Glyph* g = Find(*state.font, c, length);
    if (g == nullptr) continue;
    penX += g->advance;
    widest = std::max(widest, penX);
  }
  return static_cast<int32_t>(std::min<int64_t>(widest, INT32_MAX));
}

}  // namespace platform::baked
