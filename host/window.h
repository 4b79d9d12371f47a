// SPDX-License-Identifier: MIT
// The window backend of this build, as the window program makes it: the
// SDL2 one on Linux (sdl/), the Win32 one on Windows (win32/). Each opens a
// window with the game's caption and icon, reads the keyboard and the
// gamepads, presents the composed frame scaled by whole steps so that its
// pixels stay sharp, paces and plays the sound effects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "host/host.h"

namespace host {

// How the window program was asked to start.
struct WindowOptions {
  bool muted = false;       // the sound starts muted (M unmutes)
  bool fullscreen = false;  // the window starts in full screen (F11 leaves it)
  // With a seed, rand() is reseeded with it right after InitializeGame (for
  // a recording or its playback) and the frame log names it.
  std::optional<uint32_t> seed;
  // Called when the player has switched the sound (M) or full screen (F11,
  // Alt+Enter), with the state now: to remember it for the next run.
  std::function<void(bool muted, bool fullscreen)> onToggle;
};

// Makes the window backend. Defined in the backend's own source, so that
// its system's headers stay out of everything else.
std::unique_ptr<Backend> MakeWindowBackend(const WindowOptions& options = {});

}  // namespace host
