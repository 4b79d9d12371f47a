// SPDX-License-Identifier: MIT
// Vetting faces (font_vetting.h) and measuring their character cells
// (font_faces.h: CellMetrics, SizeToCell, GlyphFits).
#include "platform/font_vetting.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <string>

#include "platform/sjis.h"

namespace platform::fonts {

// A face is usable when it has outlines, a Unicode character map, and
// FreeType can actually load and render a glyph of it: a file whose tables
// open but whose glyph data is cut off fails here rather than while drawing.
bool CheckFace(FT_Face face, std::string& why) {
  if (!FT_IS_SCALABLE(face)) {
    why = "has no scalable outlines";
    return false;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    why = "has no Unicode character map";
    return false;
  }
  if (face->num_glyphs <= 0) {
    why = "has no glyphs";
    return false;
  }
  FT_UInt glyph = FT_Get_Char_Index(face, U'0');
  if (glyph == 0) glyph = FT_Get_Char_Index(face, 0x8CAB);
  if (glyph == 0) glyph = FT_Get_Char_Index(face, U'A');
  if (glyph == 0) glyph = face->num_glyphs > 1 ? 1 : 0;
  int32_t ascent = 0, descent = 0;
  if (!SizeToCell(face, 32, ascent, descent) ||
      FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    why = "its glyphs cannot be loaded";
    return false;
  }
  if (!GlyphFits(face->glyph, ascent + descent)) {
    why = "its glyphs are far larger than its character cell";
    return false;
  }
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    why = "its glyphs cannot be rendered";
    return false;
  }
  return true;
}

// Whether the face has each of the game's characters, and each lies within
// its character cell: a face without them would draw the score as empty
// boxes, and one whose digits are far larger than its cell would draw
// nothing of them at all.
bool HasGameGlyphs(FT_Face face, std::string& why) {
  int64_t ascent = 0, descent = 0;
  CellMetrics(face, ascent, descent);
  const int64_t cell = ascent + descent, slack = cell / 16;
  for (char32_t c : kGameCharacters) {
    const std::string shown = "\"" + Utf32ToUtf8(std::u32string(1, c)) + "\"";
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (glyph == 0) {
      why = "it has no glyph for " + shown;
      return false;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      why = "its glyph for " + shown + " cannot be loaded";
      return false;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const int64_t advance = face->glyph->metrics.horiAdvance;
    if (face->glyph->outline.n_points > 0 &&
        (box.yMax > ascent + slack || box.yMin < -descent - slack || box.xMin < -slack ||
         box.xMax > advance + slack || advance > 2 * cell)) {
      why = "its glyph for " + shown + " does not fit in its character cell";
      return false;
    }
  }
  // And each renders at the cells the game asks for.
  for (int32_t cellPx : {80, 50}) {
    int32_t ascentPx = 0, descentPx = 0;
    if (!SizeToCell(face, cellPx, ascentPx, descentPx)) {
      why = "it cannot be set to " + std::to_string(cellPx) + " pixels";
      return false;
    }
    for (char32_t c : kGameCharacters) {
      if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) !=
              0 ||
          !GlyphFits(face->glyph, cellPx) ||
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        why = "its glyph for \"" + Utf32ToUtf8(std::u32string(1, c)) + "\" cannot be rendered";
        return false;
      }
    }
  }
  return true;
}

void CellMetrics(FT_Face face, int64_t& ascent, int64_t& descent) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
    return;
  }
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  if (hhea != nullptr && hhea->Ascender - hhea->Descender > 0) {
    ascent = hhea->Ascender;
    descent = -static_cast<int64_t>(hhea->Descender);
    return;
  }
  if (face->ascender - face->descender > 0) {
    ascent = face->ascender;
    descent = -static_cast<int64_t>(face->descender);
    return;
  }
  ascent = face->units_per_EM * 4 / 5;
  descent = face->units_per_EM - ascent;
}

bool SizeToCell(FT_Face face, int32_t cell, int32_t& ascentPx, int32_t& descentPx) {
  int64_t cellAscent = 0, cellDescent = 0;
  CellMetrics(face, cellAscent, cellDescent);
  const int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  const int64_t units = cellAscent + cellDescent;
  int64_t em26 = 0;  // the em in 26.6 pixels
  if (cell == 0) cell = 16;
  if (cell > 0) {
    cell = std::min(cell, kMaxCellPixels);
    em26 = (int64_t{cell} * 64 * upem * 2 + units) / (2 * units);  // rounded
  } else {
    em26 = std::min<int64_t>(-int64_t{cell}, kMaxCellPixels) * 64;
  }
  em26 = std::clamp<int64_t>(em26, 64, int64_t{kMaxCellPixels} * 64);
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  request.height = static_cast<FT_Long>(em26);
  if (FT_Request_Size(face, &request) != 0) return false;
  // The face may have rounded the em to whole pixels (TrueType asks for that
  // in some fonts), so the cell is measured with the scale it really uses.
  const FT_Fixed yScale = face->size->metrics.y_scale;
  ascentPx = static_cast<int32_t>((FT_MulFix(cellAscent, yScale) + 32) >> 6);
  descentPx = static_cast<int32_t>((FT_MulFix(cellDescent, yScale) + 32) >> 6);
  return true;
}

bool GlyphFits(FT_GlyphSlot glyph, int32_t cellPx) {
  if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_BBox box;
  FT_Outline_Get_CBox(&glyph->outline, &box);
  const int64_t limit = 4 * int64_t{std::max(cellPx, 1)} + 64;
  const int64_t w = (int64_t{box.xMax} - box.xMin) / 64 + 2;
  const int64_t h = (int64_t{box.yMax} - box.yMin) / 64 + 2;
  return w <= limit && h <= limit && w * h <= int64_t{16} << 20;
}

}  // namespace platform::fonts
