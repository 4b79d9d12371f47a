// SPDX-License-Identifier: MIT
// PNG encoding with zlib alone, for the builds that have no libpng
// (Windows): it writes the very bytes the desktop's libpng writes for a
// frame (8-bit RGBA, an sRGB chunk, each row's filter chosen as libpng
// chooses it, the stream deflated with libpng's settings and cut into IDAT
// chunks of 8192 bytes), so that a shot taken on Windows equals the Linux
// one file for file. The platform tests hold it to libpng byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Encodes width x height ARGB words (row after row) as a PNG into `png`.
// False with the reason in `why` when zlib fails (out of memory).
bool EncodePng(const uint32_t* argb, int32_t width, int32_t height, std::vector<uint8_t>& png,
               std::string& why);

}  // namespace platform
