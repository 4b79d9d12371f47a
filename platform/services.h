// SPDX-License-Identifier: MIT
// What the platform keeps behind the operations of ops.h, for the host: the
// key counts it feeds, the window request it shows, the frame composer
// whose frames it presents, and the sound effects it plays. The game never
// reaches these; it only calls the operations.
#pragma once

#include <cstdint>
#include <string>

#include "platform/canvas.h"
#include "platform/compose.h"
#include "platform/keyboard.h"

namespace platform {

// The caption and icon asked for by the game, for the window backend.
struct WindowRequest {
  std::string title;  // Shift_JIS bytes as SetWindowTitle took them
  std::string iconResource;
  uint64_t titleVersion = 0;  // one more each time the title is set
};

// The key counts KeyHeldFrames reads; the host updates them once per frame.
KeyCounts& Keys();

// The caption and icon as the game last set them.
const WindowRequest& Window();

// The composer that records the game's drawing; the host composes each
// frame with it after StepFrame.
FrameComposer& Composer();

// The most sound effects one frame can start; the game asks for one or two.
// A frame that asks for more is at fault, and its further ones are dropped,
// so that a runaway frame cannot grow the list.
constexpr int32_t kMaxFrameSounds = 32;

// The sound effects one frame asked for, in call order.
struct FrameSounds {
  int32_t count = 0;
  int32_t effects[kMaxFrameSounds] = {};
};

// Takes the effects asked for since the last call, leaving none: the host
// takes them after every StepFrame.
FrameSounds TakeSounds();

// The 16 x 16 ARGB icon built into the program ("GAME_ICON").
const canvas::Image& BuiltInIcon();

}  // namespace platform
