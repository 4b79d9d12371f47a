// SPDX-License-Identifier: MIT
// unibite-replay: runs the game headless from a key script and writes what
// happened: a frame-by-frame state trace, PNG shots of chosen frames and the
// sound effects each frame started.
//
//   unibite-replay [--keys FILE] [--frames N] [--seed S] [--state FILE]
//                  [--shot N:FILE]... [--sounds FILE] [--random-keys SEED]
//                  [--rss-every N] [--startup-time]
//
// --sounds FILE writes one line "FRAME EFFECT" per sound effect started, in
// the order the game asked for them (FRAME is the StepFrame call, 1 = first;
// EFFECT the effect's name in r/sounds.tsv).
//
// --random-keys SEED drives the game with random presses of Z, Up, Down and
// other keys instead of a script (for soaks): never Escape, and never Z on
// the menu's quit row, so the run lasts its --frames. --rss-every N prints
// the resident memory ("rss FRAME KIB") on stdout every N frames.
// --startup-time prints "first-step NS" on stdout as the first StepFrame
// begins: the CLOCK_MONOTONIC time in nanoseconds, for a parent that noted the
// clock when it started this process.
//
// It reads the game's files from the current directory, as the game does.
// Exit status 0 when it ran, 2 for bad arguments or a bad key script, 1 when
// an output could not be written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/assets.h"
#include "game/state.h"
#include "host/headless_backend.h"
#include "platform/asset_file.h"
#include "platform/image_file.h"
#include "unibite/sounds.h"

namespace {

// One line on stderr, exit status 2.
int Usage(const std::string& message) {
  std::fprintf(stderr,
               "unibite-replay: %s (usage: unibite-replay [--keys FILE] [--frames N] [--seed S] "
               "[--state FILE] [--shot N:FILE]... [--sounds FILE] [--random-keys SEED] "
               "[--rss-every N] [--startup-time])\n",
               message.c_str());
  return 2;
}

// Numbers are decimal: a leading zero is not octal.
bool ParseInt(const char* text, long long min, long long max, long long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

// Resident memory of this process in KiB, from /proc/self/status.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Random keys for soaks, biased so that every scene and mode is reached:
// bites mostly on good items (so rounds are also cleared), the menu rows
// all chosen, now and then an unreadable keyboard or a stray key.
class RandomKeys : public host::KeySource {
 public:
  explicit RandomKeys(uint64_t seed) : state_(seed | 1) {}

  bool Sample(int64_t /*frame*/, platform::KeySample& sample) override {
    const GameState& s = gameState;
    if (Next() % 500 == 0) return false;  // unreadable this frame
    const bool play = s.scene == PlayMode1 || s.scene == PlayMode2 || s.scene == PlayMode3;
    const bool good = s.itemKind == kSlotGoodUrchin1 || s.itemKind == kSlotGoodUrchin2;
    bool& z = held_.down[kKeyZ];
    const bool wasZ = z;
    if (wasZ) {
      z = Next() % 3 != 0;  // held for a few frames
    } else {
      z = Next() % 1000 < (play ? (good ? 300u : 1u) : 30u);
    }
    // A fresh Z on the quit row would end the run.
    if (!wasZ && z && s.scene == ModeSelect && s.menuCursor == 3) z = false;
    for (int32_t key : {int32_t{kKeyUp}, int32_t{kKeyDown}}) {
      if (Next() % 30 == 0) held_.down[key] = !held_.down[key];
    }
    if (Next() % 200 == 0) {
      const int32_t key = static_cast<int32_t>(Next() % kKeyCodeCount);
      if (key != kKeyEscape && key != kKeyZ) held_.down[key] = !held_.down[key];
    }
    sample = held_;
    return true;
  }

 private:
  uint64_t Next() {  // xorshift64
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ >> 11;
  }
  uint64_t state_;
  platform::KeySample held_;
};

// What the replay tool was asked to write, and whether all of it was.
struct Outputs {
  bool haveSeed = false;
  unsigned seed = 0;
  bool startupTime = false;
  FILE* state = nullptr;
  long long rssEvery = 0;
  std::map<int64_t, std::vector<std::string>> shots;
  FILE* sounds = nullptr;  // closed again (and the trace dropped) on a failed write
  std::string soundsPath;
  bool ok = true;

  // Notes a failed write of the sound trace, once, with the reason.
  void SoundsFailed() {
    std::fprintf(stderr, "unibite-replay: cannot write the sound trace \"%s\": %s\n",
                 soundsPath.c_str(), std::strerror(errno));
    if (sounds != nullptr) std::fclose(sounds);
    sounds = nullptr;
    ok = false;
  }
};

// The headless backend with the replay tool's outputs on its hooks.
class ReplayBackend : public host::HeadlessBackend {
 public:
  ReplayBackend(host::KeySource& keys, int64_t frames, Outputs& out)
      : HeadlessBackend(keys, frames), out_(out) {}

  // Reseeds rand() right after start-up, for repeatable rounds.
  void AfterInitialize() override {
    if (out_.haveSeed) std::srand(out_.seed);
  }

  // The start-up time ends as the first StepFrame begins.
  void BeforeStep(int64_t step) override {
    if (step != 1 || !out_.startupTime) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-step %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
  }

  void StartSounds(int64_t step, const platform::FrameSounds& sounds) override {
    for (int32_t i = 0; i < sounds.count && out_.sounds != nullptr; ++i) {
      if (std::fprintf(out_.sounds, "%lld %s\n", static_cast<long long>(step),
                       kSoundNames[sounds.effects[i]]) < 0) {
        out_.SoundsFailed();
      }
    }
  }

  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override {
    if (out_.state != nullptr) {
      std::fprintf(out_.state, "%lld,%d", static_cast<long long>(step), result);
      for (int f = 0; f < kGameStateFieldCount; ++f) {
        std::fprintf(out_.state, ",%d", GameStateField(gameState, f));
      }
      std::fputc('\n', out_.state);
    }
    if (out_.rssEvery > 0 && step % out_.rssEvery == 0) {
      std::printf("rss %lld %ld\n", static_cast<long long>(step), ResidentKiB());
      std::fflush(stdout);
    }
    auto it = out_.shots.find(step);
    if (it == out_.shots.end()) return;
    for (const std::string& path : it->second) {
      std::string why;
      if (!platform::WritePng(path.c_str(), frame.pixels->pixels, kFrameWidth, kFrameHeight, why)) {
        std::fprintf(stderr, "unibite-replay: cannot write shot \"%s\": %s\n", path.c_str(),
                     why.c_str());
        out_.ok = false;
      }
    }
  }

 private:
  Outputs& out_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string keysPath, statePath;
  long long frames = 600;
  long long seed = 0;
  bool randomKeys = false;
  long long randomSeed = 0;
  Outputs out;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--keys" || arg == "--frames" || arg == "--seed" || arg == "--state" ||
        arg == "--shot" || arg == "--sounds" || arg == "--random-keys" || arg == "--rss-every") {
      if (value == nullptr) return Usage(arg + " needs a value");
      ++i;
    }
    if (arg == "--keys") {
      keysPath = value;
    } else if (arg == "--frames") {
      if (!ParseInt(value, 0, 1LL << 40, frames)) return Usage("bad --frames value");
    } else if (arg == "--seed") {
      if (!ParseInt(value, 0, 0xFFFFFFFFLL, seed)) return Usage("bad --seed value (0..4294967295)");
      out.haveSeed = true;
      out.seed = static_cast<unsigned>(seed);
    } else if (arg == "--random-keys") {
      if (!ParseInt(value, 0, 0xFFFFFFFFLL, randomSeed)) return Usage("bad --random-keys value");
      randomKeys = true;
    } else if (arg == "--rss-every") {
      if (!ParseInt(value, 1, 1LL << 40, out.rssEvery)) return Usage("bad --rss-every value");
    } else if (arg == "--startup-time") {
      out.startupTime = true;
    } else if (arg == "--state") {
      statePath = value;
    } else if (arg == "--sounds") {
      out.soundsPath = value;
    } else if (arg == "--shot") {
      const char* colon = std::strchr(value, ':');
      long long n = 0;
      if (colon == nullptr || colon[1] == '\0' ||
          !ParseInt(std::string(value, colon).c_str(), 1, 1LL << 40, n)) {
        return Usage("bad --shot value (expected N:FILE)");
      }
      out.shots[n].push_back(colon + 1);
    } else {
      return Usage("unknown argument \"" + arg + "\"");
    }
  }

