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

namespace platform {

struct KeyEvent {
  int64_t frame = 0;
  int32_t code = -1;  // -1 for "unreadable"
  bool down = false;
};

class KeyScript {
 public:
  // Parses `text`; on a bad line returns false with `error` naming the
  // source and the line ("keys.txt:3: ...").
  bool Parse(const std::string& text, const std::string& sourceName, std::string& error);

  // Applies the changes for frame `frame` to the held-key state; returns
  // false when the keyboard is unreadable in that frame.
  bool Sample(int64_t frame, KeySample& sample);

 private:
  std::vector<KeyEvent> events_;  // in frame order
  size_t next_ = 0;
  KeySample held_;
};

}  // namespace platform
