// SPDX-License-Identifier: MIT
// Reading key scripts and recordings (key_script.h). Parsing is strict: a
// byte that belongs to no field, a sign, a doubled prefix or a number out of
// range is an error naming the line, never read past or guessed at.
#include "host/key_script.h"

#include <algorithm>
#include <cctype>

namespace host {

using platform::KeySample;

namespace {

constexpr size_t kQuoteBytes = 40;

const struct {
  const char* name;
  int32_t code;
} kNamed[] = {{"z", kKeyZ}, {"up", kKeyUp}, {"down", kKeyDown}, {"escape", kKeyEscape}};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits only, in decimal or after one 0x in hex (when `hex` allows it),
// up to `max`; no sign, no space, no second prefix.
bool ParseNumber(std::string_view word, bool hex, uint64_t max, uint64_t& value) {
  int base = 10;
  if (hex && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  if (word.empty()) return false;
  uint64_t v = 0;
  for (char c : word) {
    const int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return false;
    if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  value = v;
  return true;
}

bool ParseFrame(std::string_view word, int64_t min, int64_t& frame) {
  uint64_t v = 0;
  if (!ParseNumber(word, true, kMaxScriptFrame, v) || static_cast<int64_t>(v) < min) return false;
  frame = static_cast<int64_t>(v);
  return true;
}

bool ParseKey(std::string_view word, int32_t& code) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& key : kNamed) {
    if (lower == key.name) {
      code = key.code;
      return true;
    }
  }
  uint64_t v = 0;
  if (!ParseNumber(word, true, kKeyCodeCount - 1, v)) return false;
  code = static_cast<int32_t>(v);
  return true;
}

char HexChar(unsigned v) { return "0123456789abcdef"[v & 15]; }

// Splits one line (without its line feed) into its fields. False with
// `error` when a byte belongs neither to a field nor to the comment.
bool SplitLine(std::string_view line, std::vector<std::string_view>& fields, std::string& error) {
  fields.clear();
  size_t start = std::string_view::npos;
  for (size_t i = 0; i <= line.size(); ++i) {
    const unsigned char c = i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
    const bool field = c > 0x20 && c < 0x7F && c != '#';
    if (field) {
      if (start == std::string_view::npos) start = i;
      continue;
    }
    if (start != std::string_view::npos) {
      fields.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    }
    if (c == ' ' || c == '\t') continue;
    size_t at = i;
    if (c == '#') {
      // A comment runs to the end of the line and may hold any text, but a
      // NUL is no text: it would hide the rest of the line from a reader.
      at = line.find('\0', i);
      if (at == std::string_view::npos) return true;
    }
    const unsigned char bad = static_cast<unsigned char>(line[at]);
    std::string byte = "0x";
    byte += HexChar(bad >> 4);
    byte += HexChar(bad);
    error = "byte " + byte + (bad == 0 ? " (NUL)" : "") + " at column " + std::to_string(at + 1) +
            " belongs to no field";
    return false;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view token) {
  std::string out = "\"";
  for (size_t i = 0; i < token.size() && i < kQuoteBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += HexChar(c >> 4);
      out += HexChar(c);
    }
  }
  out += '"';
  if (token.size() > kQuoteBytes) out += "...";
  return out;
}

const char* KeyName(int32_t code) {
  for (const auto& key : kNamed) {
    if (key.code == code) return key.name;
  }
  return nullptr;
}

bool KeyScript::Parse(const std::string& text, const std::string& sourceName, std::string& error,
                      bool recordingOnly) {
  events_.clear();
  checks_.clear();
  cut_.clear();
  next_ = 0;
  held_ = KeySample();
  recording_ = false;
  seed_ = 0;
  lastFrame_ = 0;
  const std::string version =
      std::string(kRecordingMagic) + " " + std::to_string(kRecordingVersion);

  bool first = true;      // no line but comments yet
  bool haveSeed = false;  // a recording's seed line was read
  bool ended = false;     // a recording's end line was read
  int64_t latest = 0;     // the highest frame named so far
  int64_t lastCheck = 0;  // the frame of a recording's last check line
  int cutLine = 0;        // the line at which a recording is cut short
  std::vector<std::string_view> w;
  std::string why;
  size_t pos = 0;
  int lineNumber = 1;
  for (; pos < text.size(); ++lineNumber) {
    size_t eol = text.find('\n', pos);
    // The recorder ends every line with a line feed: a recording's last
    // line without one was cut off as it was written (only its end line,
    // when edited by hand, may lack it).
    const bool whole = eol != std::string::npos;
    if (!whole) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    // Line ends of another system (CR LF) are line ends too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = sourceName + ":" + std::to_string(lineNumber) + ": ";
    if (!whole && recording_ && !ended &&
        (!SplitLine(line, w, why) || w.size() != 2 || w[1] != "end")) {
      cutLine = lineNumber;
      break;
    }

    // Whether this is a recording at all is decided by its first line, even
    // when that line is no text.
    if (first && recordingOnly) {
      const size_t begin = line.find_first_not_of(" \t");
      const bool comment = begin == std::string_view::npos || line[begin] == '#';
      if (!comment) {
        const std::string_view rest = line.substr(begin);
        const size_t n = std::string_view(kRecordingMagic).size();
        if (rest.substr(0, n) != kRecordingMagic ||
            (rest.size() > n && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '#')) {
          error = sourceName + " is not a unibite recording (its first line is not \"" + version +
                  "\")";
          return false;
        }
      }
    }
    if (!SplitLine(line, w, why)) {
      error = where + why;
      return false;
    }
    if (w.empty()) continue;
    if (ended) {
      error = where + "a line after the recording's end line";
      return false;
    }
    if (w[0] == kRecordingMagic) {
      uint64_t v = 0;
      if (!first) {
        error = where + "the version line \"" + version + "\" must come first";
        return false;
      }
      if (w.size() != 2 || !ParseNumber(w[1], false, UINT32_MAX, v)) {
        error = where + "expected the version line \"" + version + "\"";
        return false;
      }
      if (v != static_cast<uint64_t>(kRecordingVersion)) {
        error = sourceName + " is a recording of version " + std::to_string(v) +
                "; this program reads version " + std::to_string(kRecordingVersion);
        return false;
      }
      first = false;
      recording_ = true;
      continue;
    }
    first = false;
    if (w[0] == "seed") {
      uint64_t v = 0;
      if (!recording_) {
        error = where + "a seed line belongs to a recording (first line \"" + version + "\")";
        return false;
      }
      if (haveSeed || latest > 0) {
        error = where + "one seed line, before the first frame";
        return false;
      }
      if (w.size() != 2 || !ParseNumber(w[1], false, UINT32_MAX, v)) {
        error = where + "expected \"seed S\" with S from 0 to 4294967295";
        return false;
      }
      seed_ = static_cast<uint32_t>(v);
      haveSeed = true;
      continue;
    }

    int64_t frame = 0;
    const bool endLine = w.size() == 2 && w[1] == "end";
    if (!ParseFrame(w[0], endLine ? 0 : 1, frame)) {
      error = where + "frame " + Quote(w[0]) + " is not a number from " + (endLine ? "0" : "1") +
              " to " + std::to_string(kMaxScriptFrame);
      return false;
    }
    if (recording_) {
      if (!haveSeed) {
        error = where + "the seed line must come before the first frame";
        return false;
      }
      if (frame < latest) {
        error = where + "frame " + std::to_string(frame) + " comes after frame " +
                std::to_string(latest) + ": frames must not go backwards";
        return false;
      }
      // The recorder checks the state every kCheckEvery frames: a frame
      // further past the last check than that is not in a recording it
      // wrote (and could take days to replay).
      if (frame - lastCheck > kCheckEvery) {
        error = where + "frame " + std::to_string(frame) + " lies more than " +
                std::to_string(kCheckEvery) + " frames past the last check (frame " +
                std::to_string(lastCheck) + "): not a recording this program wrote";
        return false;
      }
    }
    latest = std::max(latest, frame);

    KeyEvent event;
    event.frame = frame;
    if (w.size() == 2 && w[1] == "unreadable") {
      event.code = -1;
    } else if (w.size() == 3 && (w[2] == "down" || w[2] == "up")) {
      if (!ParseKey(w[1], event.code)) {
        error =
            where + "unknown key " + Quote(w[1]) + " (z, up, down, escape or a scan code 0..237)";
        return false;
      }
      event.down = w[2] == "down";
    } else if (recording_ && w.size() == 3 && w[1] == "check") {
      uint64_t sum = 0;
      if (w[2].size() != 16 || !ParseNumber("0x" + std::string(w[2]), true, UINT64_MAX, sum)) {
        error = where + "checksum " + Quote(w[2]) + " is not 16 hex digits";
        return false;
      }
      if (!checks_.empty() && checks_.back().frame == frame) {
        error = where + "a second check line for frame " + std::to_string(frame);
        return false;
      }
      checks_.push_back({frame, sum});
      lastCheck = frame;
      continue;
    } else if (recording_ && endLine) {
      // Its last frame's state is checked too: without it the end of the
      // round would go unverified.
      if (frame > 0 && (checks_.empty() || checks_.back().frame != frame)) {
        error = where + "the recording ends at frame " + std::to_string(frame) +
                " without a check line for that frame";
        return false;
      }
      lastFrame_ = frame;
      ended = true;
      continue;
    } else {
      error = where + (recording_ ? "expected \"F KEY down\", \"F KEY up\", \"F unreadable\", "
                                    "\"F check HEX\" or \"F end\""
                                  : "expected \"F KEY down\", \"F KEY up\" or \"F unreadable\"");
      return false;
    }
    events_.push_back(event);
  }
  if (recordingOnly && !recording_) {
    error = sourceName + " is not a unibite recording (it has no line \"" + version + "\")";
    return false;
  }
  if (recording_ && !ended) {
    // Cut short (the recorder killed, its disk full): what it holds up to
    // its last whole line is kept and can be played and checked.
    if (cutLine == 0) cutLine = lineNumber;
    if (!haveSeed) {
      error = sourceName + " is cut short at line " + std::to_string(cutLine) +
              ", before its seed line: nothing of the round is in it";
      return false;
    }
    lastFrame_ = latest;
    cut_ = sourceName + " is cut short at line " + std::to_string(cutLine) + ", after frame " +
           std::to_string(latest);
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
