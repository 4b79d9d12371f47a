// SPDX-License-Identifier: MIT
// Keeping the best rounds of a run (round_keeper.h).
#include "host/round_keeper.h"

#include <cstdio>

#include "game/state.h"
#include "host/calendar.h"
#include "host/key_script.h"
#include "unibite/sounds.h"

namespace host {

namespace {

// Room kept below the size a recording may have for the frame that comes and
// the end of the recording.
constexpr size_t kReserve = 8 << 10;

bool IsPlay(int32_t scene) { return scene >= PlayMode1 && scene <= PlayMode3; }

std::string Described(const BestEntry& e) {
  return std::to_string(e.score) + " in " + RoundLength(e.frames);
}

}  // namespace

RoundKeeper::RoundKeeper(Backend& inner, TextStore& store, uint32_t seed, std::string daily,
                         std::string program)
    : WrappingBackend(inner),
      store_(store),
      daily_(std::move(daily)),
      program_(std::move(program)),
      text_(RecordingText::Head(seed, daily_)) {}

bool RoundKeeper::SampleKeyboard(platform::KeySample& sample) {
  sampled_ = inner_.SampleKeyboard(sample);
  if (sampled_) sample_ = sample;
  return sampled_;
}

void RoundKeeper::StartSounds(int64_t step, const platform::FrameSounds& sounds) {
  goodThisFrame_ = 0;
  for (int32_t i = 0; i < sounds.count; ++i) {
    if (sounds.effects[i] == kSoundGood) ++goodThisFrame_;
  }
  inner_.StartSounds(step, sounds);
}

void RoundKeeper::Restart(uint32_t seed) {
  text_ = RecordingText::Head(seed, daily_);
  lines_ = RecordingText();
  stepsBefore_ = lastLoopStep_;
  full_ = false;
  lastScene_ = Opening;
}

void RoundKeeper::AfterStep(int64_t loopStep, int32_t result,
                            const platform::ComposedFrame& frame) {
  // The frame of this run, as its recording counts them.
  const int64_t step = loopStep - stepsBefore_;
  lastLoopStep_ = loopStep;
  if (!full_) {
    const std::string lines = lines_.Frame(step, sampled_ ? &sample_ : nullptr);
    if (text_.size() + lines.size() + kReserve > kMaxKeyScriptBytes) {
      full_ = true;
      std::fprintf(stderr,
                   "%s: this run has grown too long to keep the recordings of its rounds: no "
                   "more best rounds are kept in it (the game goes on)\n",
                   program_.c_str());
    } else {
      text_ += lines;
    }
  }

  const int32_t scene = gameState.scene;
  if (IsPlay(scene) && !IsPlay(lastScene_)) {
    roundScene_ = scene;
    roundStart_ = step;
    lastScore_ = 0;
  } else if (IsPlay(lastScene_) && scene == GameOver) {
    // The game-over fade keeps the score for the screen that shows it.
    Finish(step, gameState.score);
  } else if (IsPlay(lastScene_) && scene == Clear) {
    // The frame that clears the round resets it after drawing it: its score
    // is the last frame's and the good piece, if any, judged in this one
    // (every good piece judged sounds once).
    Finish(step, lastScore_ + goodThisFrame_);
  }
  if (IsPlay(scene)) lastScore_ = gameState.score;
  lastScene_ = scene;
  inner_.AfterStep(loopStep, result, frame);
}

void RoundKeeper::Finish(int64_t step, int64_t score) {
  if (full_ || score < 1) return;
  BestEntry round;
  round.key = BestKey(roundScene_, daily_);
  round.score = score;
  round.frames = step - roundStart_;
  round.start = roundStart_;
  std::string why;
  if (!TodayUtc(round.date, why)) round.date = ClockDateUtc();
  const KeepOutcome outcome = KeepBest(store_, round, text_ + lines_.End());
  for (const std::string& note : outcome.notes) {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), note.c_str());
  }
  const std::string what =
      daily_.empty() ? ModeTitle(roundScene_)
                     : "today's challenge (" + daily_ + ", " + ModeTitle(roundScene_) + ")";
  if (outcome.result == KeepOutcome::kKept) {
    const std::string last =
        outcome.previous ? " (the last was " + Described(*outcome.previous) + ")" : "";
    std::printf("%s: a new best in %s: %s%s; \"unibite --play best:%s\" shows it\n",
                program_.c_str(), what.c_str(), Described(round).c_str(), last.c_str(),
                round.key.c_str());
    std::fflush(stdout);
  } else if (outcome.result == KeepOutcome::kFailed) {
    ok_ = false;
    if (!failureSaid_) {
      std::fprintf(stderr, "%s: cannot keep the round of %s (%s): %s (the game goes on)\n",
                   program_.c_str(), what.c_str(), Described(round).c_str(), outcome.why.c_str());
    }
    failureSaid_ = true;
  }
  if (listener_) listener_(round, outcome);
}

}  // namespace host
