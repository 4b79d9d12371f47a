// SPDX-License-Identifier: MIT
// Choosing SDL's video driver for the window.
#pragma once

#include <string>

namespace host {

// Starts SDL's video on a driver that shows something. Left to itself, SDL
// falls back to its invisible offscreen driver when there is no display, and
// the game would run where nobody sees it; so unless the user chose a driver
// in SDL_VIDEODRIVER, only the real desktop drivers are tried (X11, then
// Wayland). On failure `why` says what each driver answered.
bool InitVideo(std::string& why);

}  // namespace host
