// Reading the game's image files: PNG to straight 8-bit ARGB with the file's
// own alpha (opaque where it has none) and its own width and height.
#pragma once

#include <string>

#include "platform/canvas.h"

namespace platform {

// Reads and decodes the image at `path`. On failure returns false, leaves
// `out` empty and says why in `why` (a short phrase, no file name).
bool LoadImageFile(const char* path, canvas::Image& out, std::string& why);

// Writes a frame as an RGBA PNG, all four channels as they are. For the
// replay tool's shots and test failure images.
bool WritePng(const char* path, const uint32_t* argb, int32_t width, int32_t height,
              std::string& why);

}  // namespace platform
