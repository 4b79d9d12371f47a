// SPDX-License-Identifier: MIT
// Choosing SDL's video driver (video_driver.h).
#include "host/video_driver.h"

#include <SDL.h>

#include <cstdlib>

namespace host {

// Starts SDL's video with the driver SDL_VIDEODRIVER names, or, when that is unset or empty, with
// x11 and then wayland. Only the result tells success: `why` keeps x11's error even when wayland
// then starts, and should come in empty.
bool InitVideo(std::string& why) {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    why = std::string("video driver \"") + chosen + "\": " + SDL_GetError();
    return false;
  }
  for (const char* driver : {"x11", "wayland"}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!why.empty()) why += "; ";
    why += std::string(driver) + ": " + SDL_GetError();
  }
  why = "no display (" + why + ")";
  return false;
}

}  // namespace host
