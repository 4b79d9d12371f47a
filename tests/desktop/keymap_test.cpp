// SPDX-License-Identifier: MIT
// The window backend's key tables (SDL scancodes and X11 key codes to the
// set-1 scan codes the game counts, and Z by the key that types z), and the
// caption as X's compound text.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/sdl/sdl_keymap.h"
#include "host/sdl/x11.h"
#include "platform/ops.h"
#include "unibite/keys.h"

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

// The keys of tests/support/key_layouts.tsv, which the page's test plays too:
// each layout's keys through ScanCodeFromSdl and InLayout, with z typed by
// the key of that layout's row that types z.
TEST(Layout, KeysCountAsOnThePage) {
  struct Row {
    int line;
    std::string layout, event, key, note;
    int32_t counts;
  };
  std::ifstream file(UNIBITE_KEY_LAYOUTS);
  ASSERT_TRUE(file) << UNIBITE_KEY_LAYOUTS;
  std::vector<Row> rows;
  std::string text;
  bool header = false;
  for (int line = 1; std::getline(file, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(text);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (!header) {
      ASSERT_EQ(text, "layout\tevent\tkey\tcounts\tnote") << "line " << line;
      header = true;
      continue;
    }
    ASSERT_EQ(fields.size(), 5u) << "line " << line;
    rows.push_back({line, fields[0], fields[1], fields[2], fields[4],
                    static_cast<int32_t>(std::stol(fields[3], nullptr, 0))});
  }
  ASSERT_GE(rows.size(), 10u);

  // The SDL scancode of a KeyboardEvent.code, from the one key table.
  const auto sdlOf = [](const std::string& event) {
    for (const KeyPlace& key : kKeyPlaces) {
      if (key.event == event) return key.sdl;
    }
    return SDL_SCANCODE_UNKNOWN;
  };
  for (const Row& row : rows) {
    // What ZTyper gives in this layout: the place of its key that types z.
    int32_t zTyper = kKeyZ;
    for (const Row& other : rows) {
      if (other.layout == row.layout && (other.key == "z" || other.key == "Z")) {
        zTyper = host::ScanCodeFromSdl(sdlOf(other.event));
        break;
      }
    }
    EXPECT_EQ(host::InLayout(host::ScanCodeFromSdl(sdlOf(row.event)), zTyper), row.counts)
        << "key_layouts.tsv:" << row.line << ": " << row.layout << ", " << row.event << " typing "
        << row.key << " (" << row.note << ")";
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
