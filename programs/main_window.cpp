// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window.
//
//   unibite [--record FILE | --play FILE | --play best:MODE] [--daily] [--mute]
//           [--fullscreen | --windowed]
//   unibite --scores
//
// --mute starts with the sound muted (M mutes and unmutes while playing).
// --record FILE writes the round as it is played into FILE, a recording
// (key_script.h) that unibite --play and unibite-replay read. --play FILE
// shows a recording again at the game's pace; the keyboard is ignored but
// for Escape. A bad argument, or a --play file that is not a recording of
// this version, gets one line and status 2. A recording that cannot be
// written gets one line; the game goes on and ends with status 1.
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
#include <signal.h>

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads to talk to the desktop, keeps a few allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/best_rounds.h"
#include "host/calendar.h"
#include "host/daily.h"
#include "host/file_store.h"
#include "host/host.h"
#include "host/key_script.h"
#include "host/recording.h"
#include "host/round_keeper.h"
#include "host/sdl/window_backend.h"
#include "host/settings.h"
#include "host/skip_ahead.h"
#include "platform/asset_file.h"
#include "platform/file_write.h"

namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr,
               "unibite: %s (usage: unibite [--record FILE | --play FILE | --play best:MODE] "
               "[--daily] [--mute] [--fullscreen | --windowed], or unibite --scores)\n",
               message.c_str());
  return 2;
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
  std::string recordPath, playPath;
  host::WindowOptions options;
  bool mute = false, scores = false, daily = false, fullscreen = false, windowed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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

  host::StopOnSignals();
  // A recording written into a pipe whose reader went away fails as a
  // write, with its line, and does not end the game; so does a file that
  // would pass the size limit of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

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
  const int status = host::RunHost(backend);
  if (!recordPath.empty()) recorder.Finish();
  return status != 0 ? status : (recorder.ok() && keeper.ok() && settingsKept ? 0 : 1);
}
