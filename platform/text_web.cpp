// SPDX-License-Identifier: MIT
// The text of text.h for the browser's build, which has no FreeType and no
// font files: its font slots hold the glyphs baked by the desktop build for
// the same slots (text_baked.h). Those were rendered after the game's own
// calls, so the face, size and weight asked for here were already applied.
#include "platform/text.h"
#include "platform/text_baked.h"

namespace platform::text {

// The face of the font file was chosen when the glyphs were baked.
void InstallFontFile(const char* /*path*/) {}

// The glyphs are baked: there is no font configuration to read.
void StartFaceSearch() {}

int32_t MakeFont(int32_t slot, const char* /*faceSjis*/, int32_t /*cellHeight*/, uint32_t argb,
                 int32_t /*weight*/, int32_t /*italic*/) {
  return baked::MakeFont(baked::kGameTable, slot, argb);
}

void Draw(canvas::Frame& frame, int32_t slot, int32_t x, int32_t y, const char* sjis,
          const canvas::Rect& clip) {
  baked::Draw(frame, slot, x, y, sjis, clip);
}

void PlaceGlyphs(int32_t slot, int32_t x, int32_t y, const char* sjis,
                 std::vector<PlacedGlyph>& glyphs, std::vector<uint8_t>& coverage) {
  baked::EachGlyph(
      slot, x, y, sjis, [&](const baked::Glyph& g, int64_t gx, int64_t gy, uint32_t argb) {
        if (g.width <= 0 || g.rows <= 0 || g.coverage == nullptr) return;
        const size_t offset = coverage.size();
        coverage.insert(coverage.end(), g.coverage,
                        g.coverage + static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
        glyphs.push_back(PlacedGlyph{gx, gy, g.width, g.rows, argb, offset});
      });
}

int32_t Width(int32_t slot, const char* sjis) { return baked::Width(slot, sjis); }

bool DescribeSlot(int32_t slot, SlotInfo& info) {
  const baked::Font* font = baked::SlotFont(slot);
  if (font == nullptr) return false;
  info = SlotInfo();
  info.family = "baked";
  info.ascent = font->ascent;
  info.lineHeight = font->lineHeight;
  info.descent = font->lineHeight - font->ascent;
  return true;
}

}  // namespace platform::text
