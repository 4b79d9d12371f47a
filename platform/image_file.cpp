// PNG reading and writing with libpng.
#include "platform/image_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace platform {

bool LoadImageFile(const char* path, canvas::Image& out, std::string& why) {
  out = canvas::Image();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    why = image.message;
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // little-endian ARGB words
  canvas::Image decoded;
  decoded.width = static_cast<int32_t>(image.width);
  decoded.height = static_cast<int32_t>(image.height);
  decoded.pixels.resize(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    why = image.message;
    png_image_free(&image);
    return false;
  }
  out = std::move(decoded);
  return true;
}

bool WritePng(const char* path, const uint32_t* argb, int32_t width,
              int32_t height, std::string& why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_write_to_file(&image, path, 0, argb, 0, nullptr)) {
    why = image.message;
    return false;
  }
  return true;
}

}  // namespace platform
