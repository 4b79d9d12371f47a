// SPDX-License-Identifier: MIT
// Gamepads on SDL's virtual game controllers, read the way the window reads
// them each frame (events handed over, then the sample): what the buttons
// and the stick do to the key counts frame by frame, pads plugged in and
// pulled out, and a round played on a pad replayed against the same round
// played on the keyboard.
#include "host/sdl/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "replay_harness.h"

namespace {

using platform::KeyCounts;
using platform::KeySample;

// A pad of SDL's virtual driver with SDL's own layout: its button i is
// SDL_GameControllerButton i, its axis i SDL_GameControllerAxis i.
class VirtualPad {
 public:
  VirtualPad() {
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    if (joystick_ == nullptr) ADD_FAILURE() << "no virtual pad: " << SDL_GetError();
  }
  ~VirtualPad() { Unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
  }
  void StickY(int16_t y) { SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, y); }

  // Pulls the pad out; SDL sends its removal with the next events.
  void Unplug() {
    if (joystick_ == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

// SDL with its dummy video driver and the pads open, as in the window.
class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::string why;
    ASSERT_TRUE(pads_.Open(why)) << why;
    Pump();
    padsAtStart_ = pads_.Count();  // a real pad plugged into this machine
  }
  void TearDown() override {
    pads_.Close();
    SDL_Quit();
  }

  // What the window does before its sample: SDL updates the pads while it
  // pumps its events, and the pads' plug-ins and removals are handed over.
  void Pump() {
    SDL_GameControllerUpdate();
    SDL_Event event;
    while (SDL_PollEvent(&event)) pads_.OnEvent(event);
  }
  // The sample itself: the keyboard's keys, the pads ORed in, the counts.
  KeySample Sample(const KeySample& keyboard = {}) {
    KeySample sample = keyboard;
    pads_.Sample(sample);
    counts_.Update(sample);
    return sample;
  }
  KeySample Frame(const KeySample& keyboard = {}) {
    Pump();
    return Sample(keyboard);
  }
  int32_t Count(int32_t key) const { return counts_.Get(key); }

  host::Gamepads pads_;
  KeyCounts counts_;
  int padsAtStart_ = 0;
};

// ---- One pad, frame by frame -------------------------------------------------

// A change made just before a frame's events are pumped: a pad button, the
// stick's Y axis, or a key of the keyboard.
struct Change {
  enum Kind { kButton, kStick, kKey } kind;
  int64_t frame;
  int32_t input;  // button or scan code; unused for the stick
  int32_t value;  // 1 / 0, or the stick's position
};
Change Press(int64_t frame, SDL_GameControllerButton b) { return {Change::kButton, frame, b, 1}; }
Change Release(int64_t frame, SDL_GameControllerButton b) { return {Change::kButton, frame, b, 0}; }
Change Stick(int64_t frame, int32_t y) { return {Change::kStick, frame, 0, y}; }
Change KeyDown(int64_t frame, int32_t code) { return {Change::kKey, frame, code, 1}; }
Change KeyUp(int64_t frame, int32_t code) { return {Change::kKey, frame, code, 0}; }

// Applies the changes of `frame` to the pad and the keyboard.
void Apply(const std::vector<Change>& changes, int64_t frame, VirtualPad& pad,
           KeySample& keyboard) {
  for (const Change& c : changes) {
    if (c.frame != frame) continue;
    switch (c.kind) {
      case Change::kButton:
        pad.Button(static_cast<SDL_GameControllerButton>(c.input), c.value != 0);
        break;
      case Change::kStick: pad.StickY(static_cast<int16_t>(c.value)); break;
      case Change::kKey: keyboard.down[c.input] = c.value != 0; break;
    }
  }
}

// The counts of a key held from frame `first` through frame `last`, over
// `frames` frames: 1, 2, ... while held, -1 on the frame after, 0 otherwise.
std::vector<int32_t> Held(int first, int last, int frames) {
  std::vector<int32_t> counts(static_cast<size_t>(frames), 0);
  for (int f = first; f <= last && f <= frames; ++f)
    counts[static_cast<size_t>(f - 1)] = f - first + 1;
  if (last < frames) counts[static_cast<size_t>(last)] = -1;
  return counts;
}

struct Expected {
  int32_t key;
  std::vector<int32_t> counts;  // frames 1, 2, ...
};

struct PadCase {
  const char* name;
  std::vector<Change> changes;
  std::vector<Expected> expected;  // every other key of the four stays 0
};

void PrintTo(const PadCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kGameKeys[] = {kKeyZ, kKeyUp, kKeyDown, kKeyEscape};

const PadCase kPadCases[] = {
    {"SouthButtonIsZ",
     {Press(2, SDL_CONTROLLER_BUTTON_A), Release(5, SDL_CONTROLLER_BUTTON_A)},
     {{kKeyZ, {0, 1, 2, 3, -1, 0}}}},
    {"StartIsZ",
     {Press(2, SDL_CONTROLLER_BUTTON_START), Release(5, SDL_CONTROLLER_BUTTON_START)},
     {{kKeyZ, {0, 1, 2, 3, -1, 0}}}},
    {"SouthAndStartOverlappingAreOnePress",
     {Press(2, SDL_CONTROLLER_BUTTON_A), Press(4, SDL_CONTROLLER_BUTTON_START),
      Release(5, SDL_CONTROLLER_BUTTON_A), Release(7, SDL_CONTROLLER_BUTTON_START)},
     {{kKeyZ, {0, 1, 2, 3, 4, 5, -1, 0}}}},
    {"DpadUpAndDown",
     {Press(2, SDL_CONTROLLER_BUTTON_DPAD_UP), Release(4, SDL_CONTROLLER_BUTTON_DPAD_UP),
      Press(3, SDL_CONTROLLER_BUTTON_DPAD_DOWN), Release(6, SDL_CONTROLLER_BUTTON_DPAD_DOWN)},
     {{kKeyUp, {0, 1, 2, -1, 0, 0, 0}}, {kKeyDown, {0, 0, 1, 2, 3, -1, 0}}}},
    {"StickAllTheWayUpAndDown",
     {Stick(2, -32768), Stick(4, 0), Stick(6, 32767), Stick(8, 0)},
     {{kKeyUp, {0, 1, 2, -1, 0, 0, 0, 0}}, {kKeyDown, {0, 0, 0, 0, 0, 1, 2, -1}}}},
    // Pushed beyond half its travel it holds Down; it lets go only within
    // 0.3 of it, so wobbling about either mark counts one press.
    {"StickWobblingDownward",
     {Stick(1, 16384), Stick(2, 16385), Stick(3, 16000), Stick(4, 16500), Stick(5, 12000),
      Stick(6, 9830), Stick(7, 9829), Stick(8, 12000), Stick(9, 16384), Stick(10, 16385)},
     {{kKeyDown, {0, 1, 2, 3, 4, 5, -1, 0, 0, 1}}}},
    {"StickWobblingUpward",
     {Stick(1, -16384), Stick(2, -16385), Stick(3, -9830), Stick(4, -16000), Stick(5, -9829),
      Stick(6, -16000), Stick(7, -20000)},
     {{kKeyUp, {0, 1, 2, 3, -1, 0, 1}}}},
    {"RestingStickDriftNeverCounts",
     {Stick(1, 3000), Stick(2, -4000), Stick(3, 9000), Stick(4, -12000), Stick(5, 16000),
      Stick(6, -16384), Stick(7, 0)},
     {}},
    // From one end to the other within one frame: let go and pushed again.
    {"StickFlickedFromUpToDown",
     {Stick(2, -32768), Stick(3, 32767), Stick(5, 0)},
     {{kKeyUp, {0, 1, -1, 0, 0}}, {kKeyDown, {0, 0, 1, 2, -1}}}},
    {"BackHeldUnderASecondNeverQuits",
     {Press(1, SDL_CONTROLLER_BUTTON_BACK), Release(60, SDL_CONTROLLER_BUTTON_BACK)},
     {{kKeyEscape, std::vector<int32_t>(70, 0)}}},
    {"BackHeldASecondHoldsEscape",
     {Press(1, SDL_CONTROLLER_BUTTON_BACK), Release(63, SDL_CONTROLLER_BUTTON_BACK)},
     {{kKeyEscape, Held(60, 62, 70)}}},
    // Let go for one frame, Back needs a whole second again.
    {"BackLetGoStartsTheSecondAgain",
     {Press(1, SDL_CONTROLLER_BUTTON_BACK), Release(50, SDL_CONTROLLER_BUTTON_BACK),
      Press(51, SDL_CONTROLLER_BUTTON_BACK)},
     {{kKeyEscape, Held(110, 120, 120)}}},
    // The key and its pad input held together are one press, whichever
    // came first.
    {"KeyThenPadButton",
     {KeyDown(1, kKeyZ), Press(3, SDL_CONTROLLER_BUTTON_A), KeyUp(6, kKeyZ),
      Release(9, SDL_CONTROLLER_BUTTON_A)},
     {{kKeyZ, Held(1, 8, 10)}}},
    {"PadStickThenKey",
     {Stick(1, -30000), KeyDown(3, kKeyUp), Stick(5, 0), KeyUp(8, kKeyUp)},
     {{kKeyUp, Held(1, 7, 9)}}},
};

class PadCases : public GamepadTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(PadCases, CountFrameByFrame) {
  const PadCase& c = GetParam();
  VirtualPad pad;
  Pump();
  ASSERT_EQ(pads_.Count(), padsAtStart_ + 1);
  size_t frames = 0;
  for (const Expected& e : c.expected) frames = std::max(frames, e.counts.size());
  for (const Change& change : c.changes) {
    frames = std::max(frames, static_cast<size_t>(change.frame));
  }
  KeySample keyboard;
  for (size_t f = 1; f <= frames; ++f) {
    Apply(c.changes, static_cast<int64_t>(f), pad, keyboard);
    Frame(keyboard);
    for (int32_t key : kGameKeys) {
      int32_t want = 0;
      for (const Expected& e : c.expected) {
        if (e.key == key && f <= e.counts.size()) want = e.counts[f - 1];
      }
      EXPECT_EQ(Count(key), want) << "frame " << f << ", key 0x" << std::hex << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Gamepad, PadCases, ::testing::ValuesIn(kPadCases),
                         [](const ::testing::TestParamInfo<PadCase>& test) {
                           return std::string(test.param.name);
                         });

// ---- Plugged in and pulled out -----------------------------------------------

TEST_F(GamepadTest, PadPluggedInWhileRunningPlaysAndPulledOutMidPressIsLetGo) {
  Frame();
  auto pad = std::make_unique<VirtualPad>();
  Frame();
  ASSERT_EQ(pads_.Count(), padsAtStart_ + 1);
  pad->Button(SDL_CONTROLLER_BUTTON_A, true);
  pad->StickY(-32768);
  Frame();
  EXPECT_EQ(Count(kKeyZ), 1);
  EXPECT_EQ(Count(kKeyUp), 1);
  Frame();
  pad->Unplug();
  Frame();
  EXPECT_EQ(pads_.Count(), padsAtStart_);
  EXPECT_EQ(Count(kKeyZ), -1);
  EXPECT_EQ(Count(kKeyUp), -1);
  Frame();
  EXPECT_EQ(Count(kKeyZ), 0);

  // Plugged in again, it plays again.
  pad = std::make_unique<VirtualPad>();
  Frame();
  pad->Button(SDL_CONTROLLER_BUTTON_START, true);
  Frame();
  EXPECT_EQ(Count(kKeyZ), 1);
}

TEST_F(GamepadTest, PadPulledOutBeforeItsRemovalIsHandedOverIsLetGo) {
  VirtualPad pad;
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  Frame();
  EXPECT_EQ(Count(kKeyDown), 1);
  Pump();
  pad.Unplug();  // between the window's events and its sample
  Sample();
  EXPECT_EQ(Count(kKeyDown), -1);
}

TEST_F(GamepadTest, BackHeldOnAPadPulledOutCountsAfreshOnTheNextPad) {
  auto pad = std::make_unique<VirtualPad>();
  pad->Button(SDL_CONTROLLER_BUTTON_BACK, true);
  for (int f = 0; f < 40; ++f) Frame();
  pad = std::make_unique<VirtualPad>();  // the old one pulled out, another plugged in
  pad->Button(SDL_CONTROLLER_BUTTON_BACK, true);
  for (int f = 0; f < 59; ++f) {
    Frame();
    ASSERT_EQ(Count(kKeyEscape), 0) << "frame " << f + 1 << " on the new pad";
  }
  Frame();
  EXPECT_EQ(Count(kKeyEscape), 1);
}

TEST_F(GamepadTest, TwoPadsHoldOneKeyUntilBothLetGo) {
  VirtualPad first, second;
  first.Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();
  second.Button(SDL_CONTROLLER_BUTTON_START, true);
  Frame();
  first.Unplug();
  Frame();
  EXPECT_EQ(Count(kKeyZ), 3);
  second.Button(SDL_CONTROLLER_BUTTON_START, false);
  Frame();
  EXPECT_EQ(Count(kKeyZ), -1);
}

// While the window has no focus it samples nothing: Back's second is counted
// in frames that run, and a press made and let go meanwhile is never seen.
TEST_F(GamepadTest, BackCountsOnlyTheFramesThatRun) {
  VirtualPad pad;
  pad.Button(SDL_CONTROLLER_BUTTON_BACK, true);
  for (int f = 0; f < 30; ++f) Frame();
  for (int pass = 0; pass < 100; ++pass) {
    pad.Button(SDL_CONTROLLER_BUTTON_A, pass == 10);
    Pump();  // events only, as the paused window does
  }
  for (int f = 0; f < 29; ++f) {
    Frame();
    ASSERT_EQ(Count(kKeyEscape), 0);
    ASSERT_EQ(Count(kKeyZ), 0);
  }
  Frame();
  EXPECT_EQ(Count(kKeyEscape), 1);
}

// ---- A round played on a pad, replayed -----------------------------------------

// The key script of a run of samples: a line for every key that changed.
std::string ScriptOf(const std::vector<KeySample>& samples) {
  std::string script;
  KeySample before;
  for (size_t i = 0; i < samples.size(); ++i) {
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (samples[i].down[code] == before.down[code]) continue;
      script += std::to_string(i + 1) + " " + std::to_string(code) +
                (samples[i].down[code] ? " down\n" : " up\n");
    }
    before = samples[i];
  }
  return script;
}

TEST_F(GamepadTest, RoundPlayedOnAPadReplaysAsTheSameRoundOnTheKeyboard) {
  constexpr SDL_GameControllerButton kSouth = SDL_CONTROLLER_BUTTON_A;
  constexpr SDL_GameControllerButton kStart = SDL_CONTROLLER_BUTTON_START;
  constexpr SDL_GameControllerButton kBack = SDL_CONTROLLER_BUTTON_BACK;
  constexpr SDL_GameControllerButton kDpadDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
  // Through the opening with the south button, to the menu's second row
  // (the stick down, the D-pad down, the stick up), Start, two bites on the
  // quick tempo's first servings, and Back held until it quits.
  const std::vector<Change> pad = {
      Press(29, kSouth),    Release(32, kSouth),   Press(89, kSouth),       Release(92, kSouth),
      Stick(120, 12000),    Stick(121, 20000),     Stick(122, 32767),       Stick(123, 14000),
      Stick(124, 5000),     Press(126, kDpadDown), Release(127, kDpadDown), Stick(128, -20000),
      Stick(130, 0),        Press(132, kStart),    Release(135, kStart),    Press(224, kSouth),
      Release(228, kSouth), Press(284, kSouth),    Release(286, kSouth),    Press(300, kBack),
  };
  constexpr int64_t kQuitFrame = 359;  // Back's 60th frame
  gametest::Keys keys;
  keys.Press("z", 29, 3).Press("z", 89, 3);
  keys.Press("down", 121, 3).Press("down", 126, 1).Press("up", 128, 2);
  keys.Press("z", 132, 3).Press("z", 224, 4).Press("z", 284, 2);
  keys.Down("escape", kQuitFrame);

  VirtualPad virtualPad;
  KeySample keyboard;
  std::vector<KeySample> samples;
  for (int64_t f = 1; f <= kQuitFrame + 5; ++f) {
    Apply(pad, f, virtualPad, keyboard);
    samples.push_back(Frame());
  }

  gametest::Fixture fixture("Gamepad.RoundReplay");
  gametest::ReplayOptions options;
  options.seed = 6;  // good items only
  options.frames = 1000;
  options.keys = ScriptOf(samples);
  const gametest::ReplayRun onPad = gametest::Replay(fixture, options, "pad");
  options.keys = keys.Text();
  const gametest::ReplayRun onKeys = gametest::Replay(fixture, options, "keyboard");
  ASSERT_EQ(onPad.status, 0) << onPad.stderrText;
  ASSERT_EQ(onKeys.status, 0) << onKeys.stderrText;

  // The round was played: the second row's mode, both bites eaten, and the
  // run ended by Back on its 60th frame.
  const gametest::Trace& t = onKeys.trace;
  ASSERT_EQ(t.Steps(), kQuitFrame);
  EXPECT_EQ(t.At(kQuitFrame, "result"), -1);
  EXPECT_EQ(t.At(kQuitFrame - 1, "result"), 0);
  EXPECT_EQ(t.At(140, "scene"), 3);
  EXPECT_EQ(t.At(kQuitFrame, "score"), 2);

  ASSERT_EQ(onPad.trace.header, t.header);
  ASSERT_EQ(onPad.trace.Steps(), t.Steps());
  for (int64_t step = 1; step <= t.Steps(); ++step) {
    const size_t row = static_cast<size_t>(step - 1);
    ASSERT_EQ(onPad.trace.rows[row], t.rows[row]) << "first differing step " << step;
  }
}

}  // namespace
