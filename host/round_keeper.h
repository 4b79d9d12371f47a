// SPDX-License-Identifier: MIT
// Keeping the best rounds of a run (best_rounds.h): a backend that notes the
// run's recording in memory as the game goes, and offers each round that
// ends (game over or clear; a round left by Escape or a close is not
// finished) to the table, with the recording up to the frame it ended.
//
// Nothing of this shows in the game's picture. What became of a round is
// said on the terminal, one line: a new best on standard output, a failure
// to keep one on standard error; a table set aside gets its own line there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/state.h"
#include "host/best_rounds.h"
#include "host/recording.h"
#include "host/recording_text.h"
#include "host/text_store.h"

namespace host {

class RoundKeeper : public WrappingBackend {
 public:
  // Keeps the rounds of the run on `inner` in `store`. `seed` is the seed
  // rand() gets right after start-up and `daily` the date of today's
  // challenge the run plays (empty: none), both for the recordings.
  // `program` starts the lines ("unibite").
  RoundKeeper(Backend& inner, TextStore& store, uint32_t seed, std::string daily,
              std::string program);

  // Called after each round was offered, with its entry and what became of
  // it (the browser's page shows the table again).
  void OnRound(std::function<void(const BestEntry&, const KeepOutcome&)> listener) {
    listener_ = std::move(listener);
  }

  // False once a round that was better than its best could not be kept.
  bool ok() const { return ok_; }

  // The game starts again from its start values after the frame that has
  // just run, as a new run (the browser's Escape), rand() seeded with
  // `seed`: the recording begins anew, its frames counted from the next.
  void Restart(uint32_t seed);

  // The run so far as a complete recording, up to the frame that ran last
  // (its check and end line added); "" once the run has outgrown what a
  // recording may hold.
  std::string Recording() const { return full_ ? "" : text_ + lines_.End(); }

  bool SampleKeyboard(platform::KeySample& sample) override;
  void StartSounds(int64_t step, const platform::FrameSounds& sounds) override;
  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override;

 private:
  void Finish(int64_t step, int64_t score);

  TextStore& store_;
  std::string daily_;
  std::string program_;
  std::function<void(const BestEntry&, const KeepOutcome&)> listener_;
  bool ok_ = true;
  bool failureSaid_ = false;

  // The run's recording so far; once it would outgrow what a recording may
  // hold, no more rounds are kept.
  std::string text_;
  RecordingText lines_;
  int64_t stepsBefore_ = 0;   // steps of the host loop before this run's first
  int64_t lastLoopStep_ = 0;  // the host loop's last step
  bool full_ = false;
  bool sampled_ = false;
  platform::KeySample sample_;

  // The round under way.
  int32_t lastScene_ = Opening;
  int32_t roundScene_ = 0;
  int64_t roundStart_ = 0;  // the menu frame whose Z began it
  int64_t lastScore_ = 0;   // its score after the last frame
  int64_t goodThisFrame_ = 0;
};

}  // namespace host
