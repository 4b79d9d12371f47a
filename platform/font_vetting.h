// SPDX-License-Identifier: MIT
// The checks a face must pass before a font slot may use it, apart from the
// search that offers faces (font_faces.cpp): a font file from the game's
// folder or from the system may be damaged or hostile, and what is refused
// here is never drawn with. Only font_faces.cpp includes this.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "platform/font_faces.h"

namespace platform::fonts {

// Whether the face can be drawn with at all: it has outlines, a Unicode
// character map, and FreeType loads and renders a glyph of it at a sane
// size. False with the reason in `why`.
bool CheckFace(FT_Face face, std::string& why);

// Whether the face has each of kGameCharacters, each lying within its
// character cell (a sixteenth of the cell to spare) and rendering at the
// cells the game asks for. False with the reason in `why`.
bool HasGameGlyphs(FT_Face face, std::string& why);

}  // namespace platform::fonts
