// SPDX-License-Identifier: MIT
// Replays of the screens around the rounds: the opening's two pictures, the
// mode menu and its sounds, the score's sound on the game-over screen,
// quitting, Escape, missing or corrupt images, and the state and sound
// traces themselves.
#include <gtest/gtest.h>

#include <filesystem>

#include "replay_harness.h"

namespace gametest {
namespace {

std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> r;
  for (int64_t i = from; i <= to; ++i) r.push_back(i);
  return r;
}

// The opening frame the fixtures give: the picture, the white veil, and on
// the chart the four items over the veil.
Picture OpeningPicture(int32_t slot, int alpha, uint32_t pictureColour) {
  Picture p(0xFF000000);
  p.Full(pictureColour);
  p.Full(uint32_t(alpha) << 24 | 0xFFFFFF);
  if (slot == 100) {
    p.Rect(80, 120, 128, 128, SlotColour(12)).Rect(80, 270, 128, 128, SlotColour(11));
    p.Rect(380, 120, 128, 128, SlotColour(10)).Rect(380, 270, 128, 128, SlotColour(13));
  }
  return p;
}

Picture MenuPicture(int64_t cursor, uint32_t menuColour = SlotColour(23)) {
  Picture p(0xFF000000);
  p.Full(menuColour).Rect(0, cursor * 120, 640, 120, 0x88FFFFFF);
  return p;
}

// The opening with the quickest presses (Z heeded on frames 29 and 89):
// veil alpha, picture and counter on every frame, straight from the
// opening's timeline, and the menu first drawn on frame 120.
struct OpeningRow {
  int64_t from, to;
  int32_t slot;
  int alpha0, alphaStep;  // alpha on `from`, change per frame
  int fade0, fadeStep;    // openingFade after the step on `from`, change per frame
};
constexpr OpeningRow kQuickOpening[] = {
    {1, 1, 100, 239, 0, 2, 0},                                  // 1 -> 2
    {2, 15, 100, 223, -16, 3, 1},                               // n -> n + 1, alpha 255 - 16n
    {16, 28, 100, 0, 0, 17, 1},    {29, 29, 100, 0, 0, 30, 0},  // Z heeded: k = 29
    {30, 44, 100, 0, 0, 29, -1},    // k+1..k+15: 30 -> 29 down to 16 -> 15
    {45, 58, 100, 15, 16, 14, -1},  // k+16..k+29
    {59, 59, 101, 239, 0, 0, 0},    // k+30: the rules, under 239
    {60, 60, 101, 255, 0, 1, 0},    // k+31: the only plain white frame
    {61, 75, 101, 239, -16, 2, 1},  // k+32..k+46
    {76, 88, 101, 0, 0, 17, 1},     // k+47..k+59
    {89, 89, 101, 0, 0, 30, 0},     // k+60: Z heeded, k2 = 89
    {90, 104, 101, 0, 0, 29, -1},  {105, 118, 101, 15, 16, 14, -1},
    {119, 119, 101, 239, 0, 0, 0},  // k2+30: scene becomes ModeSelect
};

TEST(Opening, QuickestPressesReachTheMenuOnFrame120) {
  Fixture fixture(TestName());
  Keys keys;
  QuickOpening(keys);
  ReplayOptions o;
  o.keys = keys.Text();
  o.frames = 121;
  o.shots = Range(1, 121);
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;
  ASSERT_EQ(t.Steps(), 121);
  for (const OpeningRow& row : kQuickOpening) {
    for (int64_t f = row.from; f <= row.to; ++f) {
      SCOPED_TRACE("opening frame " + std::to_string(f));
      const int alpha = row.alpha0 + row.alphaStep * static_cast<int>(f - row.from);
      EXPECT_FIELD(t, f, "openingFade", row.fade0 + row.fadeStep * (f - row.from));
      EXPECT_FIELD(t, f, "openingImage", row.slot);
      EXPECT_FIELD(t, f, "scene", f < 119 ? Opening : ModeSelect);
      const Picture expected = OpeningPicture(row.slot, alpha, SlotColour(row.slot));
      EXPECT_EQ(ComparePicture(run.Shot(f), expected, run.dir, "frame-" + std::to_string(f)), "");
    }
  }
  for (int64_t f : {28, 30, 58, 59, 88, 90, 118, 119}) {
    EXPECT_FIELD(t, f, "openingLeaving", (f >= 29 && f <= 58) || (f >= 89 && f <= 118) ? 1 : 0);
  }
  EXPECT_EQ(ComparePicture(run.Shot(120), MenuPicture(0), run.dir, "menu-120"), "");
  EXPECT_EQ(ComparePicture(run.Shot(121), MenuPicture(0), run.dir, "menu-121"), "");
  EXPECT_EQ(run.sounds, std::vector<Sound>{}) << "the opening is silent";
}

TEST(Opening, AHeldZIsNotHeededAndDoesNotCarryIntoTheMenu) {
  Fixture fixture(TestName());
  Keys keys;
  keys.Press("z", 20, 20);   // held through frame 29: not a new press there
  keys.Press("z", 50);       // heeded: the rules are first drawn on frame 80
  keys.Press("z", 60);       // during the fade-out: no effect
  keys.Press("z", 100, 15);  // held through frame 110 (k + 60): not heeded
  keys.Press("z", 120);      // heeded: the menu follows on frame 151
  keys.Press("z", 140, 30);  // held from the fade-out through the menu's first frames
  keys.Press("z", 180);      // a fresh press chooses row 0
  ReplayOptions o;
  o.keys = keys.Text();
  o.frames = 182;
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;
  EXPECT_EQ(FirstStep(t, "openingLeaving", 1), 50);
  EXPECT_EQ(FirstStep(t, "openingImage", 101), 80);
  EXPECT_EQ(FirstStep(t, "openingLeaving", 1, 80), 120);
  EXPECT_EQ(FirstStep(t, "scene", ModeSelect), 150);
  EXPECT_EQ(FirstStep(t, "scene", PlayMode1), 180);
  for (int64_t f : {29, 39, 49}) EXPECT_FIELD(t, f, "openingFade", 30);
  for (int64_t f : {110, 114, 119}) EXPECT_FIELD(t, f, "openingLeaving", 0);
}

// The menu, one press after another, each frame drawn with the marker where
// that frame's Up and Down left it.
struct MenuStep {
  int64_t frame;
  std::vector<std::string> keys;
  int64_t hold;
  int64_t cursor;  // after the frame
  int64_t scene;   // after the frame
};

TEST(Menu, UpDownTogetherNoWrapHeldKeysAndZWithAMove) {
  Fixture fixture(TestName());
  const std::vector<MenuStep> steps = {
      {120, {"up"}, 1, 0, ModeSelect},          // no wrap at the top
      {122, {"up", "down"}, 1, 1, ModeSelect},  // Up first, then Down: row 0 -> 1
      {124, {"up", "down"}, 1, 1, ModeSelect},  // from row 1 it stays
      {126, {"down"}, 5, 2, ModeSelect},        // held: one row only
      {132, {"down"}, 1, 3, ModeSelect},
      {134, {"down"}, 1, 3, ModeSelect},  // no wrap at the bottom
      {136, {"up"}, 1, 2, ModeSelect},
      {138, {"z", "up"}, 1, 1, PlayMode3},  // Z acts on the row marked before
  };
  Keys keys;
  QuickOpening(keys);
  for (const MenuStep& s : steps) {
    for (const std::string& k : s.keys) keys.Press(k, s.frame, s.hold);
  }
  ReplayOptions o;
  o.keys = keys.Text();
  o.frames = 140;
  o.shots = Range(120, 138);
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;
  for (size_t i = 0; i < steps.size(); ++i) {
    const MenuStep& s = steps[i];
    const int64_t end = i + 1 < steps.size() ? steps[i + 1].frame : s.frame + 1;
    for (int64_t f = s.frame; f < end; ++f) {
      SCOPED_TRACE("menu frame " + std::to_string(f));
      EXPECT_FIELD(t, f, "menuCursor", s.cursor);
      EXPECT_FIELD(t, f, "scene", f == s.frame ? s.scene : int64_t{ModeSelect});
      EXPECT_EQ(
          ComparePicture(run.Shot(f), MenuPicture(s.cursor), run.dir, "frame-" + std::to_string(f)),
          "");
    }
  }
  EXPECT_FIELD(t, 139, "scene", PlayMode3);
  EXPECT_FIELD(t, 139, "frame", 1);
  // A tick for each frame that leaves the band on another row (Up and Down
  // together from row 1 leave it where it was), a chime for the choice.
  EXPECT_EQ(run.sounds, (std::vector<Sound>{{122, "move"},
                                            {126, "move"},
                                            {132, "move"},
                                            {136, "move"},
                                            {138, "choose"},
                                            {138, "move"}}));
}

TEST(Menu, TheLastRowEndsTheProgramOnThatFrame) {
  Fixture fixture(TestName());
  Keys keys;
  QuickOpening(keys);
  keys.Press("down", 120).Press("down", 122).Press("down", 124).Press("z", 126);
  ReplayOptions o;
  o.keys = keys.Text();
  o.frames = 200;
  o.shots = {126};
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const Trace& t = run.trace;
  ASSERT_EQ(t.Steps(), 126) << "the run goes on after the quit row was chosen";
  EXPECT_FIELD(t, 125, "result", 0);
  EXPECT_FIELD(t, 126, "result", -1);
  EXPECT_FIELD(t, 126, "quitRequested", 1);
  EXPECT_FIELD(t, 126, "scene", ModeSelect);
  // The frame is composed in full, though never presented.
  EXPECT_EQ(ComparePicture(run.Shot(126), MenuPicture(3), run.dir, "quit"), "");
  EXPECT_EQ(run.sounds,
            (std::vector<Sound>{{120, "move"}, {122, "move"}, {124, "move"}, {126, "choose"}}));
}

// The score's bell rings on the frame the game-over screen first draws the
// score (its 90th), also when Z leaves on that frame, and not at all when Z
// leaves before. The round is lost on its first item (seed 1), quickly.
TEST(GameOverScreen, TheScoreSoundsAsItAppears) {
  Fixture fixture(TestName());
  for (int64_t leaveOn : {89, 90}) {
    Keys keys;
    const int64_t round = QuickStartRound(keys, 1);
    const int64_t press = round + 91, screen = press + 36 + 60;
    keys.Press("z", press).Press("z", screen - 1 + leaveOn);
    ReplayOptions o;
    o.keys = keys.Text();
    o.seed = 1;
    o.frames = screen + 200;
    ReplayRun run = Replay(fixture, o, "leave-" + std::to_string(leaveOn));
    ASSERT_EQ(run.status, 0) << run.stderrText;
    EXPECT_FIELD(run.trace, screen, "scene", GameOver);
    EXPECT_FIELD(run.trace, screen - 1 + leaveOn, "scene", ModeSelect);
    std::vector<Sound> expected = {
        {kMenuFirstFrame, "move"}, {round - 1, "choose"}, {press, "bite"}, {press + 36, "wrong"}};
    if (leaveOn == 90) expected.push_back({screen - 1 + 90, "score"});
    EXPECT_EQ(run.sounds, expected) << "leaving on frame " << leaveOn;
  }
}

TEST(Escape, EndsTheProgramOnTheFrameItGoesDownInAnyScene) {
  Fixture fixture(TestName());
  // Frame 1 (held at start), the opening, the menu and a round.
  for (int64_t frame : {1, 40, 120, 200}) {
    Keys keys;
    QuickStartRound(keys, 0);
    keys.Down("escape", frame);
    ReplayOptions o;
    o.keys = keys.Text();
    o.frames = 300;
    o.shots = {frame};
    ReplayRun run = Replay(fixture, o, "escape-" + std::to_string(frame));
    ASSERT_EQ(run.status, 0) << run.stderrText;
    ASSERT_EQ(run.trace.Steps(), frame);
    EXPECT_FIELD(run.trace, frame, "result", -1);
    if (frame > 1) {
      EXPECT_FIELD(run.trace, frame - 1, "result", 0);
    }
    EXPECT_EQ(run.Shot(frame).width, 640) << "the last frame is still shot";
  }
}

TEST(Trace, HeaderNamesTheFieldsInRecordOrderAndStartValues) {
  Fixture fixture(TestName());
  ReplayOptions o;
  o.frames = 3;
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  const std::vector<std::string> header = {
      "step",           "result",     "score",        "ateLast",     "bite",
      "sparkle",        "coverX",     "coverY",       "itemX",       "itemY",
      "itemKind",       "scene",      "frame",        "openingFade", "openingImage",
      "openingLeaving", "menuCursor", "gameOverFade", "clearFade",   "quitRequested"};
  EXPECT_EQ(run.trace.header, header);
  ASSERT_EQ(run.trace.Steps(), 3);
  const std::vector<int64_t> first = {1, 0, 0, 0, 0,   0, 0, 0, 1000, 1000,
                                      0, 0, 0, 2, 100, 0, 0, 0, 0,    0};
  EXPECT_EQ(run.trace.rows[0], first);
  for (int64_t step = 1; step <= 3; ++step) EXPECT_FIELD(run.trace, step, "step", step);
}

// Missing and corrupt images leave their slots empty: the opening's chart
// (corrupt) and the menu picture (missing) show their other drawing on the
// black frame, the pictures that are never drawn change nothing, and each
// file gets one line on stderr.
TEST(MissingImages, ScreensShowTheirOtherDrawingOnBlack) {
  std::set<std::string> missing = {"r/mode.png"};
  for (const PictureInfo& p : kPictures) {
    if (p.role == "unused") missing.insert(p.path);
  }
  Fixture fixture(TestName(), missing, {"r/uni_chart.png"});
  Keys keys;
  QuickOpening(keys);
  ReplayOptions o;
  o.keys = keys.Text();
  o.frames = 121;
  o.shots = {1, 20, 120};
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  ASSERT_EQ(run.trace.Steps(), 121);
  EXPECT_EQ(ComparePicture(run.Shot(1), OpeningPicture(100, 239, 0xFF000000), run.dir, "f1"), "");
  EXPECT_EQ(ComparePicture(run.Shot(20), OpeningPicture(100, 0, 0xFF000000), run.dir, "f20"), "");
  // The band alone: grey on black.
  EXPECT_EQ(ComparePicture(run.Shot(120), MenuPicture(0, 0xFF000000), run.dir, "menu"), "");
  std::set<std::string> named = missing;
  named.insert("r/uni_chart.png");
  for (const std::string& file : named) {
    EXPECT_NE(run.stderrText.find(file), std::string::npos) << file << " is not named in\n"
                                                            << run.stderrText;
  }
}

// The game's own artwork, once through the whole loop: opening, a round
// lost on its first (wrong) item (seed 1), the game-over screen, the menu
// and its last row. Every image loads, and the scenes change on their frames.
TEST(RealArt, PlaysFromStartToEnd) {
  Fixture fixture(TestName(), {}, {});
  std::filesystem::remove_all(fixture.Dir() + "/r");
  std::filesystem::create_directory_symlink(GAMETEST_ART_DIR, fixture.Dir() + "/r");
  Keys keys;
  const int64_t round = QuickStartRound(keys, 0);
  const int64_t press = round + 181, screen = press + 36 + 60;
  keys.Press("z", press).Press("z", screen + 2);
  const int64_t menu = screen + 3;
  keys.Press("down", menu).Press("down", menu + 2).Press("down", menu + 4).Press("z", menu + 6);
  ReplayOptions o;
  o.keys = keys.Text();
  o.seed = 1;
  o.frames = 1000;
  ReplayRun run = Replay(fixture, o);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find(".png"), std::string::npos) << run.stderrText;
  const Trace& t = run.trace;
  EXPECT_EQ(FirstStep(t, "scene", ModeSelect), kMenuFirstFrame - 1);
  EXPECT_EQ(FirstStep(t, "scene", PlayMode1), round - 1);
  EXPECT_FIELD(t, round + 180, "itemKind", 13);
  EXPECT_EQ(FirstStep(t, "scene", GameOver), screen - 1);
  EXPECT_EQ(FirstStep(t, "scene", ModeSelect, screen), screen + 2);
  EXPECT_EQ(t.Steps(), menu + 6);
  EXPECT_FIELD(t, menu + 6, "quitRequested", 1);
}

}  // namespace
}  // namespace gametest
