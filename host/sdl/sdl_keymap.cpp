// SPDX-License-Identifier: MIT
// The tables behind ScanCodeFromSdl and ScanCodeFromEvdev, made from the one
// table of the keys (r/keys.tsv, through unibite/keys.h; the page's map comes
// from it too), and the rule of the key that types z.
#include "host/sdl/sdl_keymap.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <array>

#include "platform/constants.h"
#include "unibite/keys.h"

namespace host {

namespace {

// Every code the tables give is one the game counts.
constexpr bool CodesAreCounted() {
  for (const KeyPlace& key : kKeyPlaces) {
    if (key.code < 1 || key.code >= kKeyCodeCount) return false;
  }
  return true;
}
static_assert(CodesAreCounted(), "r/keys.tsv: a set-1 code beyond the game's key counts");

constexpr std::array<int16_t, SDL_NUM_SCANCODES> MakeTable() {
  std::array<int16_t, SDL_NUM_SCANCODES> table{};
  for (int16_t& code : table) code = -1;
  for (const KeyPlace& key : kKeyPlaces) {
    if (key.sdl != SDL_SCANCODE_UNKNOWN) table[key.sdl] = key.code;
  }
  return table;
}

constexpr std::array<int16_t, SDL_NUM_SCANCODES> kTable = MakeTable();

// Input-event codes as the X server reports them: its key codes, less 8, fit
// in a byte.
constexpr int kEvdevCount = 256;

constexpr std::array<int16_t, kEvdevCount> MakeEvdevTable() {
  std::array<int16_t, kEvdevCount> table{};
  for (int16_t& code : table) code = -1;
  for (const KeyPlace& key : kKeyPlaces) {
    if (key.evdev >= 0) table[static_cast<size_t>(key.evdev)] = key.code;
  }
  return table;
}

constexpr std::array<int16_t, kEvdevCount> kEvdevTable = MakeEvdevTable();

}  // namespace

int32_t ScanCodeFromEvdev(int evdevCode) {
  if (evdevCode < 0 || evdevCode >= kEvdevCount) return -1;
  return kEvdevTable[static_cast<size_t>(evdevCode)];
}

int32_t ScanCodeFromSdl(int sdlScancode) {
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return -1;
  return kTable[static_cast<size_t>(sdlScancode)];
}

int32_t InLayout(int32_t code, int32_t zTyper) {
  if (zTyper < 0 || zTyper == kKeyZ) return code;
  if (code == zTyper) return kKeyZ;
  if (code == kKeyZ) return zTyper;
  return code;
}

int32_t ZTyper() {
  const SDL_Scancode z = SDL_GetScancodeFromKey(SDLK_z);
  return z == SDL_SCANCODE_UNKNOWN ? kKeyZ : ScanCodeFromSdl(z);
}

}  // namespace host
