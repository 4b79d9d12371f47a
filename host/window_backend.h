// SPDX-License-Identifier: MIT
// The window backend: an SDL2 window and its surface, the keyboard, and
// presenting the composed frame, scaled by whole steps so that its pixels
// stay sharp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/host.h"

namespace host {

// Makes the window backend. Defined in window_backend.cpp so that SDL's
// headers stay out of everything else. With `seed`, rand() is reseeded with
// it right after InitializeGame (for a recording or its playback) and the
// frame log names it.
std::unique_ptr<Backend> MakeWindowBackend(std::optional<uint32_t> seed = std::nullopt);

}  // namespace host
