// The window icon "GAME_ICON". Placeholder until the artwork's icon is built
// into the program: a plain orange disc.
#include "platform/runtime.h"

namespace platform {

const canvas::Image& BuiltInIcon() {
  static const canvas::Image icon = [] {
    canvas::Image image;
    image.width = 16;
    image.height = 16;
    image.pixels.resize(256);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int dx = 2 * x - 15, dy = 2 * y - 15;
        image.pixels[y * 16 + x] = dx * dx + dy * dy <= 225 ? 0xFFF08020u : 0u;
      }
    }
    return image;
  }();
  return icon;
}

}  // namespace platform
