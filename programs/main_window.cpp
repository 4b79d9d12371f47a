// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window (SDL2 on Linux, Win32 on Windows).
//
//   unibite [--record FILE | --play FILE | --play best:MODE] [--daily] [--mute]
//           [--fullscreen | --windowed]
//   unibite --scores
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
// requests by their own signal; the recording is completed either way. On
// Windows Ctrl+C and the console's closing end it as a close does, Ctrl+Break
// as Windows' own handler would (host::StopOnSignals).
//
// Every round played is offered to the table of best rounds in
// $XDG_DATA_HOME/unibite (host/round_keeper.h); --scores prints the table,
// --play best:MODE shows the best round of MODE (slow, quick, long, or
// daily-MODE for today's challenge), skipping what came before it in its
// recording. --daily plays today's challenge (host/daily.h). M and full
// screen are remembered in $XDG_CONFIG_HOME/unibite/settings
// (host/settings.h); --mute, --fullscreen and --windowed hold for one run.
// A best or the settings that cannot be kept get one line; the game goes on
// and ends with status 1.
//
// --submit sends the recording FILE to the score board at URL
// (http://HOST:PORT) under NAME ("anonymous") and says what the board made
// of it, without opening a window (board/client/submit.h).
#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads to talk to the desktop, keeps a few allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "board/client/submit.h"
#include "host/best_rounds.h"
#include "host/calendar.h"
#include "host/daily.h"
#include "host/file_store.h"
#include "host/host.h"
#include "host/key_script.h"
#include "host/process.h"
#include "host/recording.h"
#include "host/round_keeper.h"
#include "host/settings.h"
#include "host/skip_ahead.h"
#include "host/window.h"
#include "platform/asset_file.h"
#include "platform/file_write.h"

