// SPDX-License-Identifier: MIT
// The browser backend: the game as a WebAssembly module of a static page.
// The page (web/) owns the clock and the events: it fetches and decodes the
// pictures, calls unibite_start once, and then unibite_pass for each step its
// scheduler gives an animation frame (web/scheduler.js), while the page is
// visible and has the focus. Each pass is one frame of the same host loop,
// game, canvas and composer as on the desktop. The keyboard is a table of
// held keys that the page keeps by scan code (web/keys.js), and the page
// hands over its gamepads' raw buttons and stick before each pass, which the
// pad logic every backend shares folds into the sample (host/pad_logic.h).
// Presenting hands the page the rows that composing changed, as RGBA bytes,
// to put on its canvas; each frame's sound effects go to the page as the
// frame has run, for it to start them at once (web/sound.js).
//
// Escape ends a run here too, and the game then starts again from the
// opening (HostLoop::Restart); only the menu's quit row ends it.
//
// The functions below are the module's exports. unibite_start's seed, the
// key log and the state log exist for the browser tests, which play the
// replay tool's key scripts and compare frames and states; the seed and the
// recording for the page's score-board client, which sends the run as one.
// A player's page without a board passes no seed, keeps no logs and
// records nothing.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game/state.h"
#include "host/host.h"
#include "host/pad_logic.h"
#include "host/web/web_rounds.h"
#include "platform/services.h"
#include "platform/web_pictures.h"
#include "unibite/sounds.h"

// The page's side, called by the backend.
EM_JS(void, unibite_page_present, (const uint8_t* rgba, int top, int bottom),
      { Module.onPresent(rgba, top, bottom); });
EM_JS(void, unibite_page_title, (const char* sjis, int length),
      { Module.onTitle(HEAPU8.slice(sjis, sjis + length)); });
EM_JS(void, unibite_page_sound, (int effect), { Module.onSound(effect); });
EM_JS(void, unibite_page_icon, (const uint32_t* argb, int width, int height),
      { Module.onIcon(HEAPU32.slice(argb >> 2, (argb >> 2) + width * height), width, height); });

namespace host {

namespace {

// The pads the page hands over, by the Gamepad API's index of each.
constexpr int kPadSlots = 8;

// The Gamepad API's standard layout: the buttons the game reads, by index.
constexpr int kButtonSouth = 0;
constexpr int kButtonBack = 8;
constexpr int kButtonStart = 9;
constexpr int kButtonDpadUp = 12;
constexpr int kButtonDpadDown = 13;

class WebBackend : public Backend {
 public:
  WebBackend(bool haveSeed, unsigned seed) : haveSeed_(haveSeed), seed_(seed) {}

  bool Open() override {
    FollowTitle();
    if (platform::Window().iconResource == "GAME_ICON") {
      const canvas::Image& icon = platform::BuiltInIcon();
      unibite_page_icon(icon.pixels.data(), icon.width, icon.height);
    }
    return true;
  }

  // The page calls a pass only while it is shown and has the focus, and
  // keeps the held keys itself: there is nothing to dispatch.
  void PumpEvents(HostFlags& flags) override { flags.active = true; }
  bool RestoreSurface() override { return true; }

  bool SampleKeyboard(platform::KeySample& sample) override {
    // The keys, and the pads folded in as on the desktop.
    platform::KeySample raw;
    for (int32_t code = 0; code < kKeyCodeCount; ++code) raw.down[code] = held_[code] != 0;
    for (Pad& pad : pads_) {
      if (pad.present) pad.reader.Sample(pad.input, raw);
    }
    platform::KeySample now;
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (!raw.down[code]) passed_[code] = false;
      const bool down = raw.down[code] && !passed_[code];
      now.down[code] = down;
      if (logs_ && down != sample_.down[code]) {
        log_ += std::to_string(step_) + " " + std::to_string(code) + (down ? " down\n" : " up\n");
      }
    }
    raw_ = raw;
    sample_ = now;
    sample = sample_;
    return true;
  }

  // The pad at the Gamepad API's `slot`, as the page read it for the next
  // sample; a pad no longer present is let go and forgotten.
  void SetPad(int slot, bool present, uint32_t buttons, double stickY) {
    if (slot < 0 || slot >= kPadSlots) return;
    Pad& pad = pads_[slot];
    if (!present) {
      pad.present = false;
      pad.reader.Reset();
      return;
    }
    const auto held = [&](int button) { return ((buttons >> button) & 1u) != 0; };
    pad.present = true;
    pad.input.south = held(kButtonSouth);
    pad.input.start = held(kButtonStart);
    pad.input.back = held(kButtonBack);
    pad.input.dpadUp = held(kButtonDpadUp);
    pad.input.dpadDown = held(kButtonDpadDown);
    pad.input.stickY = StickFromUnit(stickY);
  }

