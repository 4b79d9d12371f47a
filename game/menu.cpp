// SPDX-License-Identifier: MIT
// The mode menu: four rows of 120 pixels (three modes and quit), a
// translucent white band on the marked row.
#include "game/assets.h"
#include "game/scenes.h"
#include "platform/ops.h"
#include "unibite/sounds.h"

void RunModeSelect() {
  GameState& s = gameState;
  // Z acts on the row marked before this frame's Up and Down.
  if (KeyHeldFrames(kKeyZ) == 1) {
    switch (s.menuCursor) {
      case 0: s.scene = PlayMode1; break;
      case 1: s.scene = PlayMode2; break;
      case 2: s.scene = PlayMode3; break;
      case 3: s.quitRequested = 1; break;
      default: break;
    }
    PlaySoundEffect(kSoundChoose);
  }
  const int32_t marked = s.menuCursor;
  if (KeyHeldFrames(kKeyUp) == 1 && s.menuCursor > 0) s.menuCursor -= 1;
  if (KeyHeldFrames(kKeyDown) == 1 && s.menuCursor < 3) s.menuCursor += 1;
  // One tick when the band lands on another row; Up and Down together that
  // leave it where it was move nothing the player sees.
  if (s.menuCursor != marked) PlaySoundEffect(kSoundMove);

  BlitTexture(kSlotMenu, 0, 0, 0, 0, 640, 480);
  FillRect(0, s.menuCursor * 120, kFrameWidth, 120, 0x88FFFFFF);
}
