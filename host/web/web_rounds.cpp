// SPDX-License-Identifier: MIT
// The best rounds, today's challenge and watching a recording in the
// browser (web_rounds.h), and the page's storage as a text store.
//
// The storage is the page's localStorage, one entry per text under the name
// "unibite/" + the text's name, read and written synchronously: a page runs
// one script at a time, so a save never meets another save of this page.
// Two pages of the game open at once each save whole texts, the later one's
// table standing.
#include "host/web/web_rounds.h"

#include <emscripten.h>

#include <cstdlib>
#include <ctime>

#include "host/calendar.h"
#include "host/daily.h"
#include "host/key_script.h"
#include "host/recording.h"
#include "host/round_keeper.h"
#include "host/skip_ahead.h"

// The page's side (web/bests.js): the storage, and the news that a round
// was offered to the table.
EM_JS(char*, unibite_page_load, (const char* name), {
  const text = Module.storage.load(UTF8ToString(name));
  if (text == null) return 0;  // (null or undefined: no such text)
  const size = lengthBytesUTF8(text) + 1;
  const at = _malloc(size);
  stringToUTF8(text, at, size);
  return at;
});
EM_JS(int, unibite_page_save, (const char* name, const char* text),
      { return Module.storage.save(UTF8ToString(name), UTF8ToString(text)) ? 1 : 0; });
EM_JS(void, unibite_page_remove, (const char* name),
      { Module.storage.remove(UTF8ToString(name)); });
EM_JS(void, unibite_page_rounds_changed, (), { Module.onBests(); });

namespace host::web {

namespace {

class PageStore : public TextStore {
 public:
  std::string Where() const override { return "the page's storage"; }
  bool Lock(std::string&) override { return true; }
  void Unlock() override {}

  Found Load(const std::string& name, size_t maxBytes, std::string& text,
             std::string& why) override {
    char* got = unibite_page_load(name.c_str());
    if (got == nullptr) return Found::kNone;
    text = got;
    std::free(got);
    if (text.size() > maxBytes) {
      why = "it is larger than " + std::to_string(maxBytes) + " bytes";
      return Found::kUnreadable;
    }
    return Found::kText;
  }

  bool Save(const std::string& name, const std::string& text, std::string& why) override {
    if (unibite_page_save(name.c_str(), text.c_str()) != 0) return true;
    why = "the page's storage is full or not allowed";
    return false;
  }

  void Remove(const std::string& name) override { unibite_page_remove(name.c_str()); }

  bool SetAside(const std::string& name, std::string& setAside, std::string& why) override {
    std::string text, reason;
    if (Load(name, size_t{64} << 20, text, reason) != Found::kText) {
      why = reason;
      return false;
    }
    for (int n = 1; n <= 1000; ++n) {
      const std::string other = name + ".set-aside-" + std::to_string(n);
      std::string there;
      if (Load(other, size_t{64} << 20, there, reason) != Found::kNone) continue;
      if (!Save(other, text, why)) return false;
      Remove(name);
      setAside = other;
      return true;
    }
    why = "a thousand texts are already set aside beside it";
    return false;
  }
};

// rand() seeded after start-up, for the recordings.
class Seeding : public WrappingBackend {
 public:
  Seeding(Backend& inner, uint32_t seed) : WrappingBackend(inner), seed_(seed) {}
  void AfterInitialize() override {
    inner_.AfterInitialize();
    std::srand(seed_);
  }

 private:
  uint32_t seed_;
};

}  // namespace

struct Rounds::Pieces {
  PageStore store;
  KeyScript recording;
  std::unique_ptr<Seeding> seeding;
  std::unique_ptr<SkipAhead> skip;
  std::unique_ptr<DailyBackend> daily;
  std::unique_ptr<RoundKeeper> keeper;
  std::unique_ptr<PlaybackBackend> playback;
};

Rounds::Rounds() : pieces_(std::make_unique<Pieces>()) {}
Rounds::~Rounds() = default;

bool Rounds::Watch(const std::string& recording, int64_t from, int64_t tail, std::string& why) {
  if (!pieces_->recording.Parse(recording, "the recording", why, true)) return false;
  watched_ = recording;
  from_ = from;
  tail_ = tail;
  return true;
}

Backend& Rounds::Wrap(Backend& inner, bool haveSeed, uint32_t seed, bool board) {
  Pieces& p = *pieces_;
  haveSeed_ = haveSeed;
  board_ = board;
  seed_ = seed;
  const bool watching = !watched_.empty();
  if (watching) {
    seed = p.recording.seed();
    daily_ = p.recording.daily();
  } else if (!haveSeed) {
    seed = static_cast<uint32_t>(std::time(nullptr));
  }
  p.seeding = std::make_unique<Seeding>(inner, seed);
  p.skip = std::make_unique<SkipAhead>(*p.seeding, watching ? from_ : 0);
  Backend* top = p.skip.get();
  if (!daily_.empty()) {
    p.daily = std::make_unique<DailyBackend>(*top, daily_);
    top = p.daily.get();
  }
  if (watching) {
    p.playback = std::make_unique<PlaybackBackend>(*top, p.recording, tail_);
    return *p.playback;
  }
  p.keeper = std::make_unique<RoundKeeper>(*top, p.store, seed, daily_, "unibite");
  p.keeper->OnRound([](const BestEntry&, const KeepOutcome&) { unibite_page_rounds_changed(); });
  return *p.keeper;
}

bool Rounds::Restarting() {
  Pieces& p = *pieces_;
  if (p.keeper == nullptr) return false;
  const uint32_t seed = board_      ? static_cast<uint32_t>(std::rand())
                        : haveSeed_ ? seed_
                                    : static_cast<uint32_t>(std::time(nullptr));
  std::srand(seed);
  p.keeper->Restart(seed);
  return true;
}

std::string Rounds::Recording() const {
  return pieces_->keeper != nullptr ? pieces_->keeper->Recording() : "";
}

bool Rounds::skipping() const { return pieces_->skip != nullptr && pieces_->skip->skipping(); }

Rounds& TheRounds() {
  static Rounds rounds;
  return rounds;
}

}  // namespace host::web

extern "C" {

// The next run plays today's challenge of `date` (YYYY-MM-DD, UTC, which
// the page knows). Returns 1 when taken.
EMSCRIPTEN_KEEPALIVE int unibite_play_daily(const char* date) {
  if (!host::ValidDate(date)) return 0;
  host::web::TheRounds().PlayDaily(date);
  return 1;
}

// The next run shows the recording `text`, from its frame `from` (the
// frames before run unseen) to `tail` frames after its end. Returns 1 when
// the text is a recording this build plays; otherwise 0, and the reason is
// on the console.
EMSCRIPTEN_KEEPALIVE int unibite_watch(const char* text, double from, double tail) {
  std::string why;
  if (host::web::TheRounds().Watch(text, static_cast<int64_t>(from), static_cast<int64_t>(tail),
                                   why)) {
    return 1;
  }
  emscripten_log(EM_LOG_CONSOLE | EM_LOG_ERROR, "unibite: %s", why.c_str());
  return 0;
}

// 1 while a watched run skips the frames before its round: the page runs
// them as fast as it can.
EMSCRIPTEN_KEEPALIVE int unibite_skipping() { return host::web::TheRounds().skipping() ? 1 : 0; }

}  // extern "C"
