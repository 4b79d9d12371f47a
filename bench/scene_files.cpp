// SPDX-License-Identifier: MIT
// The benchmark's images from the built pictures (scene.h's LoadArt), read
// with the desktop's image loader.
#include <string>

#include "bench/scene.h"
#include "platform/image_file.h"
#include "unibite/pictures.h"

namespace bench {

namespace {

// The game's picture each image stands for, nullptr for the glyph stand-ins,
// which are always made here.
const PictureInfo* Picture(int32_t id) {
  switch (id) {
    case kCharacter: return PictureInSlot(kSlotPoseFirst);
    case kSparkle: return PictureInSlot(kSlotSparkle);
    case kItem: return PictureInSlot(kSlotGoodUrchin1);
    case kCloche: return PictureInSlot(kSlotCloche);
    case kMenu: return PictureInSlot(kSlotMenu);
    case kChart: return PictureInSlot(kSlotChart);
    case kUni: return PictureInSlot(kSlotGoodUrchin1);
    case kGuni: return PictureInSlot(kSlotGoodUrchin2);
    case kGikura: return PictureInSlot(kSlotSalmonRoe);
    case kGnegi: return PictureInSlot(kSlotGreenOnion);
  }
  return nullptr;
}

}  // namespace

Art LoadArt(const std::string& dir) {
  Art art;
  art.images.resize(kArtCount);
  std::string loaded, made;
  for (int32_t id = 0; id < kArtCount; ++id) {
    const PictureInfo* picture = Picture(id);
    const std::string file = picture != nullptr ? std::string(picture->name) + ".png" : "";
    std::string why;
    if (picture != nullptr && platform::LoadImageFile((dir + "/" + file).c_str(),
                                                      art.images[static_cast<size_t>(id)], why)) {
      ++art.loaded;
      loaded += std::string(loaded.empty() ? "" : " ") + file;
    } else {
      art.images[static_cast<size_t>(id)] = MadeArt(id);
      if (picture != nullptr) made += std::string(made.empty() ? "" : " ") + file;
    }
  }
  art.summary = "art from " + dir + ": " + (loaded.empty() ? "none" : loaded) +
                "; made here: " + (made.empty() ? "none" : made) +
                " (text always as glyph-shaped alpha blits)";
  return art;
}

}  // namespace bench
