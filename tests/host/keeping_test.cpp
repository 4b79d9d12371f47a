// SPDX-License-Identifier: MIT
// What the host keeps between runs, as text: the table of best rounds (what
// is read, what a damaged table keeps, what a failed save leaves), the
// settings, the file store's saves and set-asides, the dates of today's
// challenge, and skipping ahead in a recording.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/best_rounds.h"
#include "host/calendar.h"
#include "host/daily.h"
#include "host/file_store.h"
#include "host/settings.h"
#include "host/skip_ahead.h"

namespace {

namespace fs = std::filesystem;
using host::BestEntry;
using host::KeepOutcome;
using host::TableRead;
using host::TextStore;

// A store in memory whose saves of one name can be made to fail.
class MemoryStore : public TextStore {
 public:
  // Ordered by name, so text built by walking the map comes out in the same order whatever the
  // order of the saves.
  std::map<std::string, std::string> texts;
  std::string failing;  // saves of this name fail
  // Counts how often the lock was taken. Unlock leaves it as it is, so taking the lock succeeds
  // even while it is held.
  int locks = 0;

  std::string Where() const override { return "/memory"; }
  bool Lock(std::string&) override { return ++locks > 0; }
  void Unlock() override {}
  // The size limit and the reason go unused. A missing name gives kNone and leaves the caller's
  // text untouched.
  Found Load(const std::string& name, size_t, std::string& text, std::string&) override {
    auto it = texts.find(name);
    if (it == texts.end()) return Found::kNone;
    text = it->second;
    return Found::kText;
  }
  // The failure is decided before the map is touched, so a failed save leaves the earlier text of
  // that name as it was.
  bool Save(const std::string& name, const std::string& text, std::string& why) override {
    // The value "*.rec" stands for a whole group of names, those ending in ".rec" with something
    // before it. The test needs this because it does not know what name a recording is given.
    if (name == failing ||
        (failing == "*.rec" && name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0)) {
      why = "No space left on device";
      return false;
    }
    texts[name] = text;
    return true;
  }
  void Remove(const std::string& name) override { texts.erase(name); }
  // The new name has the fixed ending 1, which is enough for tests that set a name aside once. The
  // text moves: afterwards the old name is free for a new table.
  bool SetAside(const std::string& name, std::string& setAside, std::string&) override {
    setAside = name + ".set-aside-1";
    texts[setAside] = texts[name];
    texts.erase(name);
    return true;
  }
};

// Only key, score and frames vary between tests; date and start are fillers. The recording's name
// stays unset here, since the recording's text goes to KeepBest as a separate argument.
BestEntry Round(const std::string& key, int64_t score, int64_t frames) {
  BestEntry e;
  e.key = key;
  e.score = score;
  e.frames = frames;
  e.date = "2025-03-01";
  e.start = 130;
  return e;
}

// Gives names and contents in one string, so a single comparison before and after shows a
// recording added, lost or overwritten.
std::string Recordings(const MemoryStore& store) {
  std::string names;
  for (const auto& [name, text] : store.texts) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0)
      names += name + "=" + text + " ";
  }
  return names;
}

