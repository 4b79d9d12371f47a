// SPDX-License-Identifier: MIT
// The operations the game calls: keyboard counts, the frame canvas, texture
// and font slots, the window's caption and icon, and the sound effects.
//
// This is the whole surface between game/ and platform/. The game calls these
// by name from inside ConfigureHost, InitializeGame and StepFrame and never
// looks at a result, but for the key counts and the width of a text it is
// about to draw. Behind them the platform records the drawing for the
// frame composer and keeps the key counts, the texture slots, the window
// request and the frame's sound effects; the host (host/) reads those
// through services.h and shows the composed frame (and plays the sounds)
// with whichever backend it runs.
//
// Texts (caption, face names, format strings) are zero-ended Shift_JIS
// (code page 932) byte strings.
#pragma once

#include <cstdint>

#include "platform/constants.h"

// Count of `key` in this frame's keyboard sample: n >= 1 while held for the
// last n samples (1 = went down in this sample), -1 on the first sample it is
// up again, 0 otherwise and for codes outside 0..237. Every call during one
// StepFrame sees the same sample.
int32_t KeyHeldFrames(int32_t key);

// Sets the window caption (Shift_JIS). Before the window exists the text is
// kept for it. Returns 0 when taken, 1 when refused (null, or 256 bytes or
// more); a refused text leaves the caption as it was.
int32_t SetWindowTitle(const char* text);

// Chooses the window icon by resource name; "GAME_ICON" is the 16 x 16 icon
// built into the program. Always returns 0.
int32_t SetWindowIconResource(const char* name);

// Every pixel of the frame becomes argb (replaces, does not mix).
void ClearFrame(uint32_t argb);

// Reads an image file into a texture slot (0..255) at its own size with its
// own alpha. Returns 0 when the image is in the slot, nonzero otherwise (slot
// out of range, missing, unreadable or corrupt file: the slot stays empty and
// one line on stderr names the file). A colour key and background loading
// are not supported: the game always passes 0 for both.
int32_t LoadTextureFile(int32_t slot, const char* path, uint32_t colorKey = 0,
                        int32_t backgroundLoad = 0);

// Mixes argb over the rectangle (x, y, w, h) by its alpha.
void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);

// Copies the w x h region of the slot's image at (sx, sy) to (dx, dy), one
// image pixel per frame pixel, mixed by the image's alpha. Source coordinates
// outside the image wrap around. An empty or out-of-range slot draws nothing.
// Mirrored drawing is not supported: the game always passes 0 for mirror.
void BlitTexture(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 int32_t mirror = 0);

// As BlitTexture, scaled by `scale` in both directions with the top-left
// corner kept at (dx, dy); each frame pixel shows the image pixel under its
// centre (no smoothing).
void BlitTextureScaled(int32_t slot, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                       int32_t h, double scale, int32_t mirror = 0);

// (a << 24) | (r << 16) | (g << 8) | b, each argument taken modulo 256.
uint32_t MakeArgb(int32_t a, int32_t r, int32_t g, int32_t b);

// Makes the faces of a font file available to this process only, for
// MakeFont. A missing file says nothing; an unusable one is noted on stderr.
// Either way MakeFont then falls back to another face. Relative paths here
// and in LoadTextureFile name the working directory's file first, else the
// one in the game's folders (beside the program, or the installed game's
// data: platform::ResolveAssetPath).
void InstallFontFile(const char* path);

// Fills a font slot (0..255): face name (Shift_JIS), character cell height in
// pixels, colour, weight (0..1000, 400 regular, 700 bold) and italic flag.
// When the face is not available the system's choice for Japanese text
// stands in. Returns 0 when made, 1 when the slot is out of range.
int32_t MakeFont(int32_t fontSlot, const char* face, int32_t size, uint32_t argb, int32_t weight,
                 int32_t italic);

// Formats by printf rules into 1024 bytes and draws the Shift_JIS text in the
// slot's font and colour, the top of the first line's cell at row y and its
// left edge at x. A line feed starts a new line at x. An empty slot draws
// nothing.
void DrawFormattedText(int32_t fontSlot, int32_t x, int32_t y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The width in pixels of the text DrawFormattedText would draw with the same
// slot and arguments: how far its longest line moves the pen, so that a text
// drawn that far right of the same x begins where this one ends. 0 for an
// empty slot or a format that cannot be formatted.
int32_t FormattedTextWidth(int32_t fontSlot, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Starts sound effect `effect` (a SoundEffect of unibite/sounds.h) with this
// frame. Like the drawing it is only recorded: the host plays the frame's
// effects, in call order, once StepFrame has returned, so a sound begins with
// the frame that shows its event. An effect outside the table, and any beyond
// the first kMaxFrameSounds of one frame (services.h), are dropped.
void PlaySoundEffect(int32_t effect);
