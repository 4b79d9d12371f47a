// SPDX-License-Identifier: MIT
// The lines of a recording (recording_text.h).
#include "host/recording_text.h"

#include <cinttypes>
#include <cstdio>

#include "game/state.h"
#include "host/key_script.h"

namespace host {

namespace {

std::string Line(int64_t frame, const std::string& rest) {
  return std::to_string(frame) + " " + rest + "\n";
}

// Hashes the global gameState as it is at the call, so it must run before another frame changes
// that state; `frame` only labels the line.
std::string Check(int64_t frame) {
  char check[32];
  std::snprintf(check, sizeof check, "check %016" PRIx64, StateChecksum(gameState));
  return Line(frame, check);
}

}  // namespace

std::string RecordingText::Head(uint32_t seed, const std::string& daily) {
  std::string head =
      "# A round of unibite: \"unibite --play FILE\" shows it again, \"unibite-replay "
      "--keys FILE --verify\" checks it.\n" +
      std::string(kRecordingMagic) + " " + std::to_string(kRecordingVersion) + "\nseed " +
      std::to_string(seed) + "\n";
  if (!daily.empty()) head += "daily " + daily + "\n";
  return head;
}

std::string RecordingText::Frame(int64_t step, const platform::KeySample* sample) {
  lastStep_ = step;
  std::string text;
  // held_ stays untouched here, so a key held before and after an unreadable frame gets no new
  // line.
  if (sample == nullptr) {
    text += Line(step, "unreadable");
  } else {
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (sample->down[code] == held_.down[code]) continue;
      held_.down[code] = sample->down[code];
      // Declared outside the branch below because name may point into it until the line is built.
      char key[8];
      const char* name = KeyName(code);
      if (name == nullptr) {
        std::snprintf(key, sizeof key, "0x%02x", static_cast<unsigned>(code));
        name = key;
      }
      text += Line(step, std::string(name) + (held_.down[code] ? " down" : " up"));
    }
  }
  if (step % kCheckEvery == 0) {
    text += Check(step);
    lastCheck_ = step;
  }
  return text;
}

// Changes no member, so it can be called at any point and Frame can carry on afterwards.
std::string RecordingText::End() const {
  std::string text;
  // Before any frame lastStep_ is 0 and the text is just "0 end", without a checksum.
  if (lastStep_ > 0 && lastCheck_ != lastStep_) text += Check(lastStep_);
  return text + Line(lastStep_, "end");
}

}  // namespace host
