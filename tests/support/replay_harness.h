// SPDX-License-Identifier: MIT
// Test harness for the game's replays: a working directory of flat-colour
// fixture images, a run of the real unibite-replay executable in it, the
// state trace and the sound trace it writes, and exact pixel comparison of its PNG shots against
// pictures composed from flat rectangles.
//
// Every fixture image is one flat colour of its own (the sparkle sheet: one
// colour per 512-pixel cell), so a pixel of a shot names what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/state.h"
#include "platform/canvas.h"
#include "unibite/pictures.h"

namespace gametest {

// The running test's name, suite and case, with '/' (from parameters) made
// '_', for naming its work folder.
inline std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Checks `field` after `step`, naming both on failure.
#define EXPECT_FIELD(trace, step, field, value) \
  EXPECT_EQ((trace).At((step), (field)), (value)) << "step " << (step) << ", field " << (field)

// ---- The fixture images ----------------------------------------------------

// Colour of each character pose image (slots 0..6).
uint32_t PoseColour(int pose);
// Colour of cell `cell` (0..7) of the sparkle sheet, which is as wide as the
// game's: 8 cells.
uint32_t SparkleCellColour(int cell);
constexpr int32_t kSparkleSheetWidth = PictureInSlot(kSlotSparkle)->width;
// Colour of the image in a texture slot (items, pictures, the cloche); the
// cloche and the game-over prompt are half transparent so that what lies
// under them still shows.
uint32_t SlotColour(int32_t slot);

// A working directory with r/ holding every picture of kPictures, at its
// size, under its path. Files listed in `missing` are left out; files listed
// in `corrupt` hold bytes that are no PNG. No font file is written, so text
// uses the platform's fallback face.
class Fixture {
 public:
  explicit Fixture(const std::string& name, const std::set<std::string>& missing = {},
                   const std::set<std::string>& corrupt = {});
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }

 private:
  std::string dir_;
};

// ---- Key scripts -----------------------------------------------------------

// A key script in the replay tool's syntax, built up in frame terms.
class Keys {
 public:
  // `key` pressed on frame `frame` and released `hold` frames later.
  Keys& Press(const std::string& key, int64_t frame, int64_t hold = 1);
  Keys& Down(const std::string& key, int64_t frame);
  Keys& Up(const std::string& key, int64_t frame);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Frame on which the opening is left as quickly as possible and the menu is
// first drawn (Z heeded on frames 29 and 89).
constexpr int64_t kMenuFirstFrame = 120;
// Adds the quickest presses through the opening.
Keys& QuickOpening(Keys& keys);
// The quickest way from program start into a play scene (mode 0, 1 or 2 is
// the menu row): returns the frame on which the round's first play frame
// runs, that is the step whose `frame` is 0 on entry.
int64_t QuickStartRound(Keys& keys, int mode);

// ---- A run of the replay tool ----------------------------------------------

// The state trace: header and one row per frame.
struct Trace {
  std::vector<std::string> header;
  std::vector<std::vector<int64_t>> rows;  // rows[i] is step i + 1

  int64_t Steps() const { return static_cast<int64_t>(rows.size()); }
  int Column(const std::string& field) const;  // -1 when absent
  // Value of `field` after step `step` returned; records a test failure
  // (naming the step and field) and returns a sentinel when absent.
  int64_t At(int64_t step, const std::string& field) const;
};

// One line of the sound trace: an effect that frame `step` started.
struct Sound {
  int64_t step;
  std::string effect;
  bool operator==(const Sound& other) const { return step == other.step && effect == other.effect; }
};
inline std::ostream& operator<<(std::ostream& out, const Sound& sound) {
  return out << sound.step << " " << sound.effect;
}

struct ReplayRun {
  int status = -1;
  std::string stderrText;
  Trace trace;
  std::vector<Sound> sounds;  // in the order the game asked for them
  std::string dir;
  std::map<int64_t, std::string> shots;  // step -> PNG path

  // The shot of `step` decoded; records a failure when it cannot be read.
  canvas::Image Shot(int64_t step) const;
  // The sounds of steps `from` to `to`, both included.
  std::vector<Sound> SoundsIn(int64_t from, int64_t to) const;
};

struct ReplayOptions {
  std::string keys;  // script text; empty: no --keys
  int64_t frames = 600;
  int64_t seed = -1;  // < 0: no --seed
  std::vector<int64_t> shots;
  std::vector<std::string> extraArgs;
};

// Runs unibite-replay in the fixture's directory (with --state and --sounds
// always on) and parses what it wrote. `tag` keeps the files of several runs in one
// fixture apart.
ReplayRun Replay(const Fixture& fixture, const ReplayOptions& options,
                 const std::string& tag = "run");

// The first step at or after `from` at which `field` equals `value`, or -1.
int64_t FirstStep(const Trace& trace, const std::string& field, int64_t value, int64_t from = 1);

// ---- Expected pictures -----------------------------------------------------

// A frame composed from flat rectangles by the mixing rule, with regions
// that the comparison skips (where text may be drawn).
class Picture {
 public:
  explicit Picture(uint32_t argb = 0xFF000000);
  // Mixes argb over the rectangle, clipped to the frame.
  Picture& Rect(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t argb);
  Picture& Full(uint32_t argb) { return Rect(0, 0, 640, 480, argb); }
  Picture& Ignore(int64_t x, int64_t y, int64_t w, int64_t h);
  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y * 640 + x)]; }
  bool Ignored(int x, int y) const { return ignore_[static_cast<size_t>(y * 640 + x)]; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

 private:
  std::vector<uint32_t> pixels_;
  std::vector<bool> ignore_;
};

// One channel of the mixing rule: src * a + dst * (1 - a), rounded.
uint32_t Mix(uint32_t src, uint32_t dst);

// Compares a shot with the expected picture in all four channels. On a
// difference it writes <dir>/<name>.actual.png and .expected.png and returns
// a message naming the first differing pixel; empty when they agree.
std::string ComparePicture(const canvas::Image& actual, const Picture& expected,
                           const std::string& dir, const std::string& name);

// True when some pixel of the shot inside the rectangle differs from the
// expected picture (which holds the background without the text).
bool HasInk(const canvas::Image& shot, const Picture& background, int x, int y, int w, int h);

// The play frame the fixtures give for one state of the round: white, the
// pose, the sparkle cell (-1: none), the item at its place, the cloche (512
// pixels at 0.7, 50 pixels above its reference point). The boxes of the
// score and the counter word are skipped.
Picture PlayPicture(int pose, int sparkleCell, int64_t itemKind, int64_t itemX, int64_t itemY,
                    int64_t coverX, int64_t coverY);
// The box of the score and counter word on the play screen (three digits
// push the counter word right), and of the score on the game-over screen.
constexpr int kPlayTextBox[4] = {0, 0, 200, 100};
constexpr int kGameOverScoreBox[4] = {170, 70, 200, 100};

}  // namespace gametest
