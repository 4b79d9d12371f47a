// SPDX-License-Identifier: MIT
// Reading the game's image files: PNG to straight 8-bit ARGB with the file's
// own alpha (opaque where it has none) and its own width and height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/canvas.h"

namespace platform {

// Limits that hold before anything large is allocated: a hostile header or
// chunk is refused, not obeyed.
inline constexpr size_t kMaxImageFileBytes = 32u << 20;  // the file itself
inline constexpr uint32_t kMaxImageSide = 8192;          // width and height
inline constexpr uint64_t kMaxImagePixels = 16u << 20;   // width * height
inline constexpr size_t kMaxChunkBytes = 8u << 20;       // one ancillary chunk
// The pixels of all the pictures a process holds, together: far more than
// the game's 22 need (under 30 MB), far less than 22 of the largest one.
inline constexpr uint64_t kMaxHeldImageBytes = uint64_t{256} << 20;

// Decodes a PNG held in memory: any colour type and bit depth to straight
// 8-bit ARGB with the file's own values (no gamma or profile applied; 16-bit
// samples become round(v * 255 / 65535); opaque where the file has no alpha,
// palette transparency from tRNS). A picture whose pixels would take more
// than `maxPixelBytes` (4 a pixel) is refused before any is decoded. On
// failure returns false, leaves `out` empty and says why in `why`.
bool DecodePng(const uint8_t* data, size_t size, canvas::Image& out, std::string& why,
               uint64_t maxPixelBytes = UINT64_MAX);

// Reads and decodes the image at `path` (relative: in the working directory,
// else in the game's folders; see ResolveAssetPath), refusing one whose pixels would
// take more than `maxPixelBytes`. On failure returns false, leaves `out`
// empty and says why in `why` (a short phrase, no file name).
bool LoadImageFile(const char* path, canvas::Image& out, std::string& why,
                   uint64_t maxPixelBytes = UINT64_MAX);

// Writes a frame as an RGBA PNG, all four channels as they are. For the
// replay tool's shots and test failure images. Every write is checked, and a
// failure says the system's reason ("No space left on device"). A file is
// written under a temporary name and takes the name `path` only once it is
// whole (platform::ReplacingFile): a failed write leaves what was there (a
// link's target is what is replaced; the link stays). A device or a pipe is
// written in place; a pipe that nobody reads is an error, not a wait.
bool WritePng(const char* path, const uint32_t* argb, int32_t width, int32_t height,
              std::string& why);

}  // namespace platform
