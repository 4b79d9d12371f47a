// SPDX-License-Identifier: MIT
// pad_round: plays a timeline of raw gamepad inputs on SDL's virtual game
// controllers, read frame by frame by the window backend's own pad code
// (host::Gamepads: events handed over, then the sample), and writes the key
// script of what those samples held, for the replay tool. The browser tests
// feed the page's Gamepad API the same timeline and hold its state trace to
// the replay of this script: the desktop's trace for the same inputs.
//
//   pad_round TIMELINE FRAMES SCRIPT
//
// TIMELINE has a line per change, "#" starting a comment, in the Gamepad
// API's standard layout:
//   F SLOT connect | disconnect     a pad plugged in at index SLOT, pulled out
//   F SLOT button N down | up       its button N pressed, let go
//   F SLOT axis N VALUE             its axis N at VALUE (-1 .. 1)
// F is the frame (1 = first) whose sample first sees the change. Status 1,
// with one line on stderr, for a timeline it cannot read or a failure of SDL.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/pad_logic.h"
#include "host/sdl/gamepad.h"
#include "platform/file_write.h"
#include "platform/keyboard.h"

namespace {

// The standard layout's buttons and axes as SDL's game controller names them.
const std::map<int, SDL_GameControllerButton> kButtons = {
    {0, SDL_CONTROLLER_BUTTON_A},
    {1, SDL_CONTROLLER_BUTTON_B},
    {2, SDL_CONTROLLER_BUTTON_X},
    {3, SDL_CONTROLLER_BUTTON_Y},
    {4, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {5, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {8, SDL_CONTROLLER_BUTTON_BACK},
    {9, SDL_CONTROLLER_BUTTON_START},
    {10, SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {11, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {12, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {13, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {14, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {15, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {16, SDL_CONTROLLER_BUTTON_GUIDE},
};
const std::map<int, SDL_GameControllerAxis> kAxes = {
    {0, SDL_CONTROLLER_AXIS_LEFTX},
    {1, SDL_CONTROLLER_AXIS_LEFTY},
    {2, SDL_CONTROLLER_AXIS_RIGHTX},
    {3, SDL_CONTROLLER_AXIS_RIGHTY},
};

struct Change {
  long frame = 0;
  int slot = 0;
  std::string what;  // connect, disconnect, button, axis
  int index = 0;
  bool down = false;
  double value = 0;
};

bool ReadTimeline(const char* path, std::vector<Change>& changes, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot be read";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    Change c;
    if (!(words >> c.frame)) continue;  // a blank line or a comment
    std::string state;
    bool ok =
        static_cast<bool>(words >> c.slot >> c.what) && c.frame >= 1 && c.slot >= 0 && c.slot < 8;
    if (ok && c.what == "button") {
      ok = static_cast<bool>(words >> c.index >> state) && kButtons.count(c.index) != 0 &&
           (state == "down" || state == "up");
      c.down = state == "down";
    } else if (ok && c.what == "axis") {
      ok = static_cast<bool>(words >> c.index >> c.value) && kAxes.count(c.index) != 0;
    } else {
      ok = ok && (c.what == "connect" || c.what == "disconnect");
    }
    std::string rest;
    if (!ok || words >> rest) {
      why = "line " + std::to_string(number) + " is not a change of a pad";
      return false;
    }
    changes.push_back(c);
  }
  return true;
}

// A pad of SDL's virtual driver with SDL's own layout, so that its button i
// is SDL_GameControllerButton i and its axis i SDL_GameControllerAxis i.
class VirtualPad {
 public:
  bool Plug() {
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    return joystick_ != nullptr;
  }
  ~VirtualPad() { Unplug(); }
  void Unplug() {
    if (joystick_ == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }
  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
  }
  void Axis(SDL_GameControllerAxis axis, double value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<int16_t>(host::StickFromUnit(value)));
  }
  bool plugged() const { return joystick_ != nullptr; }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pad_round TIMELINE FRAMES SCRIPT\n");
    return 2;
  }
  std::vector<Change> changes;
  std::string why;
  if (!ReadTimeline(argv[1], changes, why)) {
    std::fprintf(stderr, "pad_round: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  const long frames = std::strtol(argv[2], nullptr, 10);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "pad_round: %s\n", SDL_GetError());
    return 1;
  }
  host::Gamepads pads;
  if (!pads.Open(why)) {
    std::fprintf(stderr, "pad_round: %s\n", why.c_str());
    return 1;
  }
  std::map<int, std::unique_ptr<VirtualPad>> plugged;
  std::string script;
  platform::KeySample before;
  for (long frame = 1; frame <= frames; ++frame) {
    for (const Change& c : changes) {
      if (c.frame != frame) continue;
      std::unique_ptr<VirtualPad>& pad = plugged[c.slot];
      if (c.what == "connect") {
        pad = std::make_unique<VirtualPad>();
        if (!pad->Plug()) {
          std::fprintf(stderr, "pad_round: no virtual pad: %s\n", SDL_GetError());
          return 1;
        }
      } else if (c.what == "disconnect") {
        pad.reset();
      } else if (pad == nullptr) {
        std::fprintf(stderr, "pad_round: frame %ld: pad %d is not plugged in\n", frame, c.slot);
        return 1;
      } else if (c.what == "button") {
        pad->Button(kButtons.at(c.index), c.down);
      } else {
        pad->Axis(kAxes.at(c.index), c.value);
      }
    }
    // As the window does each frame: SDL updates the pads while its events
    // are pumped, plug-ins and removals are handed over, then the sample.
    SDL_GameControllerUpdate();
    SDL_Event event;
    while (SDL_PollEvent(&event)) pads.OnEvent(event);
    platform::KeySample sample;
    pads.Sample(sample);
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (sample.down[code] == before.down[code]) continue;
      script += std::to_string(frame) + " " + std::to_string(code) +
                (sample.down[code] ? " down\n" : " up\n");
    }
    before = sample;
  }
  plugged.clear();
  pads.Close();
  SDL_Quit();
  const int fd = platform::OpenForWriting(argv[3], O_CREAT | O_TRUNC);
  int error = fd < 0 ? errno : platform::WriteAll(fd, script.data(), script.size());
  if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    std::fprintf(stderr, "pad_round: cannot write \"%s\": %s\n", argv[3], std::strerror(error));
    return 1;
  }
  return 0;
}
