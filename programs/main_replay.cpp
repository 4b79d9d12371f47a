// SPDX-License-Identifier: MIT
// unibite-replay: runs the game headless from a key script and writes what
// happened: a frame-by-frame state trace and PNG shots of chosen frames.
//
//   unibite-replay [--keys FILE [--verify]] [--frames N] [--seed S]
//                  [--state FILE] [--shot N:FILE]... [--sounds FILE] [--record FILE]
//                  [--daily DATE] [--keep-bests]
//                  [--random-keys SEED] [--rss-every N] [--startup-time]
//
// A recording given to --keys brings its seed (--seed overrides it) and its
// length (--frames overrides it). --verify runs it and compares the state
// with each of its checksums: the first frame that differs is said, status
// 1; otherwise "verified" on stdout. --record FILE writes the run as a
// recording, as the game's --record does.
//
// --daily DATE plays today's challenge of that date (YYYY-MM-DD): each round
// is seeded from it as it starts (host/daily.h); a recording of such a run
// names its date and is played so without the option. --keep-bests keeps
// the best rounds of the run in the player's table, as the game does
// (host/round_keeper.h): so a round recorded elsewhere, in the browser, can
// be checked and kept.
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
// something asked for could not be written (each write is checked; the
// file and the system's reason are named) or a shot's frame never came.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets.h"
#include "game/state.h"
#include "host/calendar.h"
#include "host/daily.h"
#include "host/file_store.h"
#include "host/headless_backend.h"
#include "host/recording.h"
#include "host/round_keeper.h"
#include "platform/asset_file.h"
#include "platform/file_write.h"
#include "platform/image_file.h"
#include "unibite/sounds.h"

