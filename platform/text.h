// SPDX-License-Identifier: MIT
// Text: installing a font file for this process, font slots, and drawing
// Shift_JIS text with FreeType's anti-aliasing onto the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace platform::text {

// Makes the faces of the font file available to this process only. The file
// is read once into memory and never looked at again. A missing file says
// nothing; one that is there but unusable gives one line on stderr; either
// way it is otherwise ignored.
void InstallFontFile(const char* path);

// Starts, in the background, what the first MakeFont would otherwise wait
// for (the system's font configuration), so that it runs beside the game's
// start-up; nothing when the build has no system fonts. Called once, early.
void StartFaceSearch();

// Fills font slot 0..255 (see MakeFont in ops.h); 1 when out of range, else 0.
// `cellHeight` is the height of the character cell: the face's cell ascent
// plus cell descent (fonts::CellMetrics) is scaled to that many pixels (a
// negative value asks for an em of -cellHeight pixels instead, 0 for a 16-px
// cell; magnitudes are capped at kMaxCellHeight). The face is looked up among
// the installed faces, then through fontconfig; an absent face gives way to
// a stand-in (the rounded Motoya L Maruberi first; see fonts::Find). Weight 600 and more on a face
// that is not bold emboldens it; italic on an upright face slants it. When no face exists at all
// the slot is left empty and draws nothing.
//
// The characters the game draws (fonts::kGameCharacters: the digits, the
// minus sign and U+8CAB) are rendered here, once. A face read from a system
// font file is let go then, so that no file is read while frames run and a
// font file rewritten later cannot matter: such a slot draws only those. A face of an installed
// file (held in memory) renders any other character when it is first drawn.
int32_t MakeFont(int32_t slot, const char* faceSjis, int32_t cellHeight, uint32_t argb,
                 int32_t weight, int32_t italic);

// Draws the Shift_JIS text with the slot's font, the top of the first line's
// character cell at row y, left edge at x. Each line feed starts a new line
// at x one cell lower: the cell height asked of MakeFont (SlotInfo's
// lineHeight): lines lie one cell apart, with no leading between them. Other control characters
// draw nothing; nothing is wrapped. Pixels are mixed by the canvas rule with source alpha = font
// alpha x glyph coverage / 255. An empty slot draws nothing. Pixels outside `clip` are left alone
// (see canvas::Rect).
void Draw(canvas::Frame& frame, int32_t slot, int32_t x, int32_t y, const char* sjis,
          const canvas::Rect& clip = canvas::Rect{});

// One glyph of a text as Draw paints it: its coverage, `width` x `rows`
// bytes from `offset` on in the byte store given to PlaceGlyphs, the
// frame pixel of its top-left, and its colour.
struct PlacedGlyph {
  int64_t x = 0, y = 0;
  int32_t width = 0, rows = 0;
  uint32_t argb = 0;
  size_t offset = 0;
};

// Appends to `glyphs` the glyphs Draw would paint for the same arguments, in
// the order it paints them, and copies of their coverage to `coverage`:
// Draw is this and then canvas::MixCoverage of each. The copies stay good
// whatever the font slots do next. Running out of memory leaves the rest of
// the text out, as it does for Draw.
void PlaceGlyphs(int32_t slot, int32_t x, int32_t y, const char* sjis,
                 std::vector<PlacedGlyph>& glyphs, std::vector<uint8_t>& coverage);

// How far Draw would move the pen along the text's longest line, in
// pixels: a text drawn that far right of x begins after this one. Line feeds
// and control characters are laid out as Draw lays them out. 0 for an empty
// slot.
int32_t Width(int32_t slot, const char* sjis);

// The tallest cell a font slot takes, in pixels.
constexpr int32_t kMaxCellHeight = 2048;

// What a font slot holds, for tests and diagnostics.
struct SlotInfo {
  std::string family;      // the face's family name as FreeType reports it
  std::string file;        // the file its bytes were read from
  bool installed = false;  // a face of a file given to InstallFontFile
  bool fallback = false;   // the named face was absent; this one stands in
  int32_t ascent = 0;      // rows from the top of the cell to the baseline
  int32_t descent = 0;     // rows from the baseline to the bottom of the cell
  int32_t lineHeight = 0;  // rows from one line's top to the next one's
  bool syntheticBold = false;
  bool syntheticItalic = false;
};

// Fills `info` and returns true when the slot holds a font.
bool DescribeSlot(int32_t slot, SlotInfo& info);

// One glyph as a font slot draws it: its coverage (8-bit, row-major, width x
// rows), the bitmap's place from the pen on the baseline (left columns to
// the right, top rows up) and the pen's advance in whole pixels.
struct GlyphImage {
  int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> coverage;
};

// The glyph of character `c` exactly as Draw paints it with the slot's font;
// false when the slot is empty or Draw would skip the character. For builds
// without FreeType, which carry the few glyphs the game draws rendered here.
bool SlotGlyph(int32_t slot, char32_t c, GlyphImage& glyph);

}  // namespace platform::text
