// SPDX-License-Identifier: MIT
// The best rounds: for each mode the best round played, and for today's
// challenge the best of each mode on each date, each kept with its
// recording so that it can be watched and checked again.
//
// The table is a plain text, "bests.txt" in a text store (text_store.h):
//
//   unibite-bests 1
//   # comments and empty lines are allowed
//   KEY SCORE FRAMES DATE START RECORDING
//
// one line per best. KEY is the mode (slow, quick, long) or, for today's
// challenge, daily-YYYY-MM-DD-MODE; SCORE the pieces eaten (1 or more);
// FRAMES the length of the round in frames (60 a second); DATE the UTC day
// it was played; START the menu frame whose Z began the round, in its
// recording; RECORDING the name of the recording beside the table (letters,
// digits, '-' and '.', ending ".rec"), a recording of the run from its
// start to the frame the round ended (key_script.h). A round is better than
// another with a higher score, or with the same score in fewer frames.
//
// A table that is empty, foreign, of a later version or damaged is set
// aside (renamed, never removed) with one line; the good lines of a damaged
// table are kept in the new one, so a damaged line loses no other best.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/text_store.h"

namespace host {

constexpr const char* kBestsMagic = "unibite-bests";
constexpr int64_t kBestsVersion = 1;
constexpr const char* kBestsName = "bests.txt";
// The dates of today's challenge whose bests are kept; older ones go.
constexpr size_t kDailyDatesKept = 31;

struct BestEntry {
  std::string key;
  int64_t score = 0;
  int64_t frames = 0;
  std::string date;
  int64_t start = 0;
  std::string recording;
};

// The name of play scene `scene`'s mode in the table and on the command
// line ("slow", "quick", "long"), and what a message calls it ("the slow
// mode"); null for another scene.
const char* ModeName(int32_t scene);
const char* ModeTitle(int32_t scene);

// The key of a best of play scene `scene`; with `daily` (a date), of that
// date's challenge.
std::string BestKey(int32_t scene, const std::string& daily);

// What a key names: its play scene, and the date for today's challenge
// (empty otherwise). False for a string that is no key.
bool ParseBestKey(const std::string& key, int32_t& scene, std::string& daily);

// True when round `a` is better than round `b` by the rule above.
bool Better(const BestEntry& a, const BestEntry& b);

enum class TableRead { kOk, kEmpty, kForeign, kLaterVersion, kDamaged };

// Reads a table. Every good line goes into `entries`, also when the result
// is kDamaged, whose first bad line is said in `why`.
TableRead ParseBests(const std::string& text, std::vector<BestEntry>& entries, std::string& why);

// The table's text.
std::string FormatBests(const std::vector<BestEntry>& entries);

// The best under `key`, or null.
const BestEntry* FindBest(const std::vector<BestEntry>& entries, const std::string& key);

// The table in `store` for a reader that changes nothing (unibite --scores,
// --play best:MODE). False with one line in `why` when it is unreadable or
// not a good table (its good lines are still in `entries`).
bool LoadBests(TextStore& store, std::vector<BestEntry>& entries, std::string& why);

// The best that `name` names on the command line: a key, or "daily-MODE"
// for the challenge of `today`. False with one line in `why` when the table
// cannot be read or holds no such best.
bool FindNamedBest(TextStore& store, const std::string& name, const std::string& today,
                   BestEntry& entry, std::string& why);

// What became of a round offered to the table.
struct KeepOutcome {
  enum Result { kKept, kNotBetter, kFailed } result = kFailed;
  std::optional<BestEntry> previous;  // the best it was held against
  std::string why;                    // kFailed: the reason, one line
  std::vector<std::string> notes;     // lines about a table set aside
};

// Offers a finished round (its entry without a recording name) and the
// text of its recording: under the store's lock the table is read, and when
// the round is better than the best of its key, the recording is saved
// under a name of its own, then the table, then the old recording removed.
// A crash at any moment leaves the old best or the new one, each with its
// own recording. kFailed says nothing was kept.
KeepOutcome KeepBest(TextStore& store, const BestEntry& round, const std::string& recording);

// The table as unibite --scores prints it: a head line and a line per best
// (mode, best, length m:ss, date), the modes first, then today's challenge
// by date, newest first.
std::string ScoresText(const std::vector<BestEntry>& entries);

// "M:SS" of `frames` at 60 a second.
std::string RoundLength(int64_t frames);

}  // namespace host
