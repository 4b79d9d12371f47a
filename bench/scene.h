// SPDX-License-Identifier: MIT
// The frames the benchmark composes, as lists of drawing operations, and the
// images they draw: the game's own art when it is built, otherwise images
// made here with the same kind of alpha (opaque bodies, transparent
// surroundings, anti-aliased edges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace bench {

// The images a frame may draw, by index into Art::images.
enum ArtId : int32_t {
  kCharacter,  // a pose, 640 x 480 with alpha
  kSparkle,    // the sparkle sheet, 512 x 512 cells side by side
  kItem,       // the served item, 128 x 128
  kCloche,     // 512 x 512
  kMenu,       // the mode menu picture
  kChart,      // the first opening picture
  kUni,        // the four items over the opening picture
  kGuni,
  kGikura,
  kGnegi,
  kDigit1,  // glyph stand-ins for the score and the counter word
  kDigit2,
  kCounter,
  kArtCount
};

struct Art {
  std::vector<canvas::Image> images;  // indexed by ArtId
  int32_t loaded = 0;                 // how many came from files
  std::string summary;                // which did, for the report
};

// Loads each image from `dir` (the built r/ folder) where the file is
// there, and makes the others (scene_files.cpp, the desktop's only).
Art LoadArt(const std::string& dir);

// The image made here in place of image `id` (an ArtId).
canvas::Image MadeArt(int32_t id);

// One drawing operation of a frame.
struct Op {
  enum Kind { kClear, kFill, kBlit } kind;
  int32_t image;  // ArtId, blits only
  int32_t x, y, sx, sy, w, h;
  double scale;
  uint32_t argb;  // clears and fills
};

struct Recipe {
  std::string name;
  std::vector<Op> ops;
  // The first `kept` operations make a frame that the game keeps from
  // beneath the rest (a fade's overlay, laid on it frame after frame). The
  // ways that keep frames compose those once, before any timing, and then
  // only the rest; the others compose every operation every time.
  size_t kept = 0;
};

// The heaviest play frame, the game-over fade over a play frame, a menu
// frame and an opening frame.
std::vector<Recipe> Recipes();

}  // namespace bench
