// SPDX-License-Identifier: MIT
// Gamepads for the window backend: SDL's game controllers, read in the same
// once-per-frame sample as the keyboard and folded into it by the pad logic
// every backend shares (host/pad_logic.h: which buttons hold which keys, the
// stick's marks, Back held for a second). This file only finds the pads and
// reads their raw buttons and axes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/pad_logic.h"
#include "platform/keyboard.h"

namespace host {

class Gamepads {
 public:
  Gamepads() = default;
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;
  // Closes the pads, unless SDL_Quit already has.
  ~Gamepads();

  // Starts SDL's game controller subsystem and opens the pads plugged in
  // already. The mappings of SDL_GAMECONTROLLERCONFIG_FILE are read here
  // with the checks of the game's own files and handed to SDL, never read
  // by SDL itself; a file that cannot be used gets one line and is passed
  // over. False, with `why`, when the subsystem cannot start; the game then
  // plays with the keyboard alone.
  bool Open(std::string& why);

  // Closes every pad and stops the subsystem again.
  void Close();

  // Hands over one pending SDL event: a pad plugged in is opened, a pad
  // pulled out is closed. Other events are ignored.
  void OnEvent(const SDL_Event& event);

  // Marks in `sample` the keys the pads hold, leaving the keys already
  // marked down. Call once per sampled frame, after SDL's joystick state was
  // updated (SDL_PollEvent does that). A pad pulled out holds nothing, even
  // before its removal has been handed over.
  void Sample(platform::KeySample& sample);

  // The pads open now.
  int Count() const { return static_cast<int>(pads_.size()); }

 private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    PadReader reader;
  };

  // Closes the pads pulled out and opens the game controllers in SDL's list
  // that are not open yet.
  void Refresh();

  bool open_ = false;
  std::vector<Pad> pads_;
};

}  // namespace host
