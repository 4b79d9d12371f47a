// ConfigureHost and InitializeGame: caption, icon, the image table, fonts,
// the random seed and the start values.
#include <cstdlib>
#include <ctime>

#include "game/assets.h"
#include "game/game.h"
#include "game/state.h"
#include "platform/ops.h"

namespace {

struct ImageFile {
  int32_t slot;
  const char* path;
};

// In load order.
constexpr ImageFile kImages[] = {
    {kSlotCloche, "r/cloche.png"},
    {0, "r/uniko_1n.png"},
    {1, "r/uniko_2p.png"},
    {2, "r/uniko_3a.png"},
    {3, "r/uniko_4r.png"},
    {4, "r/uniko_5g.png"},
    {5, "r/uniko_6x.png"},
    {6, "r/uniko_7o.png"},
    {kSlotBomb, "r/bomb.png"},
    {kSlotSparkle, "r/effect_kira.png"},
    {kSlotSad, "r/effect_sad.png"},
    {kSlotSalmonRoe, "r/gikura.png"},
    {kSlotGoodUrchin2, "r/guni.png"},
    {kSlotGoodUrchin1, "r/uni.png"},
    {kSlotGreenOnion, "r/gnegi.png"},
    {kSlotRules, "r/rule_explain.png"},
    {kSlotChart, "r/uni_chart.png"},
    {kSlotTitle, "r/title.png"},
    {kSlotMenu, "r/mode.png"},
    {kSlotGameOver, "r/game_over.png"},
    {kSlotGameOverNext, "r/game_over_next.png"},
    {kSlotClear, "r/clear.png"},
};

}  // namespace

void ConfigureHost() {
  SetWindowTitle(UNIBITE_SJIS_CAPTION);
  SetWindowIconResource("GAME_ICON");
}

void InitializeGame() {
  for (const ImageFile& image : kImages) LoadTextureFile(image.slot, image.path, 0, 0);
  InstallFontFile("azuki.ttf");
  MakeFont(FontLarge, UNIBITE_SJIS_FACE, 80, kTextColour, 50, 0);
  MakeFont(FontSmall, UNIBITE_SJIS_FACE, 50, kTextColour, 50, 0);
  std::srand(static_cast<unsigned>(static_cast<uint32_t>(std::time(nullptr))));
  SetStartValues();
}