  if (randomKeys && !keysPath.empty()) {
    return Usage("--keys and --random-keys exclude each other");
  }
  host::KeyScript script;
  if (!keysPath.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadAssetFile(keysPath.c_str(), 64 << 20, bytes, error)) {
      return Usage("cannot read key script \"" + keysPath + "\": " + error);
    }
    if (!script.Parse(std::string(bytes.begin(), bytes.end()), keysPath, error))
      return Usage(error);
  }

  if (!statePath.empty()) {
    out.state = std::fopen(statePath.c_str(), "w");
    if (out.state == nullptr) return Usage("cannot write state file \"" + statePath + "\"");
    std::fputs("step,result", out.state);
    for (const char* name : kGameStateFieldNames) std::fprintf(out.state, ",%s", name);
    std::fputc('\n', out.state);
  }

  if (!out.soundsPath.empty()) {
    out.sounds = std::fopen(out.soundsPath.c_str(), "w");
    if (out.sounds == nullptr) {
      out.SoundsFailed();
      return 1;
    }
  }

  RandomKeys random(static_cast<uint64_t>(randomSeed));
  host::KeySource& keys = randomKeys ? static_cast<host::KeySource&>(random) : script;
  ReplayBackend backend(keys, frames, out);
  const int status = host::RunHost(backend);
  if (out.state != nullptr) std::fclose(out.state);
  // A write that failed in the buffer shows when it is flushed.
  if (out.sounds != nullptr && (std::fflush(out.sounds) != 0 || std::ferror(out.sounds) != 0)) {
    out.SoundsFailed();
  } else if (out.sounds != nullptr && std::fclose(out.sounds) != 0) {
    out.sounds = nullptr;
    out.SoundsFailed();
  }
  return status != 0 ? status : (out.ok ? 0 : 1);
}
