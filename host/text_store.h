// SPDX-License-Identifier: MIT
// Where the game keeps its own small texts from one run to the next: the
// table of best rounds with their recordings (best_rounds.h), the settings
// (settings.h). On the desktop they are files in a folder of the player's
// (file_store.h); in the browser, entries of the page's storage.
//
// A text is replaced as a whole: a reader, even one in another process,
// finds the old text or the new, never a part of either. Writers that read,
// decide and write take the store's lock around all three, so that two games
// saving at the same moment cannot both act on what they read before the
// other wrote.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

class TextStore {
 public:
  virtual ~TextStore() = default;

  // Where the texts are, for messages (a folder's path).
  virtual std::string Where() const = 0;

  // Takes the store's lock, waiting a few seconds at most for another
  // process to let go of it. False with the reason in `why`.
  virtual bool Lock(std::string& why) = 0;
  virtual void Unlock() = 0;

  enum class Found { kText, kNone, kUnreadable };
  // Reads text `name` (at most `maxBytes`): kNone when there is none,
  // kUnreadable with the reason in `why` when it is there but cannot be read.
  virtual Found Load(const std::string& name, size_t maxBytes, std::string& text,
                     std::string& why) = 0;

  // Replaces (or makes) text `name` with `text`, durably: once this returns
  // true the text survives a crash of the system. False with the reason in
  // `why`, the old text left as it was.
  virtual bool Save(const std::string& name, const std::string& text, std::string& why) = 0;

  // Removes text `name`, if there is one.
  virtual void Remove(const std::string& name) = 0;

  // Moves text `name` out of the way under a new name of its own, which
  // nothing else uses, and returns that name in `setAside`; false with the
  // reason in `why`.
  virtual bool SetAside(const std::string& name, std::string& setAside, std::string& why) = 0;
};

// Takes a store's lock for a scope.
class StoreLock {
 public:
  explicit StoreLock(TextStore& store) : store_(store) {}
  ~StoreLock() {
    if (held_) store_.Unlock();
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool Take(std::string& why) { return held_ = store_.Lock(why); }

 private:
  TextStore& store_;
  bool held_ = false;
};

// The lines of a kept text as words, as the table of bests and the settings
// are written: a line ends at a line feed (a carriage return before it is
// dropped), a '#' starts a comment to the line's end, and words are split at
// spaces and tabs.
class TextLines {
 public:
  // `text` must outlive the reader.
  explicit TextLines(const std::string& text) : text_(text) {}
  // The next line that has words, in `words`, and its number (the first
  // line is 1) in `number`; false at the end of the text.
  bool Next(std::vector<std::string>& words, int& number);

 private:
  const std::string& text_;
  size_t pos_ = 0;
  int number_ = 0;
};

}  // namespace host
