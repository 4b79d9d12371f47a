// SPDX-License-Identifier: MIT
// Key scripts for the headless backend: which keys change on which frame;
// and recordings, the key scripts that the game writes of a round played.
//
// After '#' comments are removed, each non-empty line is
//   F KEY down | F KEY up | F unreadable
// F is the StepFrame call (1 = first) whose keyboard sample first sees the
// change; KEY is z, up, down, escape, or a scan code in decimal or 0x hex.
// "unreadable" means the keyboard cannot be read in frame F.
//
// A recording is a key script whose first line (comments aside) is the
// version line, "unibite-keys 1". It then holds, in this order:
//   seed S              the seed rand() got right after start-up
//   the key lines above, their frames never going backwards, and
//   F check HEX         StateChecksum (game/state.h) of the game state
//                       after frame F (16 hex digits), every 60 frames and
//                       at the end
//   F end               the recording's last frame (0: none ran), which has
//                       its check line; the last line, so that a cut-off
//                       recording is seen as such
// No frame lies more than 60 frames past the check before it (frame 0 at
// the start). Fields are separated by spaces or tabs; every other byte of a
// line must belong to a field (printable ASCII) or to its comment (anything
// but NUL). Lines end with a line feed, or a carriage return and a line feed.
//
// A recording without its end line was cut short as it was written (the
// recorder killed, the machine stopped, the disk full). It is read up to
// its last whole line, one that ends with a line feed: a half-written line
// after it is left out, whatever it holds. What remains can be played and
// its checks verified.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace host {

// The version line's word and the one version this program reads and
// writes. A later format changes the number, so that an older program
// refuses it clearly instead of misreading it.
constexpr const char* kRecordingMagic = "unibite-keys";
constexpr int64_t kRecordingVersion = 1;
// Frames between two checksums in a recording.
constexpr int64_t kCheckEvery = 60;
// The largest key script or recording read; a recorder ends its recording
// before it would grow past it.
constexpr size_t kMaxKeyScriptBytes = 64u << 20;
// The largest frame number a script may name.
constexpr int64_t kMaxScriptFrame = int64_t{1} << 40;

// `token` in double quotes for a message, cut to a readable length (40
// bytes, then "..."), with bytes outside printable ASCII shown as \xNN.
std::string Quote(std::string_view token);

// The name a key script gives `code` ("z", "up", "down", "escape"), or
// null for a key that is written as its scan code.
const char* KeyName(int32_t code);

// Where the headless backend gets its keyboard from, frame by frame.
class KeySource {
 public:
  virtual ~KeySource() = default;

  // The keys held in frame `frame` (1 = first; called once per frame, in
  // order); false when the keyboard cannot be read in that frame.
  virtual bool Sample(int64_t frame, platform::KeySample& sample) = 0;
};

struct KeyEvent {
  int64_t frame = 0;
  int32_t code = -1;  // -1 for "unreadable"
  bool down = false;
};

// A check line of a recording.
struct StateCheck {
  int64_t frame = 0;
  uint64_t checksum = 0;
};

class KeyScript : public KeySource {
 public:
  // Parses `text`; on a bad line returns false with `error` naming the
  // source and the line ("keys.txt:3: ..."). With `recordingOnly`, text
  // that is not a recording is refused in the same way.
  bool Parse(const std::string& text, const std::string& sourceName, std::string& error,
             bool recordingOnly = false);

  // Applies the changes for frame `frame` to the held-key state; returns
  // false when the keyboard is unreadable in that frame.
  bool Sample(int64_t frame, platform::KeySample& sample) override;

  // What a recording holds beyond its keys (a plain script: false, 0, 0,
  // none). The last frame of a recording cut short is the last one its
  // whole lines name.
  bool isRecording() const { return recording_; }
  uint32_t seed() const { return seed_; }
  int64_t lastFrame() const { return lastFrame_; }
  const std::vector<StateCheck>& checks() const { return checks_; }

  // For a recording cut short, where ("r.rec is cut short at line 9, after
  // frame 300"); empty for a complete one. One cut short before its seed
  // line holds nothing of the round and is refused by Parse.
  const std::string& cut() const { return cut_; }

 private:
  std::vector<KeyEvent> events_;  // in frame order
  size_t next_ = 0;
  platform::KeySample held_;
  bool recording_ = false;
  uint32_t seed_ = 0;
  int64_t lastFrame_ = 0;
  std::vector<StateCheck> checks_;  // in frame order
  std::string cut_;
};

}  // namespace host
