// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window (SDL2 on Linux, Win32 on Windows).
//
//   unibite [--record FILE | --play FILE] [--mute]
//
// --mute starts with the sound muted (M mutes and unmutes while playing).
// --record FILE writes the round as it is played into FILE, a recording
// (key_script.h) that unibite --play and unibite-replay read. --play FILE
// shows a recording again at the game's pace; the keyboard is ignored but
// for Escape. A bad argument, or a --play file that is not a recording of
// this version, gets one line and status 2. A recording that cannot be
// written gets one line; the game goes on and ends with status 1.
#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads to talk to the desktop, keeps a few allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/key_script.h"
#include "host/process.h"
#include "host/recording.h"
#include "host/window.h"
#include "platform/asset_file.h"

namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr, "unibite: %s (usage: unibite [--record FILE | --play FILE] [--mute])\n",
               message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string recordPath, playPath;
  host::WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mute") {
      options.muted = true;
      continue;
    }
    if (arg != "--record" && arg != "--play") return Usage("unknown argument " + host::Quote(arg));
    if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage(arg + " needs a file name");
    (arg == "--record" ? recordPath : playPath) = argv[++i];
  }
  if (!recordPath.empty() && !playPath.empty()) {
    return Usage("--record and --play exclude each other");
  }

  // A recording is read whole before the window opens: one that cannot be
  // played is said at once.
  host::KeyScript recording;
  std::optional<uint32_t> seed;
  if (!playPath.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadAssetFile(playPath.c_str(), host::kMaxKeyScriptBytes, bytes, error)) {
      std::fprintf(stderr, "unibite: cannot read the recording \"%s\": %s\n", playPath.c_str(),
                   error.c_str());
      return 2;
    }
    if (!recording.Parse(std::string(bytes.begin(), bytes.end()), playPath, error, true)) {
      std::fprintf(stderr, "unibite: %s\n", error.c_str());
      return 2;
    }
    seed = recording.seed();
  }
  // A recording's seed is chosen here, as the game chooses its own (the
  // calendar second), and rand() is reseeded with it right after start-up:
  // the seed then is known for certain, not guessed from the clock.
  if (!recordPath.empty()) seed = static_cast<uint32_t>(std::time(nullptr));

  host::StopOnSignals();
  // A recording written into a pipe whose reader went away fails as a
  // write, with its line, and does not end the game.
  host::IgnoreBrokenPipes();

  options.seed = seed;
  std::unique_ptr<host::Backend> window = host::MakeWindowBackend(options);
  host::Recorder recorder("unibite");
  host::RecordingBackend recorded(*window, recorder, recordPath, seed.value_or(0));
  host::PlaybackBackend played(*window, recording);
  host::Backend& backend = !recordPath.empty() ? static_cast<host::Backend&>(recorded)
                           : !playPath.empty() ? static_cast<host::Backend&>(played)
                                               : *window;
  const int status = host::RunHost(backend);
  if (!recordPath.empty()) recorder.Finish();
  return status != 0 ? status : (recorder.ok() ? 0 : 1);
}