namespace {

constexpr const char* kUsage =
    "unibite [--record FILE | --play FILE | --play best:MODE] [--daily] [--mute] [--fullscreen | "
    "--windowed], or unibite --scores, or unibite --submit URL FILE [--name NAME]";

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

// A best round is shown from a second before the menu's choice began it, and
// for four seconds after it ended: the result screen with its score.
constexpr int64_t kBestLeadIn = 60;
constexpr int64_t kBestTail = 240;

// unibite --scores.
int PrintScores(host::TextStore& bests) {
  std::vector<host::BestEntry> entries;
  std::string why;
  const bool read = host::LoadBests(bests, entries, why);
  if (!read) std::fprintf(stderr, "unibite: %s\n", why.c_str());
  platform::CheckedFile out("unibite", "standard output", 1);
  out.Write(host::ScoresText(entries));
  return out.Flush() && read ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing into a pipe whose reader went away (a recording, the help) fails
  // as a write, with its line, and does not end the program.
  host::IgnoreBrokenPipes();
  std::string recordPath, playPath;
  host::WindowOptions options;
  if (argc > 1 && std::strcmp(argv[1], "--submit") == 0) {
    const bool named = argc == 6 && std::strcmp(argv[4], "--name") == 0;
    if (argc != 4 && !named) return Usage("--submit takes URL FILE [--name NAME]");
    return board::SubmitRound(argv[2], argv[3], named ? argv[5] : "anonymous");
  }
  bool mute = false, scores = false, daily = false, fullscreen = false, windowed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      return Print(std::string("usage: ") + kUsage +
                   "\n  --record FILE      play and write the round into FILE\n"
                   "  --play FILE        show a recording again (Escape stops it)\n"
                   "  --play best:MODE   show the best round of MODE (slow, quick, long,\n"
                   "                     daily-MODE)\n"
                   "  --daily            play today's challenge\n"
                   "  --mute             start with the sound off (M switches it)\n"
                   "  --fullscreen       full screen for this run (F11 switches it)\n"
                   "  --windowed         in a window for this run\n"
                   "  --scores           print the best rounds\n"
                   "  --submit URL FILE  send a recording to a score board [--name NAME]\n"
                   "unibite-replay --keys FILE --verify checks a recording; see unibite(6).\n");
    }
    if (arg == "--version") return Print("unibite " UNIBITE_VERSION "\n");
    bool* flag = arg == "--mute"         ? &mute
                 : arg == "--scores"     ? &scores
                 : arg == "--daily"      ? &daily
                 : arg == "--fullscreen" ? &fullscreen
                 : arg == "--windowed"   ? &windowed
                                         : nullptr;
    if (flag != nullptr) {
      *flag = true;
      continue;
    }
    if (arg != "--record" && arg != "--play") return Usage("unknown argument " + host::Quote(arg));
    if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage(arg + " needs a file name");
    (arg == "--record" ? recordPath : playPath) = argv[++i];
  }
  if (!recordPath.empty() && !playPath.empty()) {
    return Usage("--record and --play exclude each other");
  }
  if (fullscreen && windowed) return Usage("--fullscreen and --windowed exclude each other");
  if (daily && !playPath.empty()) {
    return Usage("--daily and --play exclude each other (a recording knows its own day)");
  }
  if (scores && argc != 2) return Usage("--scores stands alone");

  host::FileStore bests(host::UserDataFolder());
  if (scores) return PrintScores(bests);
  std::string today, why;
  if (!host::TodayUtc(today, why)) return Usage(why);

  // best:MODE names the recording of a best round, which is shown from its
  // start.
  int64_t skipTo = 0, tail = 0;
  if (playPath.rfind("best:", 0) == 0) {
    host::BestEntry best;
    if (!host::FindNamedBest(bests, playPath.substr(5), today, best, why)) {
      std::fprintf(stderr, "unibite: %s\n", why.c_str());
      return 2;
    }
    playPath = bests.PathOf(best.recording);
    skipTo = std::max<int64_t>(1, best.start - kBestLeadIn);
    tail = kBestTail;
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
  // The seed of a played run is chosen here, as the game chooses its own (the
  // calendar second), and rand() is reseeded with it right after start-up:
  // the seed then is known for certain, not guessed from the clock, for the
  // recording and for the best rounds' recordings.
  const bool playing = !playPath.empty();
  if (!playing) seed = static_cast<uint32_t>(std::time(nullptr));
  const std::string dailyDate = playing ? recording.daily() : daily ? today : "";

  // The settings of the last run, unless this one is told otherwise; only
  // what the player switches while playing is remembered.
  host::FileStore config(host::UserConfigFolder());
  std::string note;
  host::Settings saved = host::LoadSettings(config, note);
  if (!note.empty()) std::fprintf(stderr, "unibite: %s\n", note.c_str());
  options.muted = mute || saved.muted;
  options.fullscreen = fullscreen || (saved.fullscreen && !windowed);
  host::Settings now{options.muted, options.fullscreen};
  bool settingsKept = true;
  options.onToggle = [&](bool muted, bool full) {
    host::Settings next = saved;
    if (muted != now.muted) next.muted = muted;
    if (full != now.fullscreen) next.fullscreen = full;
    now = {muted, full};
    std::string reason;
    if (next == saved) return;
    if (host::SaveSettings(config, next, reason)) {
      saved = next;
    } else if (settingsKept) {
      std::fprintf(stderr, "unibite: cannot keep the settings: %s (the game goes on)\n",
                   reason.c_str());
      settingsKept = false;
    }
  };

  // SIGINT and SIGTERM end the game as a close does.
  host::StopOnSignals({SIGINT, SIGTERM});

  options.seed = seed;
  std::unique_ptr<host::Backend> window = host::MakeWindowBackend(options);
  host::SkipAhead skipped(*window, skipTo);
  host::DailyBackend dailyRounds(skipped, dailyDate);
  host::Backend& seeded = dailyDate.empty() ? static_cast<host::Backend&>(skipped) : dailyRounds;
  // Rounds watched are not the player's: only a played run keeps bests.
  host::RoundKeeper keeper(seeded, bests, seed.value_or(0), dailyDate, "unibite");
  host::Recorder recorder("unibite");
  host::RecordingBackend recorded(keeper, recorder, recordPath, seed.value_or(0), dailyDate);
  host::PlaybackBackend played(seeded, recording, tail);
  host::Backend& backend = playing               ? static_cast<host::Backend&>(played)
                           : !recordPath.empty() ? static_cast<host::Backend&>(recorded)
                                                 : keeper;
  // Where the display's connection is lost, Xlib ends the program from
  // inside the call that found it; the recording is completed there too.
  host::SetFinisher([&recorder] { recorder.Finish(); });
  const int status = host::RunHost(backend);
  recorder.Finish();
  host::SetFinisher(nullptr);
  window.reset();  // the window closes before the program ends, by a signal too
  // A recording played that was cut short: status 3.
  return host::EndAfterSignal(status != 0                                       ? status
                              : !recorder.ok() || !keeper.ok() || !settingsKept ? 1
                              : !recording.cut().empty()                        ? 3
                                                                                : 0);
}
