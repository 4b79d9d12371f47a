// SPDX-License-Identifier: MIT
// Text from glyphs rendered ahead of time. The browser's build has no
// FreeType and no font files: the desktop build renders the few characters
// the game can draw (the score's digits and minus sign, the counter word)
// with its own text code, after the very font calls InitializeGame makes, and
// writes them as a table (host/web/glyph_bake.cpp) that the browser's build is
// compiled with. Drawing lays them out and mixes them as text.cpp does, so
// the pixels are the desktop's.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/canvas.h"

namespace platform::baked {

// One glyph: the character it draws and its rendering (see
// text::GlyphImage).
struct Glyph {
  const char* sjis;  // the character in Shift_JIS, zero-ended (1 or 2 bytes)
  int32_t left, top, width, rows, advance;
  const uint8_t* coverage;  // width * rows bytes; null when empty
};

// The glyphs of one font slot as InitializeGame made it.
struct Font {
  int32_t slot;
  int32_t ascent;      // rows from the top of the cell to the baseline
  int32_t lineHeight;  // rows from one line's top to the next one's
  const Glyph* glyphs;
  int32_t glyphCount;
};

struct Table {
  const Font* fonts;
  int32_t count;
};

// The table the build was made with (a generated source file).
extern const Table kGameTable;

// Fills font slot 0..255 with the font baked for that slot, drawn in argb.
// A slot with no baked font is left empty and draws nothing. Returns 1 when
// the slot is out of range, else 0.
int32_t MakeFont(const Table& table, int32_t slot, uint32_t argb);

// Draws Shift_JIS text as text::Draw does: the top of the first line's cell
// at row y, left edge at x, a line feed going one line down to x again,
// other control characters and characters without a baked glyph skipped.
// Pixels outside `clip` are left alone.
void Draw(canvas::Frame& frame, int32_t slot, int32_t x, int32_t y, const char* sjis,
          const canvas::Rect& clip = canvas::Rect{});

// Calls paint(glyph, x, y, argb) for each glyph Draw paints, in order, with
// the frame pixel of its bitmap's top-left and the slot's colour.
using GlyphPainter = std::function<void(const Glyph&, int64_t, int64_t, uint32_t)>;
void EachGlyph(int32_t slot, int32_t x, int32_t y, const char* sjis, const GlyphPainter& paint);

// The width of the text as Draw lays it out (see text::Width).
int32_t Width(int32_t slot, const char* sjis);

// The font in the slot, or null.
const Font* SlotFont(int32_t slot);

}  // namespace platform::baked
