// SPDX-License-Identifier: MIT
// The replay tool's backend: the headless backend with what unibite-replay
// was asked to write on its hooks (the state trace, the sound trace, shots
// of chosen frames, lines on standard output) and the checks of --verify.
// The command line that fills ReplayOutputs is the tool's main.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/headless_backend.h"
#include "host/key_script.h"
#include "platform/file_write.h"

namespace host {

// What the replay tool was asked to write, and whether all of it was.
struct ReplayOutputs {
  bool haveSeed = false;
  unsigned seed = 0;
  bool startupTime = false;
  platform::CheckedFile state{"unibite-replay", "the state trace"};
  platform::CheckedFile sounds{"unibite-replay", "the sound trace"};
  platform::CheckedFile out{"unibite-replay", "standard output", 1};
  long long rssEvery = 0;
  std::map<int64_t, std::vector<std::string>> shots;
  bool ok = true;
  // --verify: the recording whose checksums the run is held to, and the
  // first frame whose state differed (0: none yet).
  const KeyScript* verify = nullptr;
  std::string verifyName;
  size_t nextCheck = 0;
  int64_t differsAt = 0;
  // The last frame that ran, and whether the run was cut short by a failed
  // write.
  int64_t lastStep = 0;
  bool stop = false;
};

// The headless backend with the replay tool's outputs on its hooks: after
// each frame a row of the state trace, the shots of that frame, the
// resident memory every rssEvery frames and the recording's checksum; the
// sound effects started as the frame asked for them; the start-up time as
// the first frame begins. A failed write, or a state that differs from the
// recording, ends the run at the next pass.
class ReplayBackend : public HeadlessBackend {
 public:
  ReplayBackend(KeySource& keys, int64_t frames, ReplayOutputs& out)
      : HeadlessBackend(keys, frames), out_(out) {}

  void PumpEvents(HostFlags& flags) override;
  // Reseeds rand() right after start-up, for repeatable rounds.
  void AfterInitialize() override;
  void StartSounds(int64_t step, const platform::FrameSounds& started) override;
  void BeforeStep(int64_t step) override;
  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override;

 private:
  void Verify(int64_t step);

  ReplayOutputs& out_;
};

// Says which of the shots asked for were not taken because the run ended
// before their frame; false when there are such.
bool AllShotsTaken(const ReplayOutputs& out);

}  // namespace host
