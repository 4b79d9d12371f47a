// SPDX-License-Identifier: MIT
// What the browser's run plays beyond the game itself: the best rounds kept
// in the page's storage (as the desktop keeps them in files, with the same
// texts), today's challenge, and watching a recording. The page chooses the
// run before it starts it (the exports in web_rounds.cpp); the backend's
// start builds the run's backends over the page's backend with Wrap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"

namespace host::web {

class Rounds {
 public:
  Rounds();
  ~Rounds();

  // Today's challenge of `date` for the next run.
  void PlayDaily(std::string date) { daily_ = std::move(date); }
  // Watching `recording` in the next run, its frames before `from` skipped
  // and `tail` frames shown after its end. False with the reason in `why`
  // when the text is no recording.
  bool Watch(const std::string& recording, int64_t from, int64_t tail, std::string& why);

  // The backend the host loop of the run runs on, over the page's
  // `inner`: with `haveSeed`, rand() is seeded with `seed` after start-up
  // (else with the clock's second, as the game would), which the recordings
  // of the best rounds name. A watched run keeps no bests. `board`: the
  // page records its runs for a score board (Restarting).
  Backend& Wrap(Backend& inner, bool haveSeed, uint32_t seed, bool board);

  // True while a watched run skips the frames before its round.
  bool skipping() const;

  // Escape has ended the run. A run of the player's starts again as a new
  // run (true): rand() seeded afresh and its recording begun anew, with the
  // page's seed again (a test's), or for a page that records its runs for a
  // score board the next from rand() (each run a round of its own, and yet
  // the same on every build), or else the clock's second. A watched
  // recording ends (false).
  bool Restarting();

  // The player's run since it began (the start, or the last Escape) as a
  // recording, up to the frame that ran last: the one recording of the
  // page, which keeps the best rounds and which the score-board client
  // sends; it has a check every 60 frames and at its end, and names today's
  // challenge it plays. "" while a recording is watched, and once the run
  // has grown too long to be a recording.
  std::string Recording() const;

 private:
  struct Pieces;
  std::string daily_;
  std::string watched_;
  int64_t from_ = 0, tail_ = 0;
  bool haveSeed_ = false;
  bool board_ = false;
  uint32_t seed_ = 0;
  std::unique_ptr<Pieces> pieces_;
};

// The one instance of the page.
Rounds& TheRounds();

}  // namespace host::web
