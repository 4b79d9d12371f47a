// SPDX-License-Identifier: MIT
// Gamepads folded into the keyboard's sample (gamepad.h).
#include "host/sdl/gamepad.h"

#include <algorithm>
#include <cstdio>

#include "platform/asset_file.h"

namespace host {

Gamepads::~Gamepads() {
  // SDL_Quit closes every controller itself; after it the handles are gone.
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) Close();
}

namespace {

// The largest mapping file read (SDL's community list of pads is well
// under a megabyte).
constexpr size_t kMaxMappingFileBytes = 4 << 20;

// SDL would read the file SDL_GAMECONTROLLERCONFIG_FILE names by itself as
// its game controllers start, by name and to its end: a FIFO would hold the
// game there for good, a device such as /dev/zero fill its memory. It is
// read here instead, with the checks of every file the game reads (no
// blocking open, a regular file, its size capped), and SDL is told to read
// none. True with the file's bytes in `mappings` when there is one to hand
// over; a file that cannot be used gets one line.
bool ReadMappingFile(std::vector<uint8_t>& mappings) {
  const char* hint = SDL_GetHint(SDL_HINT_GAMECONTROLLERCONFIG_FILE);
  if (hint == nullptr || *hint == '\0') return false;
  const std::string named = hint;
  SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG_FILE, "", SDL_HINT_OVERRIDE);
  std::string why;
  if (platform::ReadAssetFile(named.c_str(), kMaxMappingFileBytes, mappings, why)) return true;
  std::fprintf(stderr,
               "unibite: cannot use SDL_GAMECONTROLLERCONFIG_FILE \"%s\": %s; gamepads keep "
               "SDL's own mappings\n",
               named.c_str(), why.c_str());
  return false;
}

}  // namespace

bool Gamepads::Open(std::string& why) {
  if (open_) return true;
  std::vector<uint8_t> mappings;
  const bool haveMappings = ReadMappingFile(mappings);
  // SDL drops a pad's presses while none of its windows has the focus. The
  // game samples nothing then anyway; what counts is the pad as it is when
  // frames run again, as for the keyboard: a button pressed during the pause
  // and still held counts as a new press on the first frame back.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    why = SDL_GetError();
    return false;
  }
  open_ = true;
  if (haveMappings) {
    SDL_RWops* rw = SDL_RWFromConstMem(mappings.data(), static_cast<int>(mappings.size()));
    if (rw == nullptr || SDL_GameControllerAddMappingsFromRW(rw, 1) < 0) {
      std::fprintf(stderr, "unibite: cannot use SDL_GAMECONTROLLERCONFIG_FILE: %s\n",
                   SDL_GetError());
    }
  }
  Refresh();
  return true;
}

void Gamepads::Close() {
  for (Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
  pads_.clear();
  if (open_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  open_ = false;
}

void Gamepads::OnEvent(const SDL_Event& event) {
  if (!open_) return;
  if (event.type == SDL_CONTROLLERDEVICEADDED || event.type == SDL_CONTROLLERDEVICEREMOVED) {
    Refresh();
  }
}

// The events name a pad by its place in SDL's list, which moves when another
// pad is pulled out before the event is read, and SDL drops a plug-in event
// at times when that happens: each change looks at the whole list instead.
void Gamepads::Refresh() {
  std::erase_if(pads_, [](const Pad& pad) {
    if (SDL_GameControllerGetAttached(pad.controller)) return false;
    SDL_GameControllerClose(pad.controller);
    return true;
  });
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    const bool known =
        std::any_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
    if (known || !SDL_IsGameController(i)) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(i);
    if (controller == nullptr) {
      std::fprintf(stderr, "unibite: cannot open a gamepad: %s\n", SDL_GetError());
      continue;
    }
    Pad pad;
    pad.controller = controller;
    pad.id = id;
    pads_.push_back(pad);
  }
}

void Gamepads::Sample(platform::KeySample& sample) {
  for (Pad& pad : pads_) {
    // A pad pulled out whose removal is still on its way reads as let go.
    if (!SDL_GameControllerGetAttached(pad.controller)) {
      pad.reader.Reset();
      continue;
    }
    const auto held = [&](SDL_GameControllerButton button) {
      return SDL_GameControllerGetButton(pad.controller, button) != 0;
    };
    PadInput input;
    input.south = held(SDL_CONTROLLER_BUTTON_A);
    input.start = held(SDL_CONTROLLER_BUTTON_START);
    input.back = held(SDL_CONTROLLER_BUTTON_BACK);
    input.dpadUp = held(SDL_CONTROLLER_BUTTON_DPAD_UP);
    input.dpadDown = held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    input.stickY = SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTY);
    pad.reader.Sample(input, sample);
  }
}

}  // namespace host