TEST(BestTable, ReadsGoodLinesAndKeepsThemFromADamagedTable) {
  const std::string head = "unibite-bests 1\n";
  // The fields are key, score, frames, date, start and recording, in the order in which Round
  // fills them.
  const std::string slow = "slow 10 1500 2025-01-02 130 slow-1.rec\n";
  const struct {
    std::string text;
    TableRead read;
    size_t kept;
    std::string why;
  } cases[] = {
      {head + "# a comment\n\n" + slow + "quick 31 2000 2025-01-03 200 q.rec # note\n",
       TableRead::kOk, 2, ""},
      {"unibite-bests 1\r\nslow 10 1500 2025-01-02 130 slow-1.rec\r\n", TableRead::kOk, 1, ""},
      {head + "daily-2025-01-02-long 5 900 2025-01-03 120 d.rec", TableRead::kOk, 1, ""},
      {head + slow + "quick 31 2000 2025-01-03 200 q.r", TableRead::kDamaged, 1,
       "line 3: recording"},
      {head + slow + "quick 31 2000", TableRead::kDamaged, 1, "line 3: expected"},
      {head + "fast 3 100 2025-01-02 1 f.rec\n" + slow, TableRead::kDamaged, 1, "unknown key"},
      {head + "slow 0 100 2025-01-02 1 f.rec\n", TableRead::kDamaged, 0, "score"},
      {head + "slow 1 100 2025-02-30 1 f.rec\n", TableRead::kDamaged, 0, "date"},
      {head + "slow 1 100 2025-02-03 1 ../../x.rec\n", TableRead::kDamaged, 0, "recording"},
      {head + "slow 1 100 2025-02-03 1 .x.rec\n", TableRead::kDamaged, 0, "recording"},
      {head + "daily-2025-13-02-slow 1 100 2025-02-03 1 x.rec\n", TableRead::kDamaged, 0, "key"},
      {head + slow + slow, TableRead::kDamaged, 1, "a second line for slow"},
      {"", TableRead::kEmpty, 0, "is empty"},
      {"# nothing but a comment\n", TableRead::kEmpty, 0, "is empty"},
      {"unibite-keys 1\nseed 3\n", TableRead::kForeign, 0, "is not a table of best rounds"},
      {"unibite-bests 2\n" + slow, TableRead::kLaterVersion, 0, "is of version 2"},
  };
  // An empty expected reason is found in any text, so the good cases put no demand on the message.
  for (const auto& c : cases) {
    std::vector<BestEntry> entries;
    std::string why;
    EXPECT_EQ(host::ParseBests(c.text, entries, why), c.read) << c.text;
    EXPECT_EQ(entries.size(), c.kept) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
  // What is written is read back as it was.
  std::vector<BestEntry> entries;
  std::string why;
  // Goes through text, entries, text and entries again, so FormatBests and ParseBests are held to
  // the same format; a change to one alone shows up here.
  ASSERT_EQ(host::ParseBests(head + slow, entries, why), TableRead::kOk);
  std::vector<BestEntry> again;
  ASSERT_EQ(host::ParseBests(host::FormatBests(entries), again, why), TableRead::kOk);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].key, "slow");
  EXPECT_EQ(again[0].score, 10);
  EXPECT_EQ(again[0].recording, "slow-1.rec");
}

// The score is compared first, so 11 in 900 frames beats 10 in 500. Frames decide only between
// equal scores, and a complete tie is not better, so the round that came first keeps its place.
TEST(BestTable, AHigherScoreOrTheSameInFewerFramesIsBetter) {
  EXPECT_TRUE(host::Better(Round("slow", 11, 900), Round("slow", 10, 500)));
  EXPECT_TRUE(host::Better(Round("slow", 10, 499), Round("slow", 10, 500)));
  EXPECT_FALSE(host::Better(Round("slow", 10, 500), Round("slow", 10, 500)));
  EXPECT_FALSE(host::Better(Round("slow", 9, 100), Round("slow", 10, 500)));
}

// A save that fails at any point leaves the old best with its own
// recording, says so, and leaves no new recording behind.
TEST(BestTable, AFailedSaveKeepsTheOldBestWithItsRecording) {
  // Keeping a best takes two saves, the recording and the table, and each is made to fail in turn.
  // When the table fails, a recording already stored for the new round has to be gone again.
  for (const std::string& failing : {std::string("*.rec"), std::string(host::kBestsName)}) {
    MemoryStore store;
    // The first best is kept before any failure is switched on, so there is an old state to
    // protect.
    ASSERT_EQ(host::KeepBest(store, Round("quick", 5, 900), "five").result, KeepOutcome::kKept);
    // Copies are taken here because the store is changed in place by the next KeepBest.
    const std::string table = store.texts[host::kBestsName];
    const std::string recordings = Recordings(store);
    store.failing = failing;
    // A score of 7 beats 5 in the same number of frames, so this round must be saved and runs into
    // the failure; a lower one would end as kNotBetter without testing it.
    const KeepOutcome failed = host::KeepBest(store, Round("quick", 7, 900), "seven");
    EXPECT_EQ(failed.result, KeepOutcome::kFailed) << failing;
    EXPECT_EQ(failed.why, "No space left on device");
    EXPECT_EQ(store.texts[host::kBestsName], table) << failing;
    EXPECT_EQ(Recordings(store), recordings) << failing;
  }
}

