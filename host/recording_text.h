// SPDX-License-Identifier: MIT
// The text of a recording (the format is in key_script.h), made frame by
// frame: the one writer of its lines, whether they go into a file as the
// game runs (recording.h) or are kept in memory so that a best round can be
// saved with its recording (round_keeper.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/keyboard.h"

namespace host {

class RecordingText {
 public:
  // The head: a comment saying what the file is, the version line, "seed S"
  // and, for a run of today's challenge, "daily YYYY-MM-DD" (empty: none).
  static std::string Head(uint32_t seed, const std::string& daily);

  // The lines of frame `step`, which has just run on `sample` (null when the
  // keyboard could not be read): a line for each key that changed since the
  // last readable sample, and the checksum of the game state when one is
  // due. Frames come in order.
  std::string Frame(int64_t step, const platform::KeySample* sample);

  // The last frame's checksum, unless it was just written, and the end line:
  // what completes the recording of the frames so far.
  std::string End() const;

  int64_t lastStep() const { return lastStep_; }

 private:
  int64_t lastStep_ = 0;
  int64_t lastCheck_ = 0;
  platform::KeySample held_;  // as the last readable sample had them
};

}  // namespace host
