// SPDX-License-Identifier: MIT
// The window backend: an SDL2 window and its surface, the keyboard, and
// presenting the composed frame, scaled by whole steps so that its pixels
// stay sharp.
#pragma once

#include <memory>

#include "host/host.h"

namespace host {

// Makes the window backend. Defined in window_backend.cpp so that SDL's
// headers stay out of everything else.
std::unique_ptr<Backend> MakeWindowBackend();

}  // namespace host
