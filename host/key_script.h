// SPDX-License-Identifier: MIT
// Key scripts for the headless backend: which keys change on which frame.
//
// After '#' comments are removed, each non-empty line is
//   F KEY down | F KEY up | F unreadable
// F is the StepFrame call (1 = first) whose keyboard sample first sees the
// change; KEY is z, up, down, escape, or a scan code in decimal or 0x hex.
// "unreadable" means the keyboard cannot be read in frame F.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace host {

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

class KeyScript : public KeySource {
 public:
  // Parses `text`; on a bad line returns false with `error` naming the
  // source and the line ("keys.txt:3: ...").
  bool Parse(const std::string& text, const std::string& sourceName, std::string& error);

  // Applies the changes for frame `frame` to the held-key state; returns
  // false when the keyboard is unreadable in that frame.
  bool Sample(int64_t frame, platform::KeySample& sample) override;

 private:
  std::vector<KeyEvent> events_;  // in frame order
  size_t next_ = 0;
  platform::KeySample held_;
};

}  // namespace host
