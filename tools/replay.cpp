// unibite-replay: runs the game headless from a key script and writes what
// happened: a frame-by-frame state trace and PNG shots of chosen frames.
//
//   unibite-replay [--keys FILE] [--frames N] [--seed S] [--state FILE]
//                  [--shot N:FILE]...
//
// It reads the game's files from the current directory, as the game does.
// Exit status 0 when it ran, 2 for bad arguments or a bad key script.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/state.h"
#include "platform/asset_file.h"
#include "platform/headless_backend.h"
#include "platform/image_file.h"

namespace {

// One line on stderr, exit status 2.
int Usage(const std::string& message) {
  std::fprintf(stderr,
               "unibite-replay: %s (usage: unibite-replay [--keys FILE] [--frames N] [--seed S] "
               "[--state FILE] [--shot N:FILE]...)\n",
               message.c_str());
  return 2;
}

// Numbers are decimal: a leading zero is not octal.
bool ParseInt(const char* text, long long min, long long max, long long& value) {
  // An empty string has to be turned away here: strtoll would give 0 for it with end already on
  // the terminator, so it would pass the checks below as a valid 0.
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtoll reports overflow only through errno and doesn't clear it on success, so a value left
  // by an earlier call would reject a good number.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // The whole text must be used up: "12x" leaves end on the x and fails. On failure value keeps
  // what it held, so a default survives.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keysPath, statePath;
  long long frames = 600;
  bool haveSeed = false;
  long long seed = 0;
  std::map<int64_t, std::vector<std::string>> shots;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--keys" || arg == "--frames" || arg == "--seed" || arg == "--state" ||
        arg == "--shot") {
      if (value == nullptr) return Usage(arg + " needs a value");
      // Steps over the value, which was fetched above, so that the loop doesn't take it for an
      // option.
      ++i;
    }
    if (arg == "--keys") {
      keysPath = value;
    } else if (arg == "--frames") {
      if (!ParseInt(value, 0, 1LL << 40, frames)) return Usage("bad --frames value");
    } else if (arg == "--seed") {
      if (!ParseInt(value, 0, 0xFFFFFFFFLL, seed)) return Usage("bad --seed value (0..4294967295)");
      // A flag of its own, because 0 is a valid seed and can't mean "none given".
      haveSeed = true;
    } else if (arg == "--state") {
      statePath = value;
    } else if (arg == "--shot") {
      // The first colon splits the value: "30:out/a.png" is step 30 and path out/a.png, and later
      // colons stay in the path. Steps count from 1.
      const char* colon = std::strchr(value, ':');
      long long n = 0;
      if (colon == nullptr || colon[1] == '\0' ||
          !ParseInt(std::string(value, colon).c_str(), 1, 1LL << 40, n)) {
        return Usage("bad --shot value (expected N:FILE)");
      }
      // Repeating a step adds a file, so one frame can go to several paths.
      shots[n].push_back(colon + 1);
    } else {
      return Usage("unknown argument \"" + arg + "\"");
    }
  }

  platform::KeyScript script;
  if (!keysPath.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadAssetFile(keysPath.c_str(), 64 << 20, bytes, error)) {
      return Usage("cannot read key script \"" + keysPath + "\": " + error);
    }
    if (!script.Parse(std::string(bytes.begin(), bytes.end()), keysPath, error)) return Usage(error);
  }

  FILE* state = nullptr;
  if (!statePath.empty()) {
    state = std::fopen(statePath.c_str(), "w");
    if (state == nullptr) return Usage("cannot write state file \"" + statePath + "\"");
    // The column order here must match the rows the hook writes: step, result, then the fields by
    // index.
    std::fputs("step,result", state);
    for (const char* name : kGameStateFieldNames) std::fprintf(state, ",%s", name);
    std::fputc('\n', state);
  }

  bool ok = true;
  // Holds state, shots and ok by reference, so all three must outlive the run.
  auto hook = [&](int64_t step, int32_t result, const canvas::Frame& frame) {
    if (state != nullptr) {
      std::fprintf(state, "%lld,%d", static_cast<long long>(step), result);
      for (int f = 0; f < kGameStateFieldCount; ++f) {
        std::fprintf(state, ",%d", GameStateField(gameState, f));
      }
      std::fputc('\n', state);
    }
    auto it = shots.find(step);
    if (it != shots.end()) {
      for (const std::string& path : it->second) {
        std::string why;
        if (!platform::WritePng(path.c_str(), frame.pixels, kFrameWidth, kFrameHeight, why)) {
          std::fprintf(stderr, "unibite-replay: cannot write shot \"%s\": %s\n", path.c_str(),
                       why.c_str());
          // A failed shot doesn't stop the run; it only turns a final status of 0 into 1.
          ok = false;
        }
      }
    }
  };

  platform::HeadlessBackend backend(std::move(script), frames, hook);
  if (haveSeed) backend.SetAfterInitialize([&] { std::srand(static_cast<unsigned>(seed)); });
  const int status = platform::RunHost(backend);
  // Closed only after RunHost returns, since the hook writes to it during the run.
  if (state != nullptr) std::fclose(state);
  return status != 0 ? status : (ok ? 0 : 1);
}
