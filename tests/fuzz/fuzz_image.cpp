// SPDX-License-Identifier: MIT
// Fuzzes the PNG decoder on bytes in memory, exactly as the game decodes an
// image file once it has been read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  canvas::Image image;
  std::string why;
  if (platform::DecodePng(data, size, image, why)) {
    // What decoded must be whole: the size it claims, every pixel there.
    if (image.empty() || image.pixels.size() !=
                             static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
      __builtin_trap();
    }
    volatile uint32_t sum = 0;
    for (uint32_t p : image.pixels) sum = sum + p;
  } else if (!image.pixels.empty() || why.empty()) {
    __builtin_trap();
  }
  return 0;
}
