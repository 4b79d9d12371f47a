// SPDX-License-Identifier: MIT
// The result screens: game over (picture, then the score, then the prompt)
// and clear (one picture). Z returns to the menu with the round reset.
#include "game/assets.h"
#include "game/scenes.h"
#include "platform/ops.h"
#include "unibite/sounds.h"

void RunGameOver() {
  GameState& s = gameState;
  BlitTexture(kSlotGameOver, 0, 0, 0, 0, 640, 480);
  const int32_t shown = s.frame;  // 1 on the screen's first frame
  s.frame = WrapAdd(shown, 1);
  if (shown > 160) BlitTexture(kSlotGameOverNext, 0, 0, 0, 0, 640, 480);
  if (s.frame > 90) {
    // The score appears with a bell, on the first frame it is drawn.
    if (s.frame == 91) PlaySoundEffect(kSoundScore);
    DrawFormattedText(FontLarge, 180, 80, "%d", s.score);
  }
  if (KeyHeldFrames(kKeyZ) == 1) {
    s.scene = ModeSelect;
    ResetRound();
  }
}

void RunClear() {
  BlitTexture(kSlotClear, 0, 0, 0, 0, 640, 480);
  if (KeyHeldFrames(kKeyZ) == 1) {
    gameState.scene = ModeSelect;
    ResetRound();
  }
}