namespace {

// One line on stderr, exit status 2.
int Usage(const std::string& message) {
  std::fprintf(stderr,
               "unibite-replay: %s (usage: unibite-replay [--keys FILE [--verify]] [--frames N] "
               "[--seed S] [--state FILE] [--shot N:FILE]... [--sounds FILE] [--record FILE] "
               "[--daily DATE] [--keep-bests] [--random-keys SEED] "
               "[--rss-every N] [--startup-time])\n",
               message.c_str());
  return 2;
}

// Numbers are decimal digits and nothing else: no sign, no space, and a
// leading zero is not octal.
bool ParseInt(std::string_view text, long long min, long long max, long long& value) {
  if (text.empty()) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (v > (max - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  if (v < min) return false;
  value = v;
  return true;
}

// One of the replay tool's outputs (the state trace, or stdout), written
// through a buffer of its own: every write is checked, and the first that
// fails is said once, naming the file and the system's reason.
class Output {
 public:
  explicit Output(std::string name, int fd = -1) : name_(std::move(name)), fd_(fd) {}
  ~Output() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Creates or empties the file; false with the reason in `why`. The file
  // is then named by what it holds and its path.
  bool Open(const std::string& path, std::string& why) {
    name_ += " \"" + path + "\"";
    // A FIFO that nobody reads is refused, not waited for.
    fd_ = platform::OpenForWriting(path.c_str(), O_CREAT | O_TRUNC);
    if (fd_ < 0) {
      why = std::strerror(errno);
      return false;
    }
    owned_ = true;
    return true;
  }

  bool open() const { return fd_ >= 0; }
  bool failed() const { return failed_; }
  int fd() const { return fd_; }

  void Write(std::string_view text) {
    if (failed_) return;
    buffer_ += text;
    if (buffer_.size() >= 1 << 16) Flush();
  }

  bool Flush() {
    if (!failed_) {
      const int error = platform::WriteAll(fd_, buffer_.data(), buffer_.size());
      if (error != 0) Fail(error);
    }
    buffer_.clear();
    return !failed_;
  }

  // Flushes and, for a file it opened, closes it.
  bool Close() {
    Flush();
    if (owned_ && fd_ >= 0) {
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR && !failed_) Fail(errno);
    }
    return !failed_;
  }

 private:
  void Fail(int error) {
    std::fprintf(stderr, "unibite-replay: cannot write %s: %s\n", name_.c_str(),
                 std::strerror(error));
    failed_ = true;
  }

  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool failed_ = false;
  std::string buffer_;
};

// True when `fd` writes where standard output does (other than into
// /dev/null): the state trace and the lines on stdout would mix there.
bool SameAsStdout(int fd) {
  struct stat a {
  }, b{}, null{};
  if (fstat(fd, &a) != 0 || fstat(1, &b) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  return !(S_ISCHR(a.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           null.st_rdev == a.st_rdev);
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
  Output state{"the state trace"};
  Output sounds{"the sound trace"};
  Output out{"standard output", 1};
  long long rssEvery = 0;
  std::map<int64_t, std::vector<std::string>> shots;
  bool ok = true;
  // --verify: the recording whose checksums the run is held to, and the
  // first frame whose state differed (0: none yet).
  const host::KeyScript* verify = nullptr;
  std::string verifyName;
  size_t nextCheck = 0;
  int64_t differsAt = 0;
  // The last frame that ran, and whether the run was cut short by a failed
  // write.
  int64_t lastStep = 0;
  bool stop = false;
};

// The headless backend with the replay tool's outputs on its hooks.
class ReplayBackend : public host::HeadlessBackend {
 public:
  ReplayBackend(host::KeySource& keys, int64_t frames, Outputs& out)
      : HeadlessBackend(keys, frames), out_(out) {}

  // A failed write, or a state that differs from the recording, ends the
  // run at the next pass.
  void PumpEvents(host::HostFlags& flags) override {
    HeadlessBackend::PumpEvents(flags);
    if (out_.stop) flags.running = false;
  }

  // Reseeds rand() right after start-up, for repeatable rounds.
  void AfterInitialize() override {
    if (out_.haveSeed) std::srand(out_.seed);
  }

  void StartSounds(int64_t step, const platform::FrameSounds& started) override {
    if (!out_.sounds.open()) return;
    for (int32_t i = 0; i < started.count; ++i) {
      out_.sounds.Write(std::to_string(step) + " " + kSoundNames[started.effects[i]] + "\n");
    }
    if (out_.sounds.failed()) out_.stop = true;
  }

  // The start-up time ends as the first StepFrame begins.
  void BeforeStep(int64_t step) override {
    if (step != 1 || !out_.startupTime) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    out_.out.Write("first-step " + std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n");
    if (!out_.out.Flush()) out_.stop = true;
  }

  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override {
    out_.lastStep = step;
    if (out_.state.open()) {
      std::string row = std::to_string(step) + "," + std::to_string(result);
      for (int f = 0; f < kGameStateFieldCount; ++f) {
        row += "," + std::to_string(GameStateField(gameState, f));
      }
      out_.state.Write(row + "\n");
      if (out_.state.failed()) out_.stop = true;
    }
    if (out_.rssEvery > 0 && step % out_.rssEvery == 0) {
      out_.out.Write("rss " + std::to_string(step) + " " + std::to_string(ResidentKiB()) + "\n");
      if (!out_.out.Flush()) out_.stop = true;
    }
    if (out_.verify != nullptr) Verify(step);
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
  void Verify(int64_t step) {
    const std::vector<host::StateCheck>& checks = out_.verify->checks();
    if (out_.nextCheck >= checks.size() || checks[out_.nextCheck].frame != step) return;
    const uint64_t recorded = checks[out_.nextCheck++].checksum;
    const uint64_t now = host::StateChecksum(gameState);
    if (now == recorded || out_.differsAt != 0) return;
    out_.differsAt = step;
    out_.stop = true;
    char sums[64];
    std::snprintf(sums, sizeof sums, "checksum %016llx, recorded %016llx",
                  static_cast<unsigned long long>(now), static_cast<unsigned long long>(recorded));
    std::fprintf(stderr,
                 "unibite-replay: %s: the state after frame %lld differs from the recording "
                 "(%s)\n",
                 out_.verifyName.c_str(), static_cast<long long>(step), sums);
  }

  Outputs& out_;
};

// Says which of the shots asked for were not taken because the run ended
// before their frame; false when there are such.
bool AllShotsTaken(const Outputs& out) {
  std::string missing;
  size_t count = 0;
  for (const auto& [step, paths] : out.shots) {
    if (step <= out.lastStep) continue;
    for (const std::string& path : paths) {
      if (++count <= 5) {
        missing += (count > 1 ? ", " : "") + std::to_string(step) + ":" + host::Quote(path);
      }
    }
  }
  if (count == 0) return true;
  if (count > 5) missing += " and " + std::to_string(count - 5) + " more";
  std::fprintf(stderr, "unibite-replay: the run ended after frame %lld; shots not taken: %s\n",
               static_cast<long long>(out.lastStep), missing.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keysPath, statePath, recordPath, soundsPath;
  long long frames = 600;
  bool haveFrames = false;
  long long seed = 0;
  bool randomKeys = false;
  bool verify = false;
  bool keepBests = false;
  std::string daily;
  long long randomSeed = 0;
  Outputs out;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--keys" || arg == "--frames" || arg == "--seed" || arg == "--state" ||
        arg == "--shot" || arg == "--sounds" || arg == "--random-keys" || arg == "--rss-every" ||
        arg == "--record" || arg == "--daily") {
      if (value == nullptr) return Usage(arg + " needs a value");
      ++i;
    }
    if (arg == "--keys" || arg == "--state" || arg == "--record" || arg == "--sounds") {
      if (*value == '\0') return Usage(arg + " needs a file name, not an empty one");
      (arg == "--keys"     ? keysPath
       : arg == "--state"  ? statePath
       : arg == "--sounds" ? soundsPath
                           : recordPath) = value;
    } else if (arg == "--frames") {
      if (!ParseInt(value, 0, 1LL << 40, frames)) return Usage("bad --frames value");
      haveFrames = true;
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
    } else if (arg == "--verify") {
      verify = true;
    } else if (arg == "--keep-bests") {
      keepBests = true;
    } else if (arg == "--daily") {
      if (!host::ValidDate(value)) {
        return Usage("bad --daily value " + host::Quote(value) + " (a date YYYY-MM-DD)");
      }
      daily = value;
    } else if (arg == "--shot") {
      const char* colon = std::strchr(value, ':');
      long long n = 0;
      if (colon == nullptr || colon[1] == '\0' ||
          !ParseInt(std::string_view(value, colon - value), 1, 1LL << 40, n)) {
        return Usage("bad --shot value " + host::Quote(value) + " (expected N:FILE)");
      }
      out.shots[n].push_back(colon + 1);
    } else {
      return Usage("unknown argument " + host::Quote(arg));
    }
  }

  if (randomKeys && !keysPath.empty()) {
    return Usage("--keys and --random-keys exclude each other");
  }
  if (verify && (keysPath.empty() || haveFrames)) {
    return Usage("--verify needs --keys with a recording, and runs all of it (no --frames)");
  }
  host::KeyScript script;
  if (!keysPath.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadAssetFile(keysPath.c_str(), host::kMaxKeyScriptBytes, bytes, error)) {
      return Usage("cannot read key script \"" + keysPath + "\": " + error);
    }
    if (!script.Parse(std::string(bytes.begin(), bytes.end()), keysPath, error, verify))
      return Usage(error);
  }
  // A recording brings its own seed and length.
  if (script.isRecording()) {
    if (!out.haveSeed) {
      out.haveSeed = true;
      out.seed = script.seed();
    }
    if (!haveFrames) frames = script.lastFrame();
    if (daily.empty()) daily = script.daily();
  }
  if (verify) {
    out.verify = &script;
    out.verifyName = keysPath;
  }
  // A recording made of a run without a seed gets one, as the game's do, and
  // so do the recordings of the best rounds kept.
  if ((!recordPath.empty() || keepBests) && !out.haveSeed) {
    out.haveSeed = true;
    out.seed = static_cast<unsigned>(std::time(nullptr));
  }

  // A closed pipe is a failed write, said as such, not a silent death; so
  // is a file that would pass the size limit of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  if (!statePath.empty()) {
    std::string why;
    if (!out.state.Open(statePath, why)) {
      std::fprintf(stderr, "unibite-replay: cannot write the state trace \"%s\": %s\n",
                   statePath.c_str(), why.c_str());
      return 1;
    }
    if ((out.rssEvery > 0 || out.startupTime || verify) && SameAsStdout(out.state.fd())) {
      return Usage(
          "--state names standard output, where --rss-every, --startup-time and "
          "--verify write; give the state trace a file of its own");
    }
    std::string head = "step,result";
    for (const char* name : kGameStateFieldNames) head += std::string(",") + name;
    out.state.Write(head + "\n");
  }

  if (!soundsPath.empty()) {
    std::string why;
    if (!out.sounds.Open(soundsPath, why)) {
      std::fprintf(stderr, "unibite-replay: cannot write the sound trace \"%s\": %s\n",
                   soundsPath.c_str(), why.c_str());
      return 1;
    }
  }

  RandomKeys random(static_cast<uint64_t>(randomSeed));
  host::KeySource& keys = randomKeys ? static_cast<host::KeySource&>(random) : script;
  ReplayBackend backend(keys, frames, out);
  host::DailyBackend dailyRounds(backend, daily);
  host::Backend& seeded = daily.empty() ? static_cast<host::Backend&>(backend) : dailyRounds;
  host::FileStore bests(host::UserDataFolder());
  host::RoundKeeper keeper(seeded, bests, out.seed, daily, "unibite-replay");
  host::Backend& kept = keepBests ? static_cast<host::Backend&>(keeper) : seeded;
  host::Recorder recorder("unibite-replay");
  host::RecordingBackend recorded(kept, recorder, recordPath, out.seed, daily);
  const int status =
      host::RunHost(recordPath.empty() ? static_cast<host::Backend&>(kept) : recorded);
  if (!recordPath.empty()) recorder.Finish();
  bool ok = out.ok && recorder.ok() && keeper.ok();
  if (out.state.open() && !out.state.Close()) ok = false;
  if (out.sounds.open() && !out.sounds.Close()) ok = false;
  if (out.state.failed() || out.sounds.failed() || out.out.failed()) ok = false;
  // Shots that a failed write kept from being taken need no second line.
  if (!out.stop && !AllShotsTaken(out)) ok = false;
  if (verify && out.differsAt == 0 && ok) {
    if (out.lastStep < script.lastFrame()) {
      std::fprintf(stderr,
                   "unibite-replay: %s: the run ended at frame %lld, before the recording's end "
                   "at frame %lld\n",
                   keysPath.c_str(), static_cast<long long>(out.lastStep),
                   static_cast<long long>(script.lastFrame()));
      ok = false;
    } else {
      out.out.Write("verified: " + std::to_string(out.lastStep) + " frames, " +
                    std::to_string(out.nextCheck) + " checksums agree\n");
      if (!out.out.Flush()) ok = false;
    }
  }
  if (out.differsAt != 0) ok = false;
  return status != 0 ? status : (ok ? 0 : 1);
}
