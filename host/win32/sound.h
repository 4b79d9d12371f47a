// SPDX-License-Identifier: MIT
// The window program's sound on Windows: the game's effects mixed here and
// played through waveOut, each started as the frame that asked for it has
// run, and the M key that mutes them.
//
// waveOut rather than XAudio2: it is in every Windows, it says plainly
// when there is no audio device (no device to open), and the game's few
// short effects need nothing of XAudio2's voices and effects. The mixer
// thread keeps three buffers of 512 sample frames at 44100 Hz (11.6 ms
// each) queued on the device; an effect started between two of them goes
// into the next one to be filled, from its first sample.
//
// Failures never stop the game: without an audio device (or with one lost
// while playing) it plays on silently after one line on stderr; an effect
// that cannot be read gets one line naming its file and stays silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "unibite/sounds.h"

namespace host {

class WaveSound {
 public:
  WaveSound() = default;
  ~WaveSound() { Close(); }
  WaveSound(const WaveSound&) = delete;
  WaveSound& operator=(const WaveSound&) = delete;

  // Reads the effects from kSoundFiles (relative to the working directory,
  // else beside the program, as the pictures are) and opens the device.
  // `muted` starts it muted.
  void Open(bool muted);

  // Stops every sound and closes the device.
  void Close();

  // M: mutes or unmutes (what plays goes on, silent).
  void ToggleMute() { muted_ = !muted_; }
  bool muted() const { return muted_; }

  // Starts the effects of StepFrame call `step` now, unless muted.
  void Play(int64_t step, const platform::FrameSounds& sounds);

  // Sample frames the mixer has handed to the device since it opened: where
  // a sound started now begins in the device's stream. -1 without a device.
  int64_t MixedFrames() const { return open_ ? mixed_.load() : -1; }

 private:
  struct Voice {
    int32_t effect;
    size_t at;  // the next sample
  };

  void Mix();  // the mixer thread

  std::vector<int16_t> effects_[kSoundEffectCount];  // mono, 44100 Hz
  std::vector<Voice> voices_;                        // guarded by lock_
  std::mutex lock_;
  std::thread mixer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> muted_{false};
  std::atomic<int64_t> mixed_{0};
  bool open_ = false;
  void* device_ = nullptr;  // HWAVEOUT
  void* event_ = nullptr;   // signalled as a buffer is done
};

}  // namespace host
