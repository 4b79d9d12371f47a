// Placeholder until the FreeType text renderer lands: fonts are accepted and
// nothing is drawn.
#include "platform/text.h"

namespace platform::text {

void InstallFontFile(const char*) {}

int32_t MakeFont(int32_t slot, const char*, int32_t, uint32_t, int32_t, int32_t) {
  return slot < 0 || slot > 255 ? 1 : 0;
}

void Draw(canvas::Frame&, int32_t, int32_t, int32_t, const char*) {}

}  // namespace platform::text
