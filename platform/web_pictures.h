// SPDX-License-Identifier: MIT
// Pictures for the browser's build: the page fetches and decodes the game's
// PNG files before the game starts (the browser decodes them; see
// web/pictures.js) and hands their pixels over here, by the path the game
// loads them by. LoadImageFile (image_file.h) then takes them from here, so
// InitializeGame loads its 22 pictures at once, as on the desktop.
#pragma once

#include <cstdint>

namespace platform::web {

// Keeps the picture at `path` ("r/uni.png"): width x height pixels of
// straight 8-bit R, G, B, A bytes, as the file holds them. False (and
// nothing kept) for a size of 0 or beyond the desktop decoder's limits.
bool AddPicture(const char* path, int32_t width, int32_t height, const uint8_t* rgba);

// Notes that the picture at `path` could not be had; LoadImageFile of it
// fails with `why`.
void AddPictureFailure(const char* path, const char* why);

// Drops every picture kept (once InitializeGame has loaded them).
void ForgetPictures();

}  // namespace platform::web
