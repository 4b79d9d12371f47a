// SPDX-License-Identifier: MIT
// Font slots and text drawing: each slot owns a FreeType face sized to its
// cell height, and a bounded cache of the glyphs it has rendered, so that the
// score and its counter word cost next to nothing per frame.
#include "platform/text.h"

#include <ft2build.h>
#include FT_SYNTHESIS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/font_faces.h"
#include "platform/sjis.h"

namespace platform::text {

static_assert(kMaxCellHeight == fonts::kMaxCellPixels);

namespace {

// One rendered glyph: its coverage (8-bit grey, row-major), where it lies
// from the pen on the baseline, and how far it moves the pen.
struct Glyph {
  int32_t left = 0;  // columns from the pen to the bitmap's left edge
  int32_t top = 0;   // rows from the baseline up to the bitmap's top edge
  int32_t width = 0;
  int32_t rows = 0;
  int32_t advance = 0;  // whole pixels
  bool usable = false;  // false: loading or rendering failed, skip it
  std::vector<uint8_t> coverage;
};

// The cache stays under both bounds; when full it starts over, which costs
// one render per glyph again and nothing else.
constexpr size_t kCacheMaxGlyphs = 1024;
constexpr size_t kCacheMaxBytes = 16u << 20;

struct Slot {
  std::unique_ptr<fonts::Face> face;
  SlotInfo info;
  uint32_t argb = 0;
  std::unordered_map<char32_t, Glyph> cache;
  size_t cacheBytes = 0;
  Glyph scratch;  // a glyph too large to cache
};

using SlotArray = std::array<std::unique_ptr<Slot>, 256>;

// Never destroyed: the faces must not be torn down after FreeType's library.
// In static storage, so that reaching the slots never allocates.
SlotArray& Slots() {
  alignas(SlotArray) static unsigned char storage[sizeof(SlotArray)];
  static SlotArray* slots = new (storage) SlotArray();
  return *slots;
}

// Slot `slotNumber`, 0..255 (the callers check the range).
std::unique_ptr<Slot>& SlotAt(int32_t slotNumber) {
  return Slots()[static_cast<size_t>(slotNumber)];
}

// Sizes the slot's face to its cell and notes the cell's rows. A line is
// the cell asked for: the face may round its em to whole pixels, which can
// leave ascent + descent a row short of it, but a line of an 80-pixel font
// still takes 80 rows.
bool SizeFace(Slot& slot, int32_t cell) {
  if (!fonts::SizeToCell(slot.face->ft, cell, slot.info.ascent, slot.info.descent)) return false;
  slot.info.lineHeight =
      cell > 0 ? std::min(cell, kMaxCellHeight) : std::max(1, slot.info.ascent + slot.info.descent);
  return true;
}

// Renders one character of the slot into `g`; false when any step fails.
bool Render(Slot& slot, char32_t c, Glyph& g) {
  FT_Face face = slot.face->ft;
  const FT_UInt index = FT_Get_Char_Index(face, c);
  // Hinting off: outlines scale exactly to the cell, and at the game's sizes
  // hinting would change little.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return false;
  FT_GlyphSlot glyph = face->glyph;
  if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (slot.info.syntheticItalic) FT_GlyphSlot_Oblique(glyph);
  if (slot.info.syntheticBold) FT_GlyphSlot_Embolden(glyph);
  if (!fonts::GlyphFits(glyph, slot.info.lineHeight)) return false;
  if (FT_Render_Glyph(glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bitmap = glyph->bitmap;
  if (bitmap.width > 0 && bitmap.rows > 0 &&
      (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256)) {
    return false;
  }
  g.left = glyph->bitmap_left;
  g.top = glyph->bitmap_top;
  g.width = static_cast<int32_t>(bitmap.width);
  g.rows = static_cast<int32_t>(bitmap.rows);
  g.advance = static_cast<int32_t>((glyph->advance.x + 32) >> 6);
  g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
  const int pitch = bitmap.pitch;
  for (int32_t row = 0; row < g.rows; ++row) {
    const unsigned char* src =
        pitch >= 0 ? bitmap.buffer + static_cast<ptrdiff_t>(row) * pitch
                   : bitmap.buffer + static_cast<ptrdiff_t>(g.rows - 1 - row) * -pitch;
    std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(row) * g.width);
  }
  g.usable = true;
  return true;
}

const Glyph& GlyphOf(Slot& slot, char32_t c) {
  const auto found = slot.cache.find(c);
  if (found != slot.cache.end()) return found->second;
  static const Glyph kNone;
  if (slot.face == nullptr) return kNone;  // its file was let go
  Glyph g;
  if (!Render(slot, c, g)) g = Glyph{};
  const size_t bytes = g.coverage.size() + sizeof(Glyph);
  if (bytes > kCacheMaxBytes) {
    slot.scratch = std::move(g);
    return slot.scratch;
  }
  if (slot.cache.size() >= kCacheMaxGlyphs || slot.cacheBytes + bytes > kCacheMaxBytes) {
    slot.cache.clear();
    slot.cacheBytes = 0;
  }
  const Glyph& kept = slot.cache.emplace(c, std::move(g)).first->second;
  slot.cacheBytes += bytes;  // only once it is in
  return kept;
}

// Mixes the glyph's coverage in the slot's colour onto the frame with the
// bitmap's top-left at (x, y), dropping what lies outside the frame or the
// clip.
void Paint(canvas::Frame& frame, const Glyph& g, int64_t x, int64_t y, uint32_t argb,
           const canvas::Rect& clip) {
  canvas::MixCoverage(frame, g.coverage.data(), g.width, g.rows, x, y, argb, clip);
}

}  // namespace

void InstallFontFile(const char* path) { fonts::InstallFile(path); }

void StartFaceSearch() { fonts::StartSearch(); }

namespace {

void MakeFontUnguarded(int32_t slotNumber, const char* faceSjis, int32_t cellHeight, uint32_t argb,
                       int32_t weight, int32_t italic) {
  // Weight 0 (or less) asks for no weight in particular: regular.
  const int32_t w = weight <= 0 ? 400 : std::min(weight, 1000);
  const std::u32string family = SjisToUtf32(faceSjis);
  fonts::Choice choice = fonts::Find(family, w, italic != 0);
  if (choice.face == nullptr) {
    static bool told = false;
    if (!told) std::fprintf(stderr, "unibite: no usable font face found; text is not drawn\n");
    told = true;
    return;
  }
  auto slot = std::make_unique<Slot>();
  slot->face = std::move(choice.face);
  slot->argb = argb;
  slot->info.family = choice.family;
  slot->info.file = choice.file;
  slot->info.installed = choice.origin == fonts::Origin::Installed;
  slot->info.fallback = choice.origin == fonts::Origin::Fallback;
  slot->info.syntheticBold = w >= 600 && !choice.boldStyle;
  slot->info.syntheticItalic = italic != 0 && !choice.italicStyle;
  if (!SizeFace(*slot, cellHeight)) {
    std::fprintf(stderr, "unibite: font \"%s\" cannot be set to %d pixels\n",
                 slot->info.family.c_str(), cellHeight);
    return;
  }
  // Everything the game draws is rendered now, at start-up, not while frames
  // run; a face that reads its file as it goes (a system font) then lets it
  // go, so nothing reads that file again.
  for (char32_t c : fonts::kGameCharacters) GlyphOf(*slot, c);
  if (slot->face->readsFile()) slot->face.reset();
  SlotAt(slotNumber) = std::move(slot);
}

// Calls paint(glyph, x, y) for each glyph the text shows, with the frame
// pixel of the glyph bitmap's top-left.
template <typename Paint>
void EachGlyph(Slot* slot, int32_t x, int32_t y, const char* sjis, const Paint& paint) {
  int64_t penX = x;
  int64_t top = y;
  for (char32_t c : SjisToUtf32(sjis)) {
    if (c == U'\n') {
      penX = x;
      top += slot->info.lineHeight;
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    const Glyph& g = GlyphOf(*slot, c);
    if (!g.usable) continue;
    paint(g, penX + g.left, top + slot->info.ascent - g.top);
    penX += g.advance;
  }
}

void DrawUnguarded(canvas::Frame& frame, Slot* slot, int32_t x, int32_t y, const char* sjis,
                   const canvas::Rect& clip) {
  EachGlyph(slot, x, y, sjis, [&](const Glyph& g, int64_t gx, int64_t gy) {
    Paint(frame, g, gx, gy, slot->argb, clip);
  });
}

// Says once that some text was left out for want of memory.
void SayOutOfMemory() {
  static bool told = false;
  if (!told) std::fprintf(stderr, "unibite: out of memory while drawing text; some is left out\n");
  told = true;
}

// The pen's travel along the longest line, as DrawUnguarded moves it.
int64_t WidthUnguarded(Slot* slot, const char* sjis) {
  int64_t penX = 0, widest = 0;
  for (char32_t c : SjisToUtf32(sjis)) {
    if (c == U'\n') {
      penX = 0;
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    const Glyph& g = GlyphOf(*slot, c);
    if (!g.usable) continue;
    penX += g.advance;
    widest = std::max(widest, penX);
  }
  return widest;
}

}  // namespace

// Running out of memory while a slot is made leaves it empty, with a line.
int32_t MakeFont(int32_t slotNumber, const char* faceSjis, int32_t cellHeight, uint32_t argb,
                 int32_t weight, int32_t italic) {
  if (slotNumber < 0 || slotNumber > 255) return 1;
  try {
    SlotAt(slotNumber).reset();
    MakeFontUnguarded(slotNumber, faceSjis, cellHeight, argb, weight, italic);
  } catch (const std::bad_alloc&) {
    SlotAt(slotNumber).reset();
    std::fprintf(stderr, "unibite: cannot make font slot %d: out of memory\n", slotNumber);
  }
  return 0;
}

// Drawing allocates only for a character not drawn before (and the text's
// conversion); running out of memory then leaves the rest of the text out,
// and says so once.
void Draw(canvas::Frame& frame, int32_t slotNumber, int32_t x, int32_t y, const char* sjis,
          const canvas::Rect& clip) {
  if (slotNumber < 0 || slotNumber > 255 || sjis == nullptr) return;
  try {
    Slot* slot = SlotAt(slotNumber).get();
    if (slot == nullptr) return;
    DrawUnguarded(frame, slot, x, y, sjis, clip);
  } catch (const std::bad_alloc&) {
    SayOutOfMemory();
  }
}

void PlaceGlyphs(int32_t slotNumber, int32_t x, int32_t y, const char* sjis,
                 std::vector<PlacedGlyph>& glyphs, std::vector<uint8_t>& coverage) {
  if (slotNumber < 0 || slotNumber > 255 || sjis == nullptr) return;
  try {
    Slot* slot = SlotAt(slotNumber).get();
    if (slot == nullptr) return;
    EachGlyph(slot, x, y, sjis, [&](const Glyph& g, int64_t gx, int64_t gy) {
      if (g.width <= 0 || g.rows <= 0) return;
      const size_t offset = coverage.size();
      coverage.insert(coverage.end(), g.coverage.begin(), g.coverage.end());
      glyphs.push_back(PlacedGlyph{gx, gy, g.width, g.rows, slot->argb, offset});
    });
  } catch (const std::bad_alloc&) {
    SayOutOfMemory();
  }
}

// Measuring renders only a character not drawn before, as drawing does;
// out of memory, the text measures 0.
int32_t Width(int32_t slotNumber, const char* sjis) {
  if (slotNumber < 0 || slotNumber > 255 || sjis == nullptr) return 0;
  try {
    Slot* slot = SlotAt(slotNumber).get();
    if (slot == nullptr) return 0;
    const int64_t width = WidthUnguarded(slot, sjis);
    return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool DescribeSlot(int32_t slotNumber, SlotInfo& info) {
  if (slotNumber < 0 || slotNumber > 255) return false;
  const Slot* slot = SlotAt(slotNumber).get();
  if (slot == nullptr) return false;
  info = slot->info;
  return true;
}

bool SlotGlyph(int32_t slotNumber, char32_t c, GlyphImage& glyph) {
  if (slotNumber < 0 || slotNumber > 255) return false;
  Slot* slot = SlotAt(slotNumber).get();
  if (slot == nullptr) return false;
  const Glyph& g = GlyphOf(*slot, c);
  if (!g.usable) return false;
  glyph.left = g.left;
  glyph.top = g.top;
  glyph.width = g.width;
  glyph.rows = g.rows;
  glyph.advance = g.advance;
  glyph.coverage = g.coverage;
  return true;
}

}  // namespace platform::text