  bool Present(const platform::ComposedFrame& frame) override {
    FollowTitle();
    // As in the window: a frame drawn exactly as the last is not sent again,
    // and only the rows that composing changed are converted and put, when
    // the page shows the frame just before this one.
    if (frame.version == shownVersion_) return true;
    int32_t top = frame.changedTop, bottom = frame.changedBottom;
    if (frame.version != shownVersion_ + 1) {
      top = 0;
      bottom = kFrameHeight;
    }
    shownVersion_ = frame.version;
    if (top >= bottom) return true;
    // The canvas wants R, G, B, A bytes, opaque: the frame's alpha is never
    // shown (the window shows its colour only), and a translucent pixel put
    // on the canvas would be mixed with the page. One word at a time.
    const uint32_t* from = frame.pixels->pixels + top * kFrameWidth;
    uint32_t* to = rgba_.get() + top * kFrameWidth;
    for (int32_t i = 0, n = (bottom - top) * kFrameWidth; i < n; ++i) {
      const uint32_t p = from[i];
      to[i] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
    unibite_page_present(reinterpret_cast<const uint8_t*>(rgba_.get()), top, bottom);
    return true;
  }

  int64_t NowMs() override { return static_cast<int64_t>(emscripten_get_now()); }
  // The page's scheduler paces; a pass never sleeps.
  void SleepUntilMs(int64_t /*deadlineMs*/) override {}

  // For repeatable rounds, as the replay tool's --seed.
  void AfterInitialize() override {
    if (haveSeed_) std::srand(seed_);
    platform::web::ForgetPictures();
  }

  void BeforeStep(int64_t step) override { step_ = step; }

  // Started by the page right away, in the same call as the frame.
  void StartSounds(int64_t /*step*/, const platform::FrameSounds& sounds) override {
    for (int32_t i = 0; i < sounds.count; ++i) unibite_page_sound(sounds.effects[i]);
  }

  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame&) override {
    result_ = result;
    if (!logs_) return;
    // The replay tool's --state rows.
    states_ += std::to_string(step) + "," + std::to_string(result);
    for (int f = 0; f < kGameStateFieldCount; ++f) {
      states_ += "," + std::to_string(GameStateField(gameState, f));
    }
    states_ += "\n";
  }

  // The run began again: the keys held now (Escape among them, or a pad's
  // Back still held after its second) are not seen until they are let go
  // and pressed anew. (The run's new seed and recording are the rounds'
  // business: web_rounds.h.)
  void Restarted() {
    for (int32_t code = 0; code < kKeyCodeCount; ++code) passed_[code] = raw_.down[code];
  }

  // The page asked for the run as a recording (unibite_recording).
  void Record() { record_ = true; }
  bool recorded() const { return record_; }

  uint8_t* held() { return held_; }
  int64_t step() const { return step_; }
  int32_t result() const { return result_; }
  void KeepLogs() {
    logs_ = true;
    states_ = "step,result";
    for (const char* name : kGameStateFieldNames) states_ += std::string(",") + name;
    states_ += "\n";
  }
  const std::string& log() const { return log_; }
  const std::string& states() const { return states_; }

 private:
  void FollowTitle() {
    const platform::WindowRequest& request = platform::Window();
    if (request.titleVersion == titleVersion_) return;
    titleVersion_ = request.titleVersion;
    unibite_page_title(reinterpret_cast<const char*>(request.title.data()),
                       static_cast<int>(request.title.size()));
  }

  struct Pad {
    bool present = false;
    PadInput input;
    PadReader reader;
  };

  bool haveSeed_;
  unsigned seed_;
  uint8_t held_[kKeyCodeCount] = {};  // written by the page: 1 while down
  bool passed_[kKeyCodeCount] = {};   // held since a restart: not seen
  platform::KeySample raw_;           // the last sample as held: keys and pads
  platform::KeySample sample_;        // the last sample as the game saw it
  Pad pads_[kPadSlots];
  std::unique_ptr<uint32_t[]> rgba_{new uint32_t[kFrameWidth * kFrameHeight]};
  uint64_t shownVersion_ = ~uint64_t{0};
  uint64_t titleVersion_ = 0;
  int64_t step_ = 0;
  int32_t result_ = 0;
  bool logs_ = false;
  std::string log_;     // "F CODE down|up" for every change a sample saw
  std::string states_;  // the game's state after every frame, as CSV
  bool record_ = false;
};

// The game's one run on the page: made by unibite_start, stepped by
// unibite_pass.
struct Run {
  std::unique_ptr<WebBackend> backend;
  std::unique_ptr<HostLoop> loop;
  bool running = false;
};

Run& PageRun() {
  static Run run;
  return run;
}

}  // namespace

}  // namespace host

