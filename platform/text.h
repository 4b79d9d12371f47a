// Text: installing a font file for this process, font slots, and drawing
// Shift_JIS text with FreeType's anti-aliasing onto the frame.
#pragma once

#include <cstdint>

#include "platform/canvas.h"

namespace platform::text {

// Makes the faces of the font file available to this process only.
void InstallFontFile(const char* path);

// Fills font slot 0..255 (see MakeFont in ops.h). 1 when out of range.
int32_t MakeFont(int32_t slot, const char* faceSjis, int32_t cellHeight,
                 uint32_t argb, int32_t weight, int32_t italic);

// Draws the Shift_JIS text with the slot's font, the top of the first line's
// character cell at row y, left edge at x; line feeds start lines at x.
void Draw(canvas::Frame& frame, int32_t slot, int32_t x, int32_t y,
          const char* sjis);

}  // namespace platform::text
