// SPDX-License-Identifier: MIT
// Keys by their place (key_places.h).
#include "host/key_places.h"

#include "platform/constants.h"

namespace host {

int32_t InLayout(int32_t code, int32_t zTyper) {
  if (zTyper < 0 || zTyper == kKeyZ) return code;
  if (code == zTyper) return kKeyZ;
  if (code == kKeyZ) return zTyper;
  return code;
}

}  // namespace host
