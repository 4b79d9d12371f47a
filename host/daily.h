// SPDX-License-Identifier: MIT
// Today's challenge: rounds whose served items depend only on the date.
//
// The rule. The game draws every served item from rand() and from nothing
// else, and nothing draws from rand() between two rounds. In a run of
// today's challenge, rand() is seeded again as each round starts, right
// after the menu frame whose Z chose the mode, with DailySeed(date, mode).
// So every round of one mode on one date is served the same items in the
// same order: for every player, however long they stayed on the opening or
// the menu, and whatever rounds they played before. The date is the UTC date
// when the program started (calendar.h); a run that goes on past midnight
// keeps its date. A recording of the run names it on its line
// "daily YYYY-MM-DD" (key_script.h), and every program that plays or
// verifies the recording seeds its rounds by it again.
#pragma once

#include <cstdint>
#include <string>

#include "game/state.h"
#include "host/recording.h"

namespace host {

// The seed of the rounds of play scene `scene` (PlayMode1..3) on `date`
// (a valid YYYY-MM-DD).
uint32_t DailySeed(const std::string& date, int32_t scene);

// A backend that seeds each round of the run on `inner` by the rule above.
class DailyBackend : public WrappingBackend {
 public:
  DailyBackend(Backend& inner, std::string date) : WrappingBackend(inner), date_(std::move(date)) {}

  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override;

 private:
  std::string date_;
  int32_t lastScene_ = Opening;
};

}  // namespace host
