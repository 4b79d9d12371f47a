// SPDX-License-Identifier: MIT
// The table of best rounds (best_rounds.h).
#include "host/best_rounds.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "game/state.h"
#include "host/calendar.h"
#include "host/key_script.h"

namespace host {

namespace {

// The largest table read: thousands of times what the modes and a month of
// today's challenge take.
constexpr size_t kMaxTableBytes = 1 << 20;

// The one link between play scenes and key words: ModeName and ModeTitle search it by scene,
// ParseBestKey by name. Its order is also the order in which ScoresText lists the modes. Changing
// a name makes ParseBestKey refuse the lines already stored under the old one, so their table
// would read as damaged.
const struct {
  int32_t scene;
  const char* name;
  const char* title;
} kModes[] = {{PlayMode1, "slow", "the slow mode"},
              {PlayMode2, "quick", "the quick mode"},
              {PlayMode3, "long", "the long quick mode"}};

// FindNamedBest counts this prefix as a literal 6 characters, so a change of its length must be
// made there too.
constexpr const char* kDailyPrefix = "daily-";

// Takes digits only, so a sign or a space fails, while leading zeros pass ("007" is 7). `value` is
// written only on success.
bool Number(const std::string& word, int64_t min, int64_t max, int64_t& value) {
  // Eighteen digits stay below 10^18, so the sum in `v` cannot overflow an int64_t before the
  // range is checked.
  if (word.empty() || word.size() > 18) return false;
  int64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  value = v;
  return true;
}

// A recording's name stays inside the table's folder: no '/', no leading dot.
bool RecordingName(const std::string& name) {
  // Five characters are the least: one and ".rec". The length test must come first, because size()
  // - 4 would wrap around for a shorter name.
  if (name.size() < 5 || name.size() > 100 || name[0] == '.' ||
      name.compare(name.size() - 4, 4, ".rec") != 0) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

// Tests the fields one after another and reports the first that fails. `why` stays untouched on
// success, which ParseBests relies on: an empty reason means a good line. After a failure `e` may
// be half filled and must not be used.
bool ParseEntry(const std::vector<std::string>& w, BestEntry& e, std::string& why) {
  int32_t scene = 0;
  std::string daily;
  if (w.size() != 6) {
    why = "expected \"KEY SCORE FRAMES DATE START RECORDING\"";
    return false;
  }
  e.key = w[0];
  e.date = w[3];
  e.recording = w[5];
  if (!ParseBestKey(e.key, scene, daily)) {
    why = "unknown key " + Quote(w[0]);
  } else if (!Number(w[1], 1, INT32_MAX, e.score)) {
    why = "score " + Quote(w[1]) + " is not a number from 1 to 2147483647";
  } else if (!Number(w[2], 1, kMaxScriptFrame, e.frames)) {
    why = "length " + Quote(w[2]) + " is not a number of frames";
  } else if (!ValidDate(e.date)) {
    why = "date " + Quote(w[3]) + " is not YYYY-MM-DD";
  } else if (!Number(w[4], 1, kMaxScriptFrame, e.start)) {
    why = "start " + Quote(w[4]) + " is not a frame";
  } else if (!RecordingName(e.recording)) {
    why = "recording " + Quote(w[5]) + " is not a name ending \".rec\" in the table's folder";
  } else {
    return true;
  }
  return false;
}

// 64-bit FNV-1a, used by KeepBest to name a recording after its content.
uint64_t Fnv(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : text) {
    // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
    // would flip the upper bits and change the name from one platform to another.
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// ParseBests refuses a second line for a key but not a second line for a recording, so a file may
// be deleted only after the whole table has been searched for its name.
bool UsedBy(const std::vector<BestEntry>& entries, const std::string& recording) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const BestEntry& e) { return e.recording == recording; });
}

// The dailies of all but the newest kDailyDatesKept dates leave the table;
// their recordings go with them.
void DropOldDailies(std::vector<BestEntry>& entries, std::vector<std::string>& dropped) {
  // A set counts a date once however many modes were played on it, and YYYY-MM-DD sorts as text in
  // calendar order, so begin() is the oldest date.
  std::set<std::string> dates;
  for (const BestEntry& e : entries) {
    int32_t scene = 0;
    std::string daily;
    if (ParseBestKey(e.key, scene, daily) && !daily.empty()) dates.insert(daily);
  }
  while (dates.size() > kDailyDatesKept) {
    // A copy, because the erase below destroys the string in the set.
    const std::string oldest = *dates.begin();
    dates.erase(dates.begin());
    for (auto it = entries.begin(); it != entries.end();) {
      int32_t scene = 0;
      std::string daily;
      if (ParseBestKey(it->key, scene, daily) && daily == oldest) {
        // Only the name is noted here. KeepBest deletes the files once the table without these
        // lines has been saved.
        dropped.push_back(it->recording);
        // erase returns the entry after the removed one, so only the other branch steps forward.
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Reads the table under the lock for a writer. A table that is no good
// table is set aside, its good lines kept; `rewrite` then says the table
// must be written even when the round is no better. False with `why` when
// it cannot be read, or cannot be set aside: nothing may be written then,
// or a best could be lost.
bool ReadForWriting(TextStore& store, std::vector<BestEntry>& entries, bool& rewrite,
                    std::vector<std::string>& notes, std::string& why) {
  std::string text, reason;
  switch (store.Load(kBestsName, kMaxTableBytes, text, reason)) {
    // No table yet is a success: `entries` stays as the caller passed it, and nothing has to be
    // rewritten.
    case TextStore::Found::kNone: return true;
    case TextStore::Found::kUnreadable:
      why = store.Where() + "/" + kBestsName + ": " + reason;
      return false;
    case TextStore::Found::kText: break;
  }
  const TableRead read = ParseBests(text, entries, reason);
  if (read == TableRead::kOk) return true;
  std::string asName;
  if (!store.SetAside(kBestsName, asName, why)) return false;
  if (read != TableRead::kDamaged) entries.clear();
  // Each reason from ParseBests begins with its verb ("is empty", "is damaged (...)"), so that it
  // completes this sentence and the one in LoadBests.
  notes.push_back("the table of best rounds \"" + store.Where() + "/" + kBestsName + "\" " +
                  reason + ": it is set aside as \"" + asName + "\"" +
                  (entries.empty() ? "" : " and its good lines are kept"));
  // The old table has been renamed away, so until a new one is saved its good lines stand only in
  // the file set aside.
  rewrite = true;
  return true;
}

}  // namespace

const char* ModeName(int32_t scene) {
  for (const auto& mode : kModes) {
    if (mode.scene == scene) return mode.name;
  }
  return nullptr;
}

const char* ModeTitle(int32_t scene) {
  for (const auto& mode : kModes) {
    if (mode.scene == scene) return mode.title;
  }
  return nullptr;
}

// BestKey(PlayMode2, "2024-05-01") gives "daily-2024-05-01-quick", and with an empty date just
// "quick". A scene that is no play scene gives an empty string. The date is not checked here.
std::string BestKey(int32_t scene, const std::string& daily) {
  const char* name = ModeName(scene);
  if (name == nullptr) return "";
  return daily.empty() ? name : kDailyPrefix + daily + "-" + name;
}

// `scene` is set only on success, but `daily` may already hold a date when an unknown mode makes
// the result false.
bool ParseBestKey(const std::string& key, int32_t& scene, std::string& daily) {
  std::string mode = key;
  daily.clear();
  const std::string prefix = kDailyPrefix;
  if (key.compare(0, prefix.size(), prefix) == 0) {
    // In "daily-2024-05-01-slow" the date starts at index 6, the dash is at 16 and the mode starts
    // at 17. The shortest length let through is 18, so index 16 exists and the mode has at least
    // one character.
    if (key.size() < prefix.size() + 12 || key[prefix.size() + 10] != '-') return false;
    daily = key.substr(prefix.size(), 10);
    mode = key.substr(prefix.size() + 11);
    if (!ValidDate(daily)) return false;
  }
  for (const auto& m : kModes) {
    if (mode == m.name) {
      scene = m.scene;
      return true;
    }
  }
  return false;
}

// A strict order: 12 pieces in 900 frames beat 12 in 950, but an equal round is not better, so the
// one already in the table stays.
bool Better(const BestEntry& a, const BestEntry& b) {
  return a.score > b.score || (a.score == b.score && a.frames < b.frames);
}

TableRead ParseBests(const std::string& text, std::vector<BestEntry>& entries, std::string& why) {
  entries.clear();
  const std::string version = std::string(kBestsMagic) + " " + std::to_string(kBestsVersion);
  bool head = false;
  TableRead result = TableRead::kOk;
  TextLines lines(text);
  std::vector<std::string> w;
  for (int number = 0; lines.Next(w, number);) {
    if (!head) {
      int64_t v = 0;
      // w[0] is read without a test, so this needs lines.Next to hand over at least one word per
      // line.
      if (w[0] != kBestsMagic || w.size() != 2 || !Number(w[1], 0, INT32_MAX, v)) {
        why = "is not a table of best rounds (its first line is not \"" + version + "\")";
        return TableRead::kForeign;
      }
      // Every number but kBestsVersion ends here, 0 included, before any entry is read.
      if (v != kBestsVersion) {
        why = "is of version " + w[1] + "; this program keeps version " +
              std::to_string(kBestsVersion);
        return TableRead::kLaterVersion;
      }
      head = true;
      continue;
    }
    BestEntry e;
    std::string bad;
    // A line cut short never reads as a whole one: its last field would not
    // end in ".rec".
    if (ParseEntry(w, e, bad) && FindBest(entries, e.key) != nullptr) {
      // The first line of a key wins. A repeat counts as damage, which keeps each key unique for
      // FindBest and KeepBest.
      bad = "a second line for " + e.key;
    }
    if (!bad.empty()) {
      // Only the first bad line is reported, but reading goes on, so good lines after it are kept
      // as well.
      if (result == TableRead::kOk)
        why = "is damaged (line " + std::to_string(number) + ": " + bad + ")";
      result = TableRead::kDamaged;
      continue;
    }
    entries.push_back(e);
  }
  if (!head) {
    why = "is empty";
    return TableRead::kEmpty;
  }
  return result;
}

// The fields are joined by single spaces without quoting, so a key, date or recording name with a
// space in it would not read back through ParseBests.
std::string FormatBests(const std::vector<BestEntry>& entries) {
  std::string text = std::string(kBestsMagic) + " " + std::to_string(kBestsVersion) +
                     "\n# The best round of each mode and of today's challenge on each date, with "
                     "its recording; \"unibite --scores\" shows them.\n"
                     "# key score frames date start recording\n";
  for (const BestEntry& e : entries) {
    text += e.key + " " + std::to_string(e.score) + " " + std::to_string(e.frames) + " " + e.date +
            " " + std::to_string(e.start) + " " + e.recording + "\n";
  }
  return text;
}

// The pointer leads into `entries` and is valid only until that vector changes.
const BestEntry* FindBest(const std::vector<BestEntry>& entries, const std::string& key) {
  for (const BestEntry& e : entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// Takes no lock: FileStore::Save puts a new table in place by a rename, so a reader gets the whole
// old table or the whole new one.
bool LoadBests(TextStore& store, std::vector<BestEntry>& entries, std::string& why) {
  entries.clear();
  std::string text, reason;
  const std::string path = store.Where() + "/" + kBestsName;
  switch (store.Load(kBestsName, kMaxTableBytes, text, reason)) {
    case TextStore::Found::kNone: return true;
    case TextStore::Found::kUnreadable: why = path + ": " + reason; return false;
    case TextStore::Found::kText: break;
  }
  if (ParseBests(text, entries, reason) == TableRead::kOk) return true;
  why = "the table of best rounds \"" + path + "\" " + reason +
        " (the game sets it aside when it next keeps a best)";
  return false;
}

bool FindNamedBest(TextStore& store, const std::string& name, const std::string& today,
                   BestEntry& entry, std::string& why) {
  std::string key = name;
  int32_t scene = 0;
  std::string daily;
  // With today 2024-05-01, "daily-quick" is no key yet and becomes "daily-2024-05-01-quick". A
  // name with a wrong date, such as "daily-2024-13-01-quick", also gets today's date put in, and
  // the second parse then refuses it.
  if (key.compare(0, 6, kDailyPrefix) == 0 && !ParseBestKey(key, scene, daily)) {
    key = kDailyPrefix + today + "-" + key.substr(6);
  }
  if (!ParseBestKey(key, scene, daily)) {
    why = "unknown mode " + Quote(name) +
          " (slow, quick, long, daily-MODE for today's challenge or daily-YYYY-MM-DD-MODE)";
    return false;
  }
  std::vector<BestEntry> entries;
  std::string note;
  // A damaged table is still searched as long as it has a good line; its note is dropped then.
  if (!LoadBests(store, entries, note) && entries.empty()) {
    why = note;
    return false;
  }
  const BestEntry* found = FindBest(entries, key);
  if (found == nullptr) {
    why = "no best round of " +
          (daily.empty() ? std::string(ModeTitle(scene))
                         : "today's challenge of " + daily + " in " + ModeTitle(scene)) +
          " is kept in \"" + store.Where() + "\"";
    return false;
  }
  entry = *found;
  return true;
}

KeepOutcome KeepBest(TextStore& store, const BestEntry& round, const std::string& recording) {
  // The result starts as kFailed, so each early return below reports a failure and only needs to
  // give the reason.
  KeepOutcome outcome;
  StoreLock lock(store);
  std::string why;
  // The lock comes before the read: otherwise two games could start from the same table, and the
  // later save would lose the other's best.
  if (!lock.Take(why)) {
    outcome.why = why;
    return outcome;
  }
  std::vector<BestEntry> entries;
  bool rewrite = false;
  if (!ReadForWriting(store, entries, rewrite, outcome.notes, why)) {
    outcome.why = why;
    return outcome;
  }
  auto old = std::find_if(entries.begin(), entries.end(),
                          [&](const BestEntry& e) { return e.key == round.key; });
  // Copied now, because *old is overwritten further down while the old recording's name is still
  // needed.
  if (old != entries.end()) outcome.previous = *old;
  const bool better = old == entries.end() || Better(round, *old);
  std::vector<std::string> dropped;
  BestEntry kept = round;
  if (better) {
    char hash[24];
    // The name comes from the content, so a different recording does not normally land on the file
    // the current table names, and the old best stays whole until the table is replaced. Sixteen
    // hex digits and the end mark fit in the 24 bytes.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv(recording)));
    kept.recording = round.key + "-" + hash + ".rec";
    // The recording goes first, so that a saved table does not name a file still to be written.
    if (!store.Save(kept.recording, recording, why)) {
      outcome.why = why;
      // The table was set aside earlier, so its good lines are written back even though this round
      // is lost. `entries` does not hold the new round yet, and outcome.why already has the
      // reason.
      if (rewrite) store.Save(kBestsName, FormatBests(entries), why);
      return outcome;
    }
    if (old != entries.end()) {
      dropped.push_back(old->recording);
      *old = kept;
    } else {
      entries.push_back(kept);
    }
    // This may erase entries, and the push_back above may move them, so `old` must not be used
    // from here on.
    DropOldDailies(entries, dropped);
  }
  if (better || rewrite) {
    if (!store.Save(kBestsName, FormatBests(entries), why)) {
      // The table still names the old recording; the new one goes.
      if (better && (!outcome.previous || outcome.previous->recording != kept.recording)) {
        // If both rounds have the same recording name, the file stays, since the old table still
        // needs it.
        store.Remove(kept.recording);
      }
      outcome.why = why;
      return outcome;
    }
  }
  // Files go last: a crash before this leaves an unused file behind, not a table line without its
  // recording.
  for (const std::string& name : dropped) {
    if (!UsedBy(entries, name)) store.Remove(name);
  }
  outcome.result = better ? KeepOutcome::kKept : KeepOutcome::kNotBetter;
  return outcome;
}

// Part seconds are cut off and minutes do not turn into hours: 5430 frames are 90 seconds, "1:30",
// and 216000 frames are "60:00".
std::string RoundLength(int64_t frames) {
  const int64_t seconds = frames / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

std::string ScoresText(const std::vector<BestEntry>& entries) {
  std::vector<const BestEntry*> order;
  for (const auto& mode : kModes) {
    // A bare mode name is the whole key of a best outside today's challenge, so dailies are not
    // found here.
    if (const BestEntry* e = FindBest(entries, mode.name)) order.push_back(e);
  }
  std::vector<const BestEntry*> dailies;
  for (const BestEntry& e : entries) {
    int32_t scene = 0;
    std::string daily;
    if (ParseBestKey(e.key, scene, daily) && !daily.empty()) dailies.push_back(&e);
  }
  // Later dates come first, compared as text, and one date's modes follow their scene numbers:
  // slow, quick, long. The parses cannot fail, as only keys that parsed were collected.
  std::stable_sort(dailies.begin(), dailies.end(), [](const BestEntry* a, const BestEntry* b) {
    int32_t sa = 0, sb = 0;
    std::string da, db;
    ParseBestKey(a->key, sa, da);
    ParseBestKey(b->key, sb, db);
    return da != db ? da > db : sa < sb;
  });
  order.insert(order.end(), dailies.begin(), dailies.end());
  if (order.empty()) return "no best rounds yet\n";
  std::string text;
  char line[160];
  // The first column is as wide as its longest text: "daily 2024-05-01 quick" has 22 characters.
  std::snprintf(line, sizeof line, "%-22s %5s %7s  %s\n", "mode", "best", "length", "date");
  text += line;
  for (const BestEntry* e : order) {
    int32_t scene = 0;
    std::string daily;
    ParseBestKey(e->key, scene, daily);
    const std::string mode =
        daily.empty() ? ModeName(scene) : "daily " + daily + " " + ModeName(scene);
    std::snprintf(line, sizeof line, "%-22s %5lld %7s  %s\n", mode.c_str(),
                  static_cast<long long>(e->score), RoundLength(e->frames).c_str(),
                  e->date.c_str());
    text += line;
  }
  return text;
}

}  // namespace host
