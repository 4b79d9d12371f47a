// SPDX-License-Identifier: MIT
// StepFrame: one frame of the game, whatever the scene.
#include "game/game.h"
#include "game/scenes.h"
#include "platform/ops.h"

int32_t StepFrame() {
  ClearFrame(0xFF000000);
  // A routine that changes `scene` still draws its whole frame; the new
  // scene's routine first runs on the next call.
  switch (gameState.scene) {
    case Opening: RunOpening(); break;
    case ModeSelect: RunModeSelect(); break;
    case PlayMode1:
    case PlayMode2:
    case PlayMode3: RunPlay(PlayModeOf(gameState.scene)); break;
    case GameOver: RunGameOver(); break;
    case Clear: RunClear(); break;
    default: break;
  }
  if (KeyHeldFrames(kKeyEscape) != 0) return -1;
  if (gameState.quitRequested == 1) return -1;
  return 0;
}
