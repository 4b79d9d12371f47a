// SPDX-License-Identifier: MIT
// Choosing SDL's video driver (video_driver.h).
#include "host/sdl/video_driver.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

bool WaylandReachable() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (runtime != nullptr && *runtime != '\0') || (display != nullptr && display[0] == '/');
}

}  // namespace

bool InitVideo(std::string& why) {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    why = std::string("video driver \"") + chosen + "\": " + SDL_GetError();
    return false;
  }
  for (const char* driver : {"x11", "wayland"}) {
    // Wayland's library finds its compositor through XDG_RUNTIME_DIR, or an
    // absolute WAYLAND_DISPLAY; without either it prints a complaint of its
    // own, and no compositor can be there.
    if (std::strcmp(driver, "wayland") == 0 && !WaylandReachable()) {
      if (!why.empty()) why += "; ";
      why += "wayland: neither XDG_RUNTIME_DIR nor an absolute WAYLAND_DISPLAY is set";
      continue;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!why.empty()) why += "; ";
    why += std::string(driver) + ": " + SDL_GetError();
  }
  why = "no display (" + why + ")";
  return false;
}

}  // namespace host
