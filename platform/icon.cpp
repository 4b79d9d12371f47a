// SPDX-License-Identifier: MIT
// The window icon "GAME_ICON": the artwork's 16 x 16 icon, rendered from
// r/icon.svg and embedded at build time, so no file is read for it.
#include "icon_pixels.h"
#include "platform/services.h"

namespace platform {

const canvas::Image& BuiltInIcon() {
  static const canvas::Image icon = [] {
    canvas::Image image;
    image.width = 16;
    image.height = 16;
    image.pixels.assign(kIconPixels, kIconPixels + 256);
    return image;
  }();
  return icon;
}

}  // namespace platform
