// SPDX-License-Identifier: MIT
// Texture and font slots of the game's images and fonts, and the Shift_JIS
// texts it hands to the platform.
#pragma once

#include <cstdint>

// The texture slots (enum TextureSlot) and the table of pictures, kPictures:
// written by the build from r/pictures.tsv.
#include "unibite/pictures.h"

// Font slots.
enum FontSlot : int32_t {
  FontLarge = 11,  // 80-pixel cells: the score
  FontSmall = 12,  // 50-pixel cells: the counter word
};

// Shift_JIS texts, spelled as bytes so the source stays UTF-8.
// The game's name, as the menu entry has it, with its name in kana beside it
// (the title picture's).
#define UNIBITE_SJIS_CAPTION \
  "unibite \x82\xa4\x82\xc9\x82\xce\x82\xa2\x82\xc6"  // unibite うにばいと
#define UNIBITE_SJIS_FACE \
  "\x82\xa0\x82\xb8\x82\xab\x83\x74\x83\x48\x83\x93\x83\x67"  // あずきフォント
#define UNIBITE_SJIS_KAN "\x8a\xd1"  // 貫, the counter word for pieces of sushi

// The very dark blue of all text.
constexpr uint32_t kTextColour = 0xFF000040;
