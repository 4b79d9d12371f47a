// SPDX-License-Identifier: MIT
// Reading key scripts (key_script.h).
#include "host/key_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace host {

using platform::KeySample;

namespace {

bool ParseNumber(const std::string& word, int64_t& value) {
  if (word.empty()) return false;
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const char* begin = word.c_str() + (hex ? 2 : 0);
  if (*begin == '\0' || *begin == '-' || *begin == '+') return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

bool ParseKey(std::string word, int32_t& code) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const struct {
    const char* name;
    int32_t code;
  } kNamed[] = {{"z", kKeyZ}, {"up", kKeyUp}, {"down", kKeyDown}, {"escape", kKeyEscape}};
  for (const auto& key : kNamed) {
    if (word == key.name) {
      code = key.code;
      return true;
    }
  }
  int64_t v = 0;
  if (!ParseNumber(word, v) || v < 0 || v >= kKeyCodeCount) return false;
  code = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool KeyScript::Parse(const std::string& text, const std::string& sourceName, std::string& error) {
  events_.clear();
  next_ = 0;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string where = sourceName + ":" + std::to_string(lineNumber) + ": ";
    KeyEvent event;
    if (!ParseNumber(w[0], event.frame) || event.frame < 1) {
      error = where + "frame must be a number from 1 up";
      return false;
    }
    if (w.size() == 2 && w[1] == "unreadable") {
      event.code = -1;
    } else if (w.size() == 3 && (w[2] == "down" || w[2] == "up")) {
      if (!ParseKey(w[1], event.code)) {
        error = where + "unknown key \"" + w[1] + "\" (z, up, down, escape or a scan code 0..237)";
        return false;
      }
      event.down = w[2] == "down";
    } else {
      error = where + "expected \"F KEY down\", \"F KEY up\" or \"F unreadable\"";
      return false;
    }
    events_.push_back(event);
  }
  std::stable_sort(events_.begin(), events_.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
  return true;
}

bool KeyScript::Sample(int64_t frame, KeySample& sample) {
  bool readable = true;
  while (next_ < events_.size() && events_[next_].frame <= frame) {
    const KeyEvent& e = events_[next_++];
    if (e.code < 0) {
      if (e.frame == frame) readable = false;
    } else {
      held_.down[e.code] = e.down;
    }
  }
  sample = held_;
  return readable;
}

}  // namespace host
