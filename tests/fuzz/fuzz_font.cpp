// SPDX-License-Identifier: MIT
// Fuzzes the font loader: a font file's bytes are installed as the game
// installs "azuki.ttf", then each face FreeType opens from them is sized to
// the game's cells and the score's glyphs are loaded and rendered, as the
// text drawing does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/font_faces.h"

namespace fonts = platform::fonts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<fonts::FontFile>();
  bytes->copy.assign(data, data + size);
  fonts::InstallBytes(bytes, "fuzz.ttf");

  FT_Face face = nullptr;
  if (FT_New_Memory_Face(fonts::Library(), bytes->data(), static_cast<FT_Long>(bytes->size()), 0,
                         &face) != 0) {
    return 0;
  }
  const FT_Long faces = face->num_faces;
  FT_Done_Face(face);
  for (FT_Long index = 0; index < faces && index < 4; ++index) {
    if (FT_New_Memory_Face(fonts::Library(), bytes->data(), static_cast<FT_Long>(bytes->size()),
                           index, &face) != 0) {
      continue;
    }
    (void)fonts::FaceNames(face);
    for (int32_t cell : {80, 50}) {
      int32_t ascent = 0, descent = 0;
      if (!fonts::SizeToCell(face, cell, ascent, descent)) continue;
      for (FT_ULong ch : {FT_ULong{'0'}, FT_ULong{'7'}, FT_ULong{0x8CAB}}) {
        if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) != 0) continue;
        if (!fonts::GlyphFits(face->glyph, cell)) continue;
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      }
    }
    FT_Done_Face(face);
  }
  return 0;
}
