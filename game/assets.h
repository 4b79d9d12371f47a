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
#define UNIBITE_SJIS_CAPTION \
  "\x83\x51\x81\x5b\x83\x80\x83\x5e\x83\x43\x83\x67\x83\x8b"  // ゲームタイトル
#define UNIBITE_SJIS_FACE \
  "\x82\xa0\x82\xb8\x82\xab\x83\x74\x83\x48\x83\x93\x83\x67"  // あずきフォント
#define UNIBITE_SJIS_KAN "\x8a\xd1"  // 貫, the counter word for pieces of sushi

// The very dark blue of all text.
constexpr uint32_t kTextColour = 0xFF000040;