// A table set aside keeps its good lines in the new one even when the round
// offered is no better; today's challenge keeps the newest dates only.
TEST(BestTable, ASetAsideTableIsWrittenAgainAndOldDatesGo) {
  MemoryStore store;
  store.texts[host::kBestsName] = "unibite-bests 1\nquick 9 900 2025-01-02 130 q.rec\nslow 3 9";
  store.texts["q.rec"] = "nine";
  // With 4 against the kept 9 there is no new best to save, yet the damaged table must still be
  // moved away and a new one written, or the good line would be lost with it.
  const KeepOutcome lower = host::KeepBest(store, Round("quick", 4, 900), "four");
  EXPECT_EQ(lower.result, KeepOutcome::kNotBetter);
  ASSERT_EQ(lower.notes.size(), 1u);
  EXPECT_NE(lower.notes[0].find("is damaged (line 3: "), std::string::npos) << lower.notes[0];
  EXPECT_NE(lower.notes[0].find("its good lines are kept"), std::string::npos);
  EXPECT_EQ(store.texts.count(std::string(host::kBestsName) + ".set-aside-1"), 1u);
  std::vector<BestEntry> entries;
  std::string why;
  // LoadBests succeeding shows that the table now under the usual name reads without damage.
  ASSERT_TRUE(host::LoadBests(store, entries, why)) << why;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].score, 9);
  // The entry carried over still names this recording, so clearing out recordings must spare it.
  EXPECT_EQ(store.texts.count("q.rec"), 1u);

  // Days 0 to 39 run from 2025-01-01 to 2025-02-09. They are offered oldest first, and each has
  // its own key, so each is kept as a first best.
  for (int64_t day = 0; day < 40; ++day) {
    const std::string date = host::DateOfDay(host::DayNumber("2025-01-01") + day);
    ASSERT_EQ(host::KeepBest(store, Round("daily-" + date + "-slow", 2, 100), date).result,
              KeepOutcome::kKept);
  }
  ASSERT_TRUE(host::LoadBests(store, entries, why));
  // The 1 is the "quick" entry, which has no date in its key and so is not dropped with the old
  // dailies.
  EXPECT_EQ(entries.size(), 1 + host::kDailyDatesKept);
  // This pair marks the exact edge: of 40 dates the first nine are gone, and the 31 from
  // 2025-01-10 to 2025-02-09 remain.
  EXPECT_EQ(host::FindBest(entries, "daily-2025-01-09-slow"), nullptr);
  EXPECT_NE(host::FindBest(entries, "daily-2025-01-10-slow"), nullptr);
  // Every recording left is named by the table.
  size_t recordings = 0;
  for (const auto& [name, text] : store.texts) {
    // The length is tested first because size() - 4 is unsigned and would wrap round for a shorter
    // name, making compare throw.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".rec") != 0) continue;
    ++recordings;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const BestEntry& e) {
      return e.recording == name;
    })) << name;
  }
  // Together with the loop above, equal counts mean that no two entries share a recording and none
  // names one that is gone.
  EXPECT_EQ(recordings, entries.size());
  // The listing shows a daily key with spaces between its parts, where the key itself has hyphens.
  EXPECT_NE(host::ScoresText(entries).find("daily 2025-02-09 slow"), std::string::npos);
}

class Folder : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running at the same time apart. Leftovers are
  // cleared but the folder is not created, so the tests also see whether the store makes its own
  // folder.
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("unibite-keeping-" + std::to_string(getpid()))).string();
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Read as binary so that CR LF comes back byte for byte. A file that cannot be opened gives an
  // empty string, the same as an empty file.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Makes the folder first, since SetUp leaves none. The stream is a temporary, so the file is
  // closed, and its bytes written out, when the statement ends.
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string dir_;
};

TEST_F(Folder, SavesReplaceWholeAndSetAsidesNeverReplace) {
  // Neither "deep" nor "unibite" exists yet, so the first Save has to create both levels.
  host::FileStore store(dir_ + "/deep/unibite");
  std::string why;
  ASSERT_TRUE(store.Save("a", "one\n", why)) << why;
  ASSERT_TRUE(store.Save("a", "two\n", why)) << why;
  // Reduced to the nine permission bits, the folder must be open to its owner and closed to group
  // and others.
  EXPECT_EQ(fs::status(dir_ + "/deep/unibite").permissions() & fs::perms::all,
            fs::perms::owner_all);
  std::string text;
  EXPECT_EQ(store.Load("a", 100, text, why), TextStore::Found::kText);
  EXPECT_EQ(text, "two\n");
  EXPECT_EQ(store.Load("b", 100, text, why), TextStore::Found::kNone);
  // Nothing but the file itself is left of the saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/deep/unibite"), fs::directory_iterator{}),
            1);
  std::string asName;
  ASSERT_TRUE(store.SetAside("a", asName, why)) << why;
  EXPECT_EQ(asName, "a.set-aside-1");
  ASSERT_TRUE(store.Save("a", "three\n", why));
  // The number 1 is taken by the first set-aside, so this one gets 2. Loading number 1 afterwards
  // must still give "two", not "three".
  ASSERT_TRUE(store.SetAside("a", asName, why));
  EXPECT_EQ(asName, "a.set-aside-2");
  EXPECT_EQ(store.Load("a.set-aside-1", 100, text, why), TextStore::Found::kText);
  EXPECT_EQ(text, "two\n");
  // The lock is taken, and taken again once let go.
  ASSERT_TRUE(store.Lock(why)) << why;
  store.Unlock();
  ASSERT_TRUE(store.Lock(why)) << why;
  store.Unlock();
}

