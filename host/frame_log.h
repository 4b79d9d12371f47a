// SPDX-License-Identifier: MIT
// The window program's frame log (UNIBITE_FRAME_LOG=FILE): one line per
// event of the frame loop, for the real-window test and the pacing report.
// The game knows nothing of it. Lines:
//   seed S            the calendar second InitializeGame seeded rand() from,
//                     or the seed of a recording (--record, --play)
//   step N T R KEYS   StepFrame call N began its frame at monotonic T ns and
//                     returned R; KEYS is the sample's held scan codes in hex
//                     ("-" none, "unreadable" when the sample failed); under
//                     --play, those of the real keyboard, not the recording's
//   wait D T          a pacing sleep to D ms (monotonic) woke at T ns
//   pause T / resume T   the window lost / regained the focus
//   mixed N C         just before step N's line, with an audio device: the
//                     mixer had handed C sample frames to the device when the
//                     sounds of StepFrame call N were started, so they begin
//                     at frame C of the device's stream
//   heard N D         the sounds of call N left the mixer (the end of the mix
//                     that carried them) D ns after they were started
//   present HOW       once, first: how frames reach the window, "gpu" and the
//                     renderer (through SDL's renderer) or "surface" and why
//                     (the window surface, magnified by the canvas)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/keyboard.h"

namespace host {

class FrameLog {
 public:
  // Opens the file UNIBITE_FRAME_LOG names; without it, every call below
  // does nothing.
  FrameLog();
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  bool enabled() const { return file_ != nullptr; }

  void Seed(long long second);
  // `sample` is null when the keyboard could not be read.
  void Step(int64_t step, int64_t startNs, int32_t result, const platform::KeySample* sample);
  void Wait(int64_t deadlineMs, int64_t wokeNs);
  void Focus(bool active, int64_t nowNs);
  // Nothing when `frames` is negative (no audio device).
  void Mixed(int64_t step, int64_t frames);
  void Heard(int64_t step, int64_t delayNs);
  void Presenting(const std::string& how);

 private:
  FILE* file_ = nullptr;
};

}  // namespace host
