// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window.
//
//   unibite [--record FILE | --play FILE] [--mute]
//   unibite --submit URL FILE [--name NAME]
//   unibite --help | --version
//
// --mute starts with the sound muted (M mutes and unmutes while playing).
// --record FILE writes the round as it is played into FILE, a recording
// (key_script.h) that unibite --play and unibite-replay read. --play FILE
// shows a recording again at the game's pace; the keyboard is ignored but
// for Escape; one cut short is played up to where it was cut, after one
// line, and the game then ends with status 3. A bad argument, or a --play
// file that is not a recording of this version, gets one line and status 2.
// A recording that cannot be written gets one line; the game goes on and
// ends with status 1. The display lost: one line, status 1. SIGINT and
// SIGTERM end the game as a close does (status 0), the other termination
// requests by their own signal; the recording is completed either way.
//
// --submit sends the recording FILE to the score board at URL
// (http://HOST:PORT) under NAME ("anonymous") and says what the board made
// of it, without opening a window (board/client/submit.h).
#include <signal.h>

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads to talk to the desktop, keeps a few allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "board/client/submit.h"
#include "host/host.h"
#include "host/key_script.h"
#include "host/recording.h"
#include "host/sdl/window_backend.h"
#include "platform/asset_file.h"

namespace {

constexpr const char* kUsage =
    "unibite [--record FILE | --play FILE] [--mute], or unibite --submit URL FILE [--name NAME]";

int Usage(const std::string& message) {
  std::fprintf(stderr, "unibite: %s (usage: %s)\n", message.c_str(), kUsage);
  return 2;
}

// --help and --version: the text on standard output, status 0; a text that
// cannot be written (a full disk, a closed pipe) is an error, status 1.
int Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "unibite: cannot write standard output: %s\n", std::strerror(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing into a pipe whose reader went away (a recording, the help) fails
  // as a write, with its line, and does not end the program.
  signal(SIGPIPE, SIG_IGN);
  std::string recordPath, playPath;
  host::WindowOptions options;
  if (argc > 1 && std::strcmp(argv[1], "--submit") == 0) {
    const bool named = argc == 6 && std::strcmp(argv[4], "--name") == 0;
    if (argc != 4 && !named) return Usage("--submit takes URL FILE [--name NAME]");
    return board::SubmitRound(argv[2], argv[3], named ? argv[5] : "anonymous");
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      return Print(std::string("usage: ") + kUsage +
                   "\n  --record FILE  play and write the round into FILE\n"
                   "  --play FILE    show a recording again (Escape stops it)\n"
                   "  --mute         start with the sound off (M switches it)\n"
                   "unibite-replay --keys FILE --verify checks a recording; see unibite(6).\n");
    }
    if (arg == "--version") return Print("unibite " UNIBITE_VERSION "\n");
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
    if (!recording.cut().empty()) {
      std::fprintf(stderr, "unibite: %s: playing the %lld frames it holds\n",
                   recording.cut().c_str(), static_cast<long long>(recording.lastFrame()));
    }
  }
  // A recording's seed is chosen here, as the game chooses its own (the
  // calendar second), and rand() is reseeded with it right after start-up:
  // the seed then is known for certain, not guessed from the clock.
  if (!recordPath.empty()) seed = static_cast<uint32_t>(std::time(nullptr));

  // SIGINT and SIGTERM end the game as a close does.
  host::StopOnSignals({SIGINT, SIGTERM});

  options.seed = seed;
  std::unique_ptr<host::Backend> window = host::MakeWindowBackend(options);
  host::Recorder recorder("unibite");
  host::RecordingBackend recorded(*window, recorder, recordPath, seed.value_or(0));
  host::PlaybackBackend played(*window, recording);
  host::Backend& backend = !recordPath.empty() ? static_cast<host::Backend&>(recorded)
                           : !playPath.empty() ? static_cast<host::Backend&>(played)
                                               : *window;
  // Where the display's connection is lost, Xlib ends the program from
  // inside the call that found it; the recording is completed there too.
  host::SetFinisher([&recorder] { recorder.Finish(); });
  const int status = host::RunHost(backend);
  recorder.Finish();
  host::SetFinisher(nullptr);
  window.reset();  // the window closes before the program ends, by a signal too
  // A recording played that was cut short: status 3.
  return host::EndAfterSignal(status != 0                ? status
                              : !recorder.ok()           ? 1
                              : !recording.cut().empty() ? 3
                                                         : 0);
}