TEST_F(Folder, TheXdgFoldersComeFromTheirVariablesOrTheHome) {
  const char* data = getenv("XDG_DATA_HOME");
  const char* config = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  // The values are copied before the first setenv, which may make the pointers from getenv stale.
  // From then on the pointers serve only to tell an unset variable from an empty one.
  const std::string saved[3] = {data ? data : "", config ? config : "", home ? home : ""};
  setenv("HOME", "/home/player", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  // A relative path counts as no value, so the config folder falls back to the one under HOME.
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(host::UserDataFolder(), "/data/unibite");
  EXPECT_EQ(host::UserConfigFolder(), "/home/player/.config/unibite");
  // An empty variable is treated like an unset one and also falls back to HOME.
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(host::UserDataFolder(), "/home/player/.local/share/unibite");
  const char* names[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"};
  const char* values[3] = {data, config, home};
  for (int i = 0; i < 3; ++i) {
    // A variable that was unset is unset again rather than left empty, so later tests in this
    // process find the environment they started with.
    if (values[i] != nullptr) {
      setenv(names[i], saved[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST_F(Folder, SettingsAreKeptAndABadFileIsSetAsideWithOneLine) {
  host::FileStore store(dir_);
  std::string note, why;
  // A missing file is an ordinary first run: default settings and no note.
  EXPECT_EQ(host::LoadSettings(store, note), host::Settings{});
  EXPECT_EQ(note, "");
  ASSERT_TRUE(host::SaveSettings(store, {true, true}, why)) << why;
  EXPECT_EQ(host::LoadSettings(store, note), (host::Settings{true, true}));
  EXPECT_EQ(note, "");

  const struct {
    std::string text;
    host::Settings read;
    std::string said;
  } cases[] = {
      {"unibite-settings 1\r\nsound off\r\n", {true, false}, ""},
      {"unibite-settings 1\nscreen full\nsound loud\n", {false, true}, "is damaged (line 3: "},
      {"", {}, "is empty"},
      {"[Settings]\nmuted=1\n", {}, "is not a settings file"},
      {"unibite-settings 2\nsound off\n", {}, "is of another version (2)"},
  };
  for (const auto& c : cases) {
    // Starting from an empty place each time makes the set-aside number 1 in every case.
    fs::remove_all(dir_);
    Write(host::kSettingsName, c.text);
    EXPECT_EQ(host::LoadSettings(store, note), c.read) << c.text;
    if (c.said.empty()) {
      EXPECT_EQ(note, "") << c.text;
      continue;
    }
    EXPECT_NE(note.find(c.said), std::string::npos) << note;
    EXPECT_NE(note.find("they are set aside as \"settings.set-aside-1\""), std::string::npos)
        << note;
    EXPECT_EQ(Read("settings.set-aside-1"), c.text);
    // The bad file has been moved rather than copied, so the next run finds no settings file and
    // has nothing to complain about.
    EXPECT_FALSE(fs::exists(dir_ + "/settings"));
  }
  // A folder that is a file: no settings can be saved, and that is said.
  fs::remove_all(dir_);
  std::ofstream(dir_) << "a file";
  host::FileStore blocked(dir_ + "/unibite");
  EXPECT_FALSE(host::SaveSettings(blocked, {true, false}, why));
  EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
  fs::remove(dir_);
}

TEST(Calendar, DatesAreReadStrictlyAndCountedFrom1970) {
  // 2000 is divisible by 400 and so has a February 29; 1900, among the bad dates below, is
  // divisible by 100 only and has none.
  for (const char* good : {"1970-01-01", "2024-02-29", "2000-02-29", "9999-12-31"}) {
    EXPECT_TRUE(host::ValidDate(good)) << good;
  }
  for (const char* bad : {"1969-12-31", "2023-02-29", "1900-02-29", "2025-04-31", "2025-00-10",
                          "2025-1-01", "2025-01-01 ", "+025-01-01", "2025/01/01", ""}) {
    EXPECT_FALSE(host::ValidDate(bad)) << bad;
  }
  EXPECT_EQ(host::DayNumber("1970-01-01"), 0);
  // Thirty years of 365 days and 7 leap days make 10957 for 2000-01-01; January's 31 and
  // February's 29 days bring it to 11017.
  EXPECT_EQ(host::DayNumber("2000-03-01"), 11017);
  // Day 2932896 is 9999-12-31, so the loop samples the whole range of four-digit years and checks
  // that the two conversions undo each other.
  for (int64_t day = 0; day < 2932897; day += 997) {
    EXPECT_EQ(host::DayNumber(host::DateOfDay(day)), day);
  }
  // The variable takes the place of the clock, which makes today's date a fixed value. A value
  // that is no date is an error naming the variable, not a silent return to the real date.
  setenv("UNIBITE_TODAY", "2031-07-04", 1);
  std::string date, why;
  EXPECT_TRUE(host::TodayUtc(date, why));
  EXPECT_EQ(date, "2031-07-04");
  setenv("UNIBITE_TODAY", "tomorrow", 1);
  EXPECT_FALSE(host::TodayUtc(date, why));
  EXPECT_NE(why.find("UNIBITE_TODAY"), std::string::npos);
  unsetenv("UNIBITE_TODAY");
  // Neighbouring days and modes are seeded apart.
  EXPECT_NE(host::DailySeed("2025-03-01", PlayMode1), host::DailySeed("2025-03-02", PlayMode1));
  EXPECT_NE(host::DailySeed("2025-03-01", PlayMode1), host::DailySeed("2025-03-01", PlayMode2));
}

// A backend that notes what reaches it.
class Noting : public host::Backend {
 public:
  // The step number of each frame shown, and each deadline handed down, in order of arrival.
  std::vector<int64_t> presented, slept;
  int64_t now = 1000;
  int64_t step = 0;
  bool Open() override { return true; }
  void PumpEvents(host::HostFlags&) override {}
  bool RestoreSurface() override { return true; }
  bool SampleKeyboard(platform::KeySample&) override { return true; }
  bool Present(const platform::ComposedFrame&) override {
    presented.push_back(step);
    return true;
  }
  int64_t NowMs() override { return now; }
  // Time moves only here, straight to the deadline, so the test runs without waiting and its
  // numbers are exact. A deadline already past leaves the clock alone.
  void SleepUntilMs(int64_t deadline) override {
    slept.push_back(deadline);
    if (deadline > now) now = deadline;
  }
  // Remembered for Present, which is not told the step itself.
  void BeforeStep(int64_t s) override { step = s; }
};

TEST(SkipAhead, FramesBeforeItsFrameAreNeitherShownNorWaitedFor) {
  Noting inner;
  host::SkipAhead skip(inner, 4);
  const platform::ComposedFrame frame{};
  for (int64_t step = 1; step <= 6; ++step) {
    skip.BeforeStep(step);
    skip.Present(frame);
    // The deadline is taken from the wrapper's own clock, as a pacing loop would do. In steps 1 to
    // 3 this wait is skipped and puts that clock 16 ms further ahead of the inner one.
    skip.SleepUntilMs(skip.NowMs() + 16);
    // After two skipped waits the wrapper reads 1032, so the nap asks for 1042; less the lead of
    // 32 ms, the inner backend gets 1010. What sets the nap apart is that no BeforeStep came since
    // the last wait.
    if (step == 2) skip.SleepUntilMs(skip.NowMs() + 10);  // a nap: no frame ran
  }
  EXPECT_EQ(inner.presented, (std::vector<int64_t>{4, 5, 6}));
  // The nap and the waits from frame 4 on were slept; the clock the pacing
  // reads ran ahead by the three waits skipped.
  EXPECT_EQ(inner.slept, (std::vector<int64_t>{1010, 1026, 1042, 1058}));
  // Three skipped waits of 16 ms make 48. The lead stays after the skipping ends, so the clock the
  // caller sees does not jump back.
  EXPECT_EQ(skip.NowMs(), inner.now + 48);
  EXPECT_FALSE(skip.skipping());
}

}  // namespace