extern "C" {

// The table of held keys, one byte per scan code 0..237, that the page
// writes (1 while the key is down); valid once unibite_start has run.
EMSCRIPTEN_KEEPALIVE uint8_t* unibite_held_keys() {
  host::Run& run = host::PageRun();
  return run.backend != nullptr ? run.backend->held() : nullptr;
}

// Hands over a decoded picture (see platform/web_pictures.h); 1 when kept.
EMSCRIPTEN_KEEPALIVE int unibite_add_picture(const char* path, int width, int height,
                                             const uint8_t* rgba) {
  return platform::web::AddPicture(path, width, height, rgba) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void unibite_picture_failed(const char* path, const char* why) {
  platform::web::AddPictureFailure(path, why);
}

// Starts the run: ConfigureHost, InitializeGame and the first, empty frame.
// A nonzero `haveSeed` reseeds rand() with `seed` right after start-up, a
// nonzero `logs` keeps the key log and the state log, and a nonzero
// `record` (with a seed) keeps the run as a recording. Returns 1 when
// started.
EMSCRIPTEN_KEEPALIVE int unibite_start(int haveSeed, unsigned seed, int logs, int record) {
  host::Run& run = host::PageRun();
  if (run.loop != nullptr) return 0;
  run.backend = std::make_unique<host::WebBackend>(haveSeed != 0, seed);
  if (logs != 0) run.backend->KeepLogs();
  if (record != 0 && haveSeed != 0) run.backend->Record();
  // Over the page's backend, the run the page chose: its bests kept, today's
  // challenge, or a recording watched (web_rounds.h).
  run.loop = std::make_unique<host::HostLoop>(
      host::web::TheRounds().Wrap(*run.backend, haveSeed != 0, seed, run.backend->recorded()));
  run.running = run.loop->Start();
  return run.running ? 1 : 0;
}

// One step of the game. Returns 1 while the game goes on, 0 once it has
// ended (quit from the menu: that last frame is not shown). Escape, which
// ends the desktop's program, starts the game again from the opening here,
// on the next step: a page has nothing to quit to; but a watched recording
// ends there, as on the desktop.
EMSCRIPTEN_KEEPALIVE int unibite_pass() {
  host::Run& run = host::PageRun();
  if (!run.running) return 0;
  run.running = run.loop->Pass();
  if (!run.running && run.backend->result() != 0 && platform::Keys().Get(kKeyEscape) != 0 &&
      host::web::TheRounds().Restarting()) {
    run.loop->Restart();
    run.backend->Restarted();
    run.running = true;
  }
  return run.running ? 1 : 0;
}

// The number of StepFrame calls made so far: the frame the canvas shows.
EMSCRIPTEN_KEEPALIVE double unibite_step() {
  host::Run& run = host::PageRun();
  return run.backend != nullptr ? static_cast<double>(run.backend->step()) : 0;
}

// The key changes each sample saw (the pads' included), "F CODE down|up" a
// line, as a key script of the replay tool (kept only when unibite_start
// was asked to).
EMSCRIPTEN_KEEPALIVE const char* unibite_key_log() {
  host::Run& run = host::PageRun();
  return run.backend != nullptr ? run.backend->log().c_str() : "";
}

// The game's state after every frame, a header and a row per frame exactly
// as the replay tool's --state writes them (kept only when unibite_start was
// asked to).
EMSCRIPTEN_KEEPALIVE const char* unibite_state_log() {
  host::Run& run = host::PageRun();
  return run.backend != nullptr ? run.backend->states().c_str() : "";
}

// The pad at the Gamepad API's index `slot` (0..7), read for the next pass:
// `present` 0 once it is gone (a pad plugged in again is a new one: the page
// hands it over as gone for one call first); `buttons` bit i for its button
// i of the standard layout pressed; `stickY` its axis 1, the left stick's Y
// (-1 up to 1 down).
EMSCRIPTEN_KEEPALIVE void unibite_set_pad(int slot, int present, unsigned buttons, double stickY) {
  host::Run& run = host::PageRun();
  if (run.backend != nullptr) run.backend->SetPad(slot, present != 0, buttons, stickY);
}

// 1 while a round is played (a play scene), else 0: the page keeps the
// screen awake during a round only.
EMSCRIPTEN_KEEPALIVE int unibite_in_round() {
  const int32_t scene = gameState.scene;
  return scene == PlayMode1 || scene == PlayMode2 || scene == PlayMode3 ? 1 : 0;
}

// The sound effects: how many there are, and the file and the name of each
// (the table r/sounds.tsv), for the page to fetch and decode them; nullptr
// for a number outside the table.
EMSCRIPTEN_KEEPALIVE int unibite_sound_count() { return kSoundEffectCount; }
EMSCRIPTEN_KEEPALIVE const char* unibite_sound_file(int effect) {
  return effect >= 0 && effect < kSoundEffectCount ? kSoundFiles[effect] : nullptr;
}
EMSCRIPTEN_KEEPALIVE const char* unibite_sound_name(int effect) {
  return effect >= 0 && effect < kSoundEffectCount ? kSoundNames[effect] : nullptr;
}

// The scene now (a value of Scene), for the page to see a round end.
EMSCRIPTEN_KEEPALIVE int unibite_scene() { return gameState.scene; }

// The run since it began (the page's start, or its last Escape) as a
// recording, up to the last step; "" unless unibite_start was asked to
// record. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* unibite_recording() {
  static std::string text;
  host::Run& run = host::PageRun();
  text =
      run.backend != nullptr && run.backend->recorded() ? host::web::TheRounds().Recording() : "";
  return text.c_str();
}

}  // extern "C"
