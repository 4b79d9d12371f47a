// SPDX-License-Identifier: MIT
// The opening: the chart of the items, then the rules, each rising out of a
// white veil, waiting for Z, and sinking back into white.
#include "game/assets.h"
#include "game/scenes.h"
#include "platform/ops.h"

void RunOpening() {
  GameState& s = gameState;
  // The veil follows the counter as it was on entry: it lags by one frame.
  int32_t alpha = 255 - 16 * s.openingFade;
  if (alpha < 0) alpha = 0;

  if (s.openingLeaving == 1) {
    s.openingFade -= 1;
  } else if (s.openingFade < 30) {
    s.openingFade += 1;
  }

  if (s.openingFade == 0) {
    s.openingLeaving = 0;
    if (s.openingImage == kSlotChart) {
      s.openingImage = kSlotRules;
    } else {
      s.scene = ModeSelect;
    }
  } else if (s.openingFade >= 30 && KeyHeldFrames(kKeyZ) == 1) {
    // Z is heard only while a picture is fully shown.
    s.openingLeaving = 1;
  }

  BlitTexture(s.openingImage, 0, 0, 0, 0, 640, 480);
  FillRect(0, 0, kFrameWidth, kFrameHeight, MakeArgb(alpha, 255, 255, 255));
  if (s.openingImage == kSlotChart) {
    // Over the veil, so the items show at full strength throughout.
    BlitTexture(kSlotGoodUrchin1, 80, 120, 0, 0, 128, 128);
    BlitTexture(kSlotGoodUrchin2, 80, 270, 0, 0, 128, 128);
    BlitTexture(kSlotSalmonRoe, 380, 120, 0, 0, 128, 128);
    BlitTexture(kSlotGreenOnion, 380, 270, 0, 0, 128, 128);
  }
}
