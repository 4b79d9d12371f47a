// SPDX-License-Identifier: MIT
// Font faces for the text renderer: FreeType faces opened from copies of font
// files held in memory, the faces installed for this process, and the search
// (installed faces first, then fontconfig) that picks the face of a font slot
// (font_faces.cpp); the checks a face must pass first, and the measures of
// its character cell, are font_vetting.cpp's.
//
// No font file is ever mapped into memory: a file that another process
// rewrites or truncates in place (people update the fonts of their own font
// folder with cp) would turn each later read of the mapping into a crash.
// Files given to InstallFile (the game's folder, where anything may turn up)
// are read into memory once, without blocking and with a size cap, and their
// faces work on that copy. System fonts found by fontconfig are several
// megabytes, of which a face needs only a few tables and glyphs, so they are
// read in parts through a descriptor (pread) instead: a file changed
// meanwhile gives FreeType wrong or missing bytes, which it refuses, never a
// fault. The text slots render what they need of such a face when they are
// made and then let the file go (see text.h).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_file.h"

namespace platform::fonts {

// Every character the game's texts hold: the score (a signed number) and its
// counter word. A face installed for the game, or standing in for its face,
// must have them all.
inline constexpr std::u32string_view kGameCharacters = U"0123456789-\u8CAB";

// The largest font file read, in bytes.
constexpr size_t kMaxFontFileBytes = 64u << 20;

// The bytes of one font file read into memory.
struct FontFile {
  std::vector<uint8_t> copy;

  const uint8_t* data() const { return copy.data(); }
  size_t size() const { return copy.size(); }
  bool empty() const { return copy.empty(); }
};

// Each face opened from a font file keeps the file alive.
using FileBytes = std::shared_ptr<const FontFile>;

// One FreeType face of its own (so that each font slot can set its own
// size), with the file copy it reads from, or the stream over the
// descriptor of a system file (closed with the face).
struct Face {
  FT_Face ft = nullptr;
  FileBytes bytes;
  std::unique_ptr<FT_StreamRec> stream;
  // The face reads its file as it goes (a system font): whoever holds it
  // should take what it needs soon and let it go.
  bool readsFile() const { return stream != nullptr; }
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();
};

// Where a chosen face came from.
enum class Origin {
  Installed,  // a face of a file given to InstallFile
  System,     // the named face, found by fontconfig
  Fallback,   // the named face is absent: fontconfig's choice for Japanese
};

// The face chosen for a request.
struct Choice {
  std::unique_ptr<Face> face;
  Origin origin = Origin::Fallback;
  std::string file;          // the file it was read from
  std::string family;        // its family name as FreeType reports it
  bool boldStyle = false;    // the face itself is bold (weight 600 or more)
  bool italicStyle = false;  // the face itself is italic or oblique
};

// Reads the font file into memory and accepts each face in it that FreeType
// opens from that copy and that has every one of kGameCharacters, each
// rendering and lying within the face's character cell (its cell ascent
// and descent, its advance; a sixteenth of the cell to spare). Accepted faces are found by
// Find for the rest of the process. A relative path is looked for in the
// working directory, then in the game's folders (ResolveAssetPath). No file at
// all is the normal case and says nothing; a file that is there but cannot be
// used gives one line on stderr naming it and why, and is otherwise ignored.
// Returns the number of faces accepted.
int InstallFile(const char* path);

// The same for a font file already in memory (`name` is what the warning
// calls it): the faces keep `bytes` alive. For fuzzing and tests.
int InstallBytes(const FileBytes& bytes, const char* name);

// Picks a face for `family` (Unicode; empty: no name) at the given weight
// (1..1000, 400 regular) and slant: an installed face whose family name in any
// language (or full name) matches, ignoring ASCII case, and whose style is
// closest; else the face fontconfig finds under that name; else, standing in
// for it, Motoya L Maruberi (the rounded face of the game's pictures), then
// IPAGothic, then fontconfig's choice for Japanese text, each only when it has
// every one of kGameCharacters. An empty Choice (no face) when no usable face
// exists at all. Throws std::bad_alloc when memory runs out (and then holds
// nothing it took).
Choice Find(const std::u32string& family, int32_t weight, bool italic);

// Starts fontconfig's set-up on a thread of its own, so that reading its
// configuration and caches (10 ms and more) runs while the pictures are
// decoded instead of before the first frame; the first search that needs
// fontconfig waits for it. Called once, before any search; without it (or
// when no thread can be started) the first search sets fontconfig up itself.
void StartSearch();

// All names (family, typographic family, full name) the face carries in its
// name table, in every language, plus FreeType's family name.
std::vector<std::u32string> FaceNames(FT_Face face);

// The tallest character cell a face is sized to, in pixels.
constexpr int32_t kMaxCellPixels = 2048;

// The face's character cell in font units, its cell ascent and descent: the
// OS/2 table's usWinAscent and usWinDescent, else the hhea ascender and
// descender, else FreeType's own.
void CellMetrics(FT_Face face, int64_t& ascent, int64_t& descent);

// Sizes the face to a font height: `cell` > 0 scales the cell ascent +
// descent (CellMetrics) to that many pixels, < 0 asks for an em of -cell
// pixels, 0 for a 16-px cell; magnitudes are capped at kMaxCellPixels. Gives the rows from the top
// of the cell to the baseline and from the baseline to the bottom. False when FreeType refuses.
bool SizeToCell(FT_Face face, int32_t cell, int32_t& ascentPx, int32_t& descentPx);

// Whether the loaded outline would render to a bitmap of sane size for a
// cell of `cellPx` rows (at most 4 cells + 64 pixels each way): a hostile
// outline could otherwise ask FreeType for gigabytes.
bool GlyphFits(FT_GlyphSlot glyph, int32_t cellPx);

// The process's FreeType library (created on first use, never freed).
FT_Library Library();

}  // namespace platform::fonts
