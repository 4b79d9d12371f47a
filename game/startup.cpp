// SPDX-License-Identifier: MIT
// ConfigureHost and InitializeGame: caption, icon, the pictures, fonts,
// the random seed and the start values.
#include <cstdlib>
#include <ctime>

#include "game/assets.h"
#include "game/game.h"
#include "game/state.h"
#include "platform/ops.h"

void ConfigureHost() {
  SetWindowTitle(UNIBITE_SJIS_CAPTION);
  SetWindowIconResource("GAME_ICON");
}

void InitializeGame() {
  for (const PictureInfo& picture : kPictures) LoadTextureFile(picture.slot, picture.path, 0, 0);
  InstallFontFile("azuki.ttf");
  MakeFont(FontLarge, UNIBITE_SJIS_FACE, 80, kTextColour, 50, 0);
  MakeFont(FontSmall, UNIBITE_SJIS_FACE, 50, kTextColour, 50, 0);
  std::srand(static_cast<unsigned>(static_cast<uint32_t>(std::time(nullptr))));
  SetStartValues();
}
