// The platform's own state behind the operations of ops.h: the frame being
// composed, the key counts, the texture slots and the window request. The
// host loop and the backends reach it here; the game never does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/canvas.h"
#include "platform/keyboard.h"

namespace platform {

// The caption and icon asked for by ConfigureHost, for the window backend.
struct WindowRequest {
  std::string title;  // Shift_JIS bytes as SetWindowTitle took them
  std::string iconResource;
};

// A hook a window backend installs to learn of caption changes once its
// window exists. Called with the new Shift_JIS caption.
using TitleListener = void (*)(const std::string& sjisTitle);

// The frame as drawn so far: the operations recorded since the last call are
// composed first. Read-only outside the drawing operations.
canvas::Frame& CurrentFrame();

// A number that changes whenever CurrentFrame's pixels change, so that a
// backend can tell an unchanged frame from a new one.
uint64_t FrameVersion();

// When `version` is the current FrameVersion and the step to it from
// version - 1 is known: the rows [top, bottom) are the only ones whose pixels
// may differ from those of version - 1. False otherwise.
bool ChangedRows(uint64_t version, int32_t& top, int32_t& bottom);
KeyCounts& Keys();
WindowRequest& Window();
void SetTitleListener(TitleListener listener);

// The image in a texture slot, or nullptr for an empty or out-of-range slot.
const canvas::Image* Texture(int32_t slot);

// The 16 x 16 ARGB icon built into the program ("GAME_ICON").
const canvas::Image& BuiltInIcon();

}  // namespace platform
