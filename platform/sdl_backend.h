// The window backend: SDL2 for the window, the keyboard and presentation.
// The frame is composed by the canvas; SDL only shows it.
#pragma once

#include <memory>

#include "platform/host.h"

namespace platform {

// Makes the SDL window backend. Defined in sdl_backend.cpp so that SDL's
// headers stay out of everything else.
std::unique_ptr<Backend> MakeSdlBackend();

}  // namespace platform
