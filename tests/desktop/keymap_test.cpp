// SPDX-License-Identifier: MIT
// The window backend's key tables (SDL scancodes and X11 key codes to the
// set-1 scan codes the game counts), and the caption as X's compound text.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <map>

#include "host/sdl_keymap.h"
#include "host/x11.h"
#include "platform/ops.h"

namespace {

struct Known {
  SDL_Scancode sdl;
  int evdev;  // Linux input-event code (X11 key code - 8)
  int32_t code;
};

// Keys whose set-1 codes are fixed by the PC keyboard, including the
// extended ones (+ 0x80).
constexpr Known kKnown[] = {
    {SDL_SCANCODE_ESCAPE, 1, 0x01},
    {SDL_SCANCODE_Z, 44, 0x2C},
    {SDL_SCANCODE_UP, 103, 0xC8},
    {SDL_SCANCODE_DOWN, 108, 0xD0},
    {SDL_SCANCODE_LEFT, 105, 0xCB},
    {SDL_SCANCODE_RIGHT, 106, 0xCD},
    {SDL_SCANCODE_HOME, 102, 0xC7},
    {SDL_SCANCODE_RCTRL, 97, 0x9D},
    {SDL_SCANCODE_KP_ENTER, 96, 0x9C},
    {SDL_SCANCODE_RETURN, 28, 0x1C},
    {SDL_SCANCODE_F11, 87, 0x57},
    {SDL_SCANCODE_LALT, 56, 0x38},
    {SDL_SCANCODE_RALT, 100, 0xB8},
    {SDL_SCANCODE_KP_DIVIDE, 98, 0xB5},
    {SDL_SCANCODE_DELETE, 111, 0xD3},
    {SDL_SCANCODE_LGUI, 125, 0xDB},
    {SDL_SCANCODE_INTERNATIONAL3, 124, 0x7D},
    {SDL_SCANCODE_MEDIASELECT, 226, 0xED},
};

TEST(KeyTables, KnownKeysMapToTheirSetOneCodes) {
  for (const Known& k : kKnown) {
    EXPECT_EQ(host::ScanCodeFromSdl(k.sdl), k.code) << "SDL scancode " << k.sdl;
    EXPECT_EQ(host::ScanCodeFromEvdev(k.evdev), k.code) << "input code " << k.evdev;
  }
}

TEST(KeyTables, EveryCodeIsCountedAndBelongsToOneKey) {
  std::map<int32_t, int> sdlOwner, evdevOwner;
  for (int i = -5; i < SDL_NUM_SCANCODES + 5; ++i) {
    const int32_t code = host::ScanCodeFromSdl(i);
    if (code == -1) continue;
    ASSERT_GE(code, 1);
    ASSERT_LT(code, kKeyCodeCount);
    // The ISO key beside Enter sits where the US backslash is.
    if (i == SDL_SCANCODE_NONUSHASH) continue;
    EXPECT_TRUE(sdlOwner.emplace(code, i).second)
        << "code " << code << " for SDL scancodes " << sdlOwner[code] << " and " << i;
  }
  EXPECT_GE(sdlOwner.size(), 130u);  // a full keyboard, not the four game keys
  for (int i = -5; i < 300; ++i) {
    const int32_t code = host::ScanCodeFromEvdev(i);
    if (code == -1) continue;
    ASSERT_GE(code, 1);
    ASSERT_LT(code, kKeyCodeCount);
    if (i == 85) continue;  // Zenkaku/Hankaku is the grave key's place
    EXPECT_TRUE(evdevOwner.emplace(code, i).second) << "code " << code << " twice";
    // Every key the X server can report is one SDL reports too.
    EXPECT_TRUE(sdlOwner.count(code)) << "input code " << i;
  }
}

// The key that types z counts as Z wherever it sits; the key in Z's place
// takes its place's code. Set-1 places: Z 0x2C, Y 0x15, W 0x11, X 0x2D.
TEST(Layout, ZFollowsTheKeyThatTypesZ) {
  struct Case {
    const char* layout;
    int32_t zTyper, code, counted;
  };
  const Case cases[] = {
      {"QWERTY: Z", 0x2C, 0x2C, 0x2C},         {"QWERTY: Y", 0x2C, 0x15, 0x15},
      {"QWERTZ: Y's place", 0x15, 0x15, 0x2C}, {"QWERTZ: Z's place", 0x15, 0x2C, 0x15},
      {"QWERTZ: X", 0x15, 0x2D, 0x2D},         {"AZERTY: W's place", 0x11, 0x11, 0x2C},
      {"AZERTY: Z's place", 0x11, 0x2C, 0x11}, {"no key types z", -1, 0x2C, 0x2C},
      {"unknown key", 0x15, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::InLayout(c.code, c.zTyper), c.counted) << c.layout;
  }
}

// The old window name: ASCII stays ASCII (and STRING); kanji and kana go into
// the right half as JIS X 0208 after one designation, half-width katakana
// after theirs, and what neither set holds becomes '?'.
TEST(WindowName, CompoundTextOfShiftJis) {
  const struct {
    const char* sjis;
    const char* text;
    bool ascii;
  } cases[] = {
      {"unibite", "unibite", true},
      {"unibite \x82\xa4\x82\xc9\x82\xce\x82\xa2\x82\xc6",  // うにばいと
       "unibite \x1b$)B\xa4\xa6\xa4\xcb\xa4\xd0\xa4\xa4\xa4\xc8", false},
      // 貫 (0x8AD1, in the second of its lead byte's two rows), ー; a line feed left out.
      {"\x8a\xd1\x81\x5b\n1",
       "\x1b$)B\xb4\xd3\xa1\xbc"
       "1",
       false},
      // Half-width ｳﾆ, then 貫: each set designated as it starts.
      {"\xb3\xc6\x8a\xd1\xb3", "\x1b)I\xb3\xc6\x1b$)B\xb4\xd3\x1b)I\xb3", false},
      // An IBM extension, a lone lead byte at the end.
      {"a\xfa\x40"
       "b\x82",
       "a?b?", false},
  };
  for (const auto& c : cases) {
    bool ascii = !c.ascii;
    EXPECT_EQ(host::CompoundText(c.sjis, ascii), c.text) << c.sjis;
    EXPECT_EQ(ascii, c.ascii) << c.sjis;
  }
}

}  // namespace
