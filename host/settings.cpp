// SPDX-License-Identifier: MIT
// The settings kept between runs (settings.h).
#include "host/settings.h"

#include <cstring>
#include <vector>

namespace host {

namespace {

// Turns the kept settings text into a Settings value and back, and splits such texts into words.
// LoadSettings fetches the text from the store and Parse walks it through TextLines::Next, one
// line's words at a time. FormatSettings writes the very words Parse accepts, so the two must
// change together. Trouble while loading ends up in `note`, and the caller gets a usable Settings
// either way.
constexpr const char* kMagic = "unibite-settings";
constexpr size_t kMaxBytes = 64 << 10;

// Reads `text` into `settings`; empty, or what is wrong with it.
std::string Parse(const std::string& text, Settings& settings) {
  bool head = false;
  std::string wrong;
  TextLines lines(text);
  std::vector<std::string> w;
  for (int number = 0; lines.Next(w, number);) {
    // The first line that has words must be the header; comments and blank lines may stand before
    // it.
    if (!head) {
      if (w.size() != 2 || w[0] != kMagic) return "is not a settings file of unibite";
      if (w[1] != "1") return "is of another version (" + w[1] + "); this program reads version 1";
      head = true;
      continue;
    }
    if (w.size() == 2 && w[0] == "sound" && (w[1] == "on" || w[1] == "off")) {
      settings.muted = w[1] == "off";
    } else if (w.size() == 2 && w[0] == "screen" && (w[1] == "window" || w[1] == "full")) {
      settings.fullscreen = w[1] == "full";
    } else if (wrong.empty()) {
      // Only the first bad line is reported, but reading goes on, so good lines after it still
      // count. LoadSettings recognises this case by the opening words "is damaged".
      wrong = "is damaged (line " + std::to_string(number) +
              ": expected \"sound on\", \"sound off\", \"screen window\" or \"screen full\")";
    }
  }
  if (!head) return "is empty";
  return wrong;
}

}  // namespace

Settings LoadSettings(TextStore& store, std::string& note) {
  note.clear();
  Settings settings;
  std::string text, why;
  const std::string path = store.Where() + "/" + kSettingsName;
  switch (store.Load(kSettingsName, kMaxBytes, text, why)) {
    case TextStore::Found::kNone: return settings;
    case TextStore::Found::kUnreadable:
      note =
          "cannot read the settings \"" + path + "\": " + why + " (the game starts without them)";
      return settings;
    case TextStore::Found::kText: break;
  }
  Settings read;
  const std::string wrong = Parse(text, read);
  if (wrong.empty()) return read;
  // What could be read of a damaged file is kept; of another file, nothing.
  if (wrong.rfind("is damaged", 0) == 0) settings = read;
  std::string asName;
  // Renaming keeps the bad text from being replaced by the next SaveSettings, which writes under
  // the original name.
  if (store.SetAside(kSettingsName, asName, why)) {
    note = "the settings \"" + path + "\" " + wrong + ": they are set aside as \"" + asName + "\"";
  } else {
    note = "the settings \"" + path + "\" " + wrong + ", and cannot be set aside: " + why;
  }
  return settings;
}

std::string FormatSettings(const Settings& settings) {
  return std::string(kMagic) +
         " 1\n# Kept by the game: M turns the sound off and on, F11 or Alt+Enter switches full "
         "screen.\nsound " +
         (settings.muted ? "off" : "on") + "\nscreen " + (settings.fullscreen ? "full" : "window") +
         "\n";
}

bool SaveSettings(TextStore& store, const Settings& settings, std::string& why) {
  return store.Save(kSettingsName, FormatSettings(settings), why);
}

bool TextLines::Next(std::vector<std::string>& words, int& number) {
  while (pos_ < text_.size()) {
    size_t eol = text_.find('\n', pos_);
    if (eol == std::string::npos) eol = text_.size();
    // A comment, or the carriage return of a line ending in CR LF, ends
    // the line's words early.
    const void* hash = std::memchr(text_.data() + pos_, '#', eol - pos_);
    size_t end =
        hash != nullptr ? static_cast<size_t>(static_cast<const char*>(hash) - text_.data()) : eol;
    if (end == eol && end > pos_ && text_[end - 1] == '\r') --end;
    const size_t from = pos_;
    // For a last line without a line feed this is one past the text's size, which ends the loop on
    // the next call.
    pos_ = eol + 1;
    ++number_;
    words.clear();
    std::string word;
    // Runs up to and including `end`, so that the last word is pushed too; `k == end` is tested
    // first because that character is not part of the words. For "sound on\r\n", `end` is 8: k = 5
    // pushes "sound" and k = 8 pushes "on".
    for (size_t k = from; k <= end; ++k) {
      if (k == end || text_[k] == ' ' || text_[k] == '\t') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += text_[k];
      }
    }
    if (!words.empty()) {
      number = number_;
      return true;
    }
  }
  return false;
}

}  // namespace host
