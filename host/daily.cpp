// SPDX-License-Identifier: MIT
// Today's challenge (daily.h).
#include "host/daily.h"

#include <cstdlib>

#include "game/state.h"
#include "host/calendar.h"

namespace host {

namespace {

bool IsPlay(int32_t scene) { return scene >= PlayMode1 && scene <= PlayMode3; }

}  // namespace

uint32_t DailySeed(const std::string& date, int32_t scene) {
  // The day and the mode, spread over all 32 bits, so that neighbouring days
  // and modes start far apart in rand()'s sequence.
  uint32_t x = static_cast<uint32_t>(DayNumber(date)) * 4u +
               static_cast<uint32_t>(scene - PlayMode1) + 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

void DailyBackend::AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) {
  // The frame that chose the mode has run; the round's first frame, which
  // serves nothing yet, comes next.
  const int32_t scene = gameState.scene;
  if (IsPlay(scene) && !IsPlay(lastScene_)) std::srand(DailySeed(date_, scene));
  lastScene_ = scene;
  inner_.AfterStep(step, result, frame);
}

}  // namespace host
