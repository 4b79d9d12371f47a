// SPDX-License-Identifier: MIT
// unibite-replay: runs the game headless from a key script and writes what
// happened: a frame-by-frame state trace and PNG shots of chosen frames.
//
//   unibite-replay [--keys FILE [--verify]] [--frames N] [--seed S]
//                  [--state FILE] [--shot N:FILE]... [--sounds FILE] [--record FILE]
//                  [--random-keys SEED] [--rss-every N] [--startup-time]
//   unibite-replay --help | --version
//
// A recording given to --keys brings its seed (--seed overrides it) and its
// length (--frames overrides it). --verify runs it and compares the state
// with each of its checksums: the first frame that differs is said, status
// 1; otherwise "verified" on stdout. --record FILE writes the run as a
// recording, as the game's --record does. A recording cut short is run up
// to its last whole line, after a line that says where it was cut, and
// --verify holds the run to the checksums it has ("verified up to the
// cut"); the status then is 3.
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
// Each output replaces the file of its name only once it is whole
// (platform::ReplacingFile); the recording takes its name with its head and
// grows under it. Two outputs may not name one file, nor may an output share
// standard output with the lines written there. It reads the game's files
// where the game does (platform::ResolveAssetPath). This file is the
// command line; what is written, frame by frame, is the replay backend's
// (replay_backend.h).
//
// Exit status 0 when it ran, 2 for bad arguments or a key script that cannot
// be read, 1 when something asked for could not be written (each write is
// checked; the file and the system's reason are named), a shot's frame never
// came or --verify found a difference, 3 when the recording given was cut
// short (and nothing worse happened). A termination request (SIGINT, SIGTERM,
// SIGHUP ...) ends the run: the recording is completed, the other outputs
// are dropped (their files stay as they were), and the tool ends by that
// signal.
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/state.h"
#include "host/random_keys.h"
#include "host/recording.h"
#include "host/replay_backend.h"
#include "platform/asset_file.h"
#include "platform/file_write.h"

namespace {

constexpr const char* kUsage =
    "unibite-replay [--keys FILE [--verify]] [--frames N] [--seed S] [--state FILE] "
    "[--shot N:FILE]... [--sounds FILE] [--record FILE] [--random-keys SEED] [--rss-every N] "
    "[--startup-time]";

// A bad argument: one line on stderr with the usage, exit status 2.
int Usage(const std::string& message) {
  std::fprintf(stderr, "unibite-replay: %s (usage: %s)\n", message.c_str(), kUsage);
  return 2;
}

// A key script that cannot be read: one line, no usage, exit status 2.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "unibite-replay: %s\n", message.c_str());
  return 2;
}

// --help and --version: the text on standard output, status 0; a text that
// cannot be written is an error, status 1.
int Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "unibite-replay: cannot write standard output: %s\n", std::strerror(error));
  return 1;
}

constexpr const char* kHelp =
    "  --keys FILE        the keys, from a key script or a recording\n"
    "  --verify           check the recording given to --keys against its checksums\n"
    "  --frames N         frames to run (600, or all of a recording)\n"
    "  --seed S           the seed of the round's items\n"
    "  --state FILE       a CSV trace of the game's state, a row per frame\n"
    "  --shot N:FILE      frame N as a PNG file (may be given again)\n"
    "  --sounds FILE      the sound effects started, a line per effect\n"
    "  --record FILE      write the run as a recording\n"
    "  --random-keys SEED random keys instead of a script, for soaks\n"
    "  --rss-every N      print the resident memory every N frames\n"
    "  --startup-time     print the clock as the first frame begins\n"
    "See unibite-replay(6).\n";

// An output asked for on the command line, for telling whether two of them
// are one file.
struct NamedOutput {
  std::string option;  // "--state"
  std::string path;
  platform::FileIdentity id;
};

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

