// SPDX-License-Identifier: MIT
// LoadImageFile for the browser's build (image_file.h), from the pictures the
// page handed over (web_pictures.h). The browser's build has no libpng.
#include <map>
#include <string>

#include "platform/image_file.h"
#include "platform/web_pictures.h"

namespace platform {

namespace {

struct Picture {
  canvas::Image image;
  std::string why;  // empty when the picture is there
};

// Made on first use and never deleted, so the map stays usable while other statics are destroyed
// at exit.
std::map<std::string, Picture>& Pictures() {
  static auto* pictures = new std::map<std::string, Picture>;
  return *pictures;
}

}  // namespace

namespace web {

bool AddPicture(const char* path, int32_t width, int32_t height, const uint8_t* rgba) {
  // The signs are checked first, so the casts to unsigned keep their values; the product is taken
  // in 64 bits and cannot wrap. A refused picture leaves an earlier entry for the path as it was.
  if (path == nullptr || rgba == nullptr || width <= 0 || height <= 0 ||
      static_cast<uint32_t>(width) > kMaxImageSide ||
      static_cast<uint32_t>(height) > kMaxImageSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels) {
    return false;
  }
  Picture picture;
  picture.image.width = width;
  picture.image.height = height;
  picture.image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (size_t i = 0; i < picture.image.pixels.size(); ++i) {
    const uint8_t* p = rgba + 4 * i;
    // Bytes 10 20 30 FF (hex) become the word 0xFF102030.
    picture.image.pixels[i] =
        (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
  }
  Pictures()[path] = std::move(picture);
  return true;
}

void AddPictureFailure(const char* path, const char* why) {
  if (path == nullptr) return;
  Picture picture;
  // The reason must never be empty: LoadImageFile takes an empty one as success and would hand out
  // a picture of 0 x 0.
  picture.why = why != nullptr && *why != '\0' ? why : "cannot be read";
  Pictures()[path] = std::move(picture);
}

void ForgetPictures() { Pictures().clear(); }

}  // namespace web

bool LoadImageFile(const char* path, canvas::Image& out, std::string& why, uint64_t maxPixelBytes) {
  out = canvas::Image();
  // The path must match the stored key exactly; a null path counts as not found.
  const auto found = path != nullptr ? Pictures().find(path) : Pictures().end();
  if (found == Pictures().end()) {
    why = "No such file or directory";
    return false;
  }
  if (!found->second.why.empty()) {
    why = found->second.why;
    return false;
  }
  // Four bytes a pixel: 1024 x 1024 needs 4 MiB, and a picture exactly at the limit still passes.
  if (found->second.image.pixels.size() * sizeof(uint32_t) > maxPixelBytes) {
    why = "all the pictures together would take more than the 256 MiB they may";
    return false;
  }
  out.width = found->second.image.width;
  out.height = found->second.image.height;
  // Copied, not moved, so the same path can be loaded again until ForgetPictures.
  out.pixels = found->second.image.pixels;
  return true;
}

}  // namespace platform
