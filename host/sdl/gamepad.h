// SPDX-License-Identifier: MIT
// Gamepads for the window backend: SDL's game controllers, read in the same
// once-per-frame sample as the keyboard and folded into it, so that the game
// sees only its own keys and never learns of a pad.
//
// The south face button (A on an Xbox layout, Cross on a PlayStation one)
// and Start hold Z; the D-pad and the left stick hold Up and Down; Back held
// for a full second holds Escape, so that a stray press never quits. The
// pads are ORed into the keyboard's sample: a key is down while the key or
// any pad input for it is down, and the key counts do the rest (a press on
// the pad while the key is held is no new press, and the other way round).
//
// Everything that takes time is counted in samples, not on a clock: samples
// stop while the window has no focus, and so does the count of Back.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace host {

// The left stick's Y axis (SDL's -32768..32767, up negative) holds Up or
// Down once it leaves the middle by more than half its travel, and lets go
// only once it is back within 0.3 of it: a resting stick never counts, and
// one that wobbles around either mark counts once.
constexpr int32_t kStickPressBeyond = 16384;
constexpr int32_t kStickReleaseWithin = 9830;

// Samples that Back must be held before it holds Escape: a second of frames.
constexpr int32_t kBackHoldSamples = 60;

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
  enum class Stick { Rest, Up, Down };

  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    Stick stick = Stick::Rest;
    int32_t backSamples = 0;  // samples Back has been held, up to kBackHoldSamples
  };

  // Closes the pads pulled out and opens the game controllers in SDL's list
  // that are not open yet.
  void Refresh();

  bool open_ = false;
  std::vector<Pad> pads_;
};

}  // namespace host