// Refuses two outputs that are one file (by name, through a link or a hard
// link, or standard output twice), and an output on standard output when
// lines are written there too: either would mix or overwrite what the other
// wrote. /dev/null takes any number. Empty when all is well.
std::string OutputsClash(std::vector<NamedOutput>& outputs, bool linesOnStdout) {
  const platform::FileIdentity stdoutId = platform::IdentifyDescriptor(1);
  for (size_t i = 0; i < outputs.size(); ++i) {
    NamedOutput& a = outputs[i];
    a.id = platform::IdentifyFile(a.path);
    if (a.id.discards) continue;
    for (size_t j = 0; j < i; ++j) {
      if (outputs[j].id == a.id) {
        return outputs[j].option + " and " + a.option + " name the same file (" +
               host::Quote(outputs[j].path) + ", " + host::Quote(a.path) +
               "): give each output a file of its own";
      }
    }
    if (linesOnStdout && a.id == stdoutId) {
      return a.option + " names standard output, where --rss-every, --startup-time and " +
             "--verify write; give it a file of its own";
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a failed write, said as such, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  std::string keysPath, statePath, recordPath, soundsPath;
  long long frames = 600;
  bool haveFrames = false;
  long long seed = 0;
  bool randomKeys = false;
  bool verify = false;
  long long randomSeed = 0;
  host::ReplayOutputs out;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return Print(std::string("usage: ") + kUsage + "\n" + kHelp);
    if (arg == "--version") return Print("unibite-replay " UNIBITE_VERSION "\n");
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--keys" || arg == "--frames" || arg == "--seed" || arg == "--state" ||
        arg == "--shot" || arg == "--sounds" || arg == "--random-keys" || arg == "--rss-every" ||
        arg == "--record") {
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
    } else if (arg == "--shot") {
      const char* colon = std::strchr(value, ':');
      long long n = 0;
      if (colon == nullptr || colon[1] == '\0' ||
          !ParseInt(std::string_view(value, static_cast<size_t>(colon - value)), 1, 1LL << 40, n)) {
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
  std::vector<NamedOutput> outputs;
  for (const auto& [option, path] :
       {std::pair{"--state", statePath}, {"--sounds", soundsPath}, {"--record", recordPath}}) {
    if (!path.empty()) outputs.push_back({option, path, {}});
  }
  for (const auto& [step, paths] : out.shots) {
    for (const std::string& path : paths) outputs.push_back({"--shot", path, {}});
  }
  const std::string clash = OutputsClash(outputs, out.rssEvery > 0 || out.startupTime || verify);
  if (!clash.empty()) return Usage(clash);

  host::KeyScript script;
  if (!keysPath.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadAssetFile(keysPath.c_str(), host::kMaxKeyScriptBytes, bytes, error)) {
      return Refuse("cannot read key script \"" + keysPath + "\": " + error);
    }
    if (!script.Parse(std::string(bytes.begin(), bytes.end()), keysPath, error, verify)) {
      return Refuse(error);
    }
    if (!script.cut().empty()) {
      std::fprintf(stderr, "unibite-replay: %s: running the %lld frames it holds\n",
                   script.cut().c_str(), static_cast<long long>(script.lastFrame()));
    }
  }
  // A recording brings its own seed and length.
  if (script.isRecording()) {
    if (!out.haveSeed) {
      out.haveSeed = true;
      out.seed = script.seed();
    }
    if (!haveFrames) frames = script.lastFrame();
  }
  if (verify) {
    out.verify = &script;
    out.verifyName = keysPath;
  }
  // A recording made of a run without a seed gets one, as the game's do.
  if (!recordPath.empty() && !out.haveSeed) {
    out.haveSeed = true;
    out.seed = static_cast<unsigned>(std::time(nullptr));
  }

  // A termination request ends the run: the recording is completed, the
  // other outputs are dropped, and the tool ends by that signal. One that
  // ends the tool at once (during start-up) removes the outputs' temporary
  // files.
  host::StopOnSignals({});
  host::SetAbruptEndCleanup(platform::DiscardPendingFiles);
  if (!statePath.empty()) {
    if (!out.state.Open(statePath)) return 1;
    std::string head = "step,result";
    for (const char* name : kGameStateFieldNames) head += std::string(",") + name;
    out.state.Write(head + "\n");
  }

  if (!soundsPath.empty() && !out.sounds.Open(soundsPath)) return 1;

  host::RandomKeys random(static_cast<uint64_t>(randomSeed));
  host::KeySource& keys = randomKeys ? static_cast<host::KeySource&>(random) : script;
  host::ReplayBackend backend(keys, frames, out);
  host::Recorder recorder("unibite-replay");
  host::RecordingBackend recorded(backend, recorder, recordPath, out.seed);
  const int status =
      host::RunHost(recordPath.empty() ? static_cast<host::Backend&>(backend) : recorded);
  if (!recordPath.empty()) recorder.Finish();
  if (host::StopSignal() != 0) {
    // Interrupted: what ran is not what was asked for.
    out.state.Discard();
    out.sounds.Discard();
    return host::EndAfterSignal(1);
  }
  bool ok = out.ok && recorder.ok();
  if (out.state.open() && !out.state.Close()) ok = false;
  if (out.sounds.open() && !out.sounds.Close()) ok = false;
  if (out.state.failed() || out.sounds.failed() || out.out.failed()) ok = false;
  // Shots that a failed write kept from being taken need no second line.
  if (!out.stop && !host::AllShotsTaken(out)) ok = false;
  if (verify && out.differsAt == 0 && ok) {
    if (out.lastStep < script.lastFrame()) {
      std::fprintf(stderr,
                   "unibite-replay: %s: the run ended at frame %lld, before the recording's end "
                   "at frame %lld\n",
                   keysPath.c_str(), static_cast<long long>(out.lastStep),
                   static_cast<long long>(script.lastFrame()));
      ok = false;
    } else {
      out.out.Write(std::string(script.cut().empty() ? "verified: " : "verified up to the cut: ") +
                    std::to_string(out.lastStep) + " frames, " + std::to_string(out.nextCheck) +
                    " checksums agree\n");
      if (!out.out.Flush()) ok = false;
    }
  }
  if (out.differsAt != 0) ok = false;
  if (status != 0) return status;
  if (!ok) return 1;
  return script.cut().empty() ? 0 : 3;
}
