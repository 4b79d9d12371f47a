// SPDX-License-Identifier: MIT
// The window backend: an SDL2 window and its surface, the keyboard, and
// presenting the composed frame, scaled by whole steps so that its pixels
// stay sharp.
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

// Makes the window backend. Defined in window_backend.cpp so that SDL's
// headers stay out of everything else.
std::unique_ptr<Backend> MakeWindowBackend(const WindowOptions& options = {});

}  // namespace host
