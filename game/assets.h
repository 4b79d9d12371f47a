// Texture and font slots of the game's images and fonts, and the Shift_JIS
// texts it hands to the platform.
#pragma once

#include <cstdint>

// Texture slots. The character's seven poses are slots 0 to 6.
enum TextureSlot : int32_t {
  kSlotPoseFirst = 0,   // idle; poses 1..6 follow in slots 1..6
  kSlotBomb = 7,        // loaded, never drawn
  kSlotSparkle = 8,     // sheet of 512 x 512 cells side by side
  kSlotSad = 9,         // loaded, never drawn
  kSlotSalmonRoe = 10,  // wrong item
  kSlotGoodUrchin2 = 11,
  kSlotGoodUrchin1 = 12,
  kSlotGreenOnion = 13,  // wrong item
  kSlotClear = 21,
  kSlotTitle = 22,  // loaded, never drawn
  kSlotMenu = 23,
  kSlotGameOver = 24,
  kSlotGameOverNext = 25,
  kSlotCloche = 20,
  kSlotChart = 100,
  kSlotRules = 101,
};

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
