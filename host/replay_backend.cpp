// SPDX-License-Identifier: MIT
// The replay tool's backend (replay_backend.h).
#include "host/replay_backend.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "game/state.h"
#include "platform/image_file.h"
#include "unibite/sounds.h"

namespace host {

namespace {

// Resident memory of this process in KiB, from /proc/self/status.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long, so parsing starts just past it; strtol skips the blanks
    // and stops at the unit, so "VmRSS:  5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  // Reached when the file cannot be opened or has no such line; the -1 then goes into the "rss"
  // line as it is.
  return -1;
}

}  // namespace

void ReplayBackend::PumpEvents(HostFlags& flags) {
  HeadlessBackend::PumpEvents(flags);
  // Every failure in the hooks below only sets stop; the run ends here, so the rest of the current
  // frame's outputs are still written.
  if (out_.stop) flags.running = false;
}

void ReplayBackend::AfterInitialize() {
  if (out_.haveSeed) std::srand(out_.seed);
}

void ReplayBackend::StartSounds(int64_t step, const platform::FrameSounds& started) {
  if (!out_.sounds.open()) return;
  for (int32_t i = 0; i < started.count; ++i) {
    out_.sounds.Write(std::to_string(step) + " " + kSoundNames[started.effects[i]] + "\n");
  }
  if (out_.sounds.failed()) out_.stop = true;
}

// The start-up time ends as the first StepFrame begins.
void ReplayBackend::BeforeStep(int64_t step) {
  if (step != 1 || !out_.startupTime) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds on the monotonic clock, whose zero is arbitrary: 12 s and 345 ns give 12000000345,
  // which means something only against another reading of that clock.
  out_.out.Write("first-step " + std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n");
  if (!out_.out.Flush()) out_.stop = true;
}

void ReplayBackend::AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) {
  out_.lastStep = step;
  if (out_.state.open()) {
    std::string row = std::to_string(step) + "," + std::to_string(result);
    for (int f = 0; f < kGameStateFieldCount; ++f) {
      row += "," + std::to_string(GameStateField(gameState, f));
    }
    out_.state.Write(row + "\n");
    if (out_.state.failed()) out_.stop = true;
  }
  // Testing rssEvery first also keeps the remainder from dividing by zero; with 100, frames 100,
  // 200 and so on are reported.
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
      // A shot that fails does not end the run, and AllShotsTaken does not list it, since its
      // frame did run.
      out_.ok = false;
    }
  }
}

void ReplayBackend::Verify(int64_t step) {
  const std::vector<StateCheck>& checks = out_.verify->checks();
  // nextCheck moves on only when its frame comes up, so the checks must be in rising frame order:
  // one for a frame already past would hold back all after it.
  if (out_.nextCheck >= checks.size() || checks[out_.nextCheck].frame != step) return;
  const uint64_t recorded = checks[out_.nextCheck++].checksum;
  const uint64_t now = StateChecksum(gameState);
  if (now == recorded || out_.differsAt != 0) return;
  out_.differsAt = step;
  out_.stop = true;
  // The text takes 52 characters with both sums at 16 digits, plus the terminator.
  char sums[64];
  std::snprintf(sums, sizeof sums, "checksum %016llx, recorded %016llx",
                static_cast<unsigned long long>(now), static_cast<unsigned long long>(recorded));
  std::fprintf(stderr,
               "unibite-replay: %s: the state after frame %lld differs from the recording "
               "(%s)\n",
               out_.verifyName.c_str(), static_cast<long long>(step), sums);
}

bool AllShotsTaken(const ReplayOutputs& out) {
  std::string missing;
  size_t count = 0;
  for (const auto& [step, paths] : out.shots) {
    if (step <= out.lastStep) continue;
    for (const std::string& path : paths) {
      // Counts every missed shot but names the first five in frame order; seven missed end in "and
      // 2 more".
      if (++count <= 5) {
        missing += (count > 1 ? ", " : "") + std::to_string(step) + ":" + Quote(path);
      }
    }
  }
  if (count == 0) return true;
  if (count > 5) missing += " and " + std::to_string(count - 5) + " more";
  std::fprintf(stderr, "unibite-replay: the run ended after frame %lld; shots not taken: %s\n",
               static_cast<long long>(out.lastStep), missing.c_str());
  return false;
}

}  // namespace host
