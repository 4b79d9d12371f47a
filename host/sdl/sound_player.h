// SPDX-License-Identifier: MIT
// The window program's sound: the game's effects played through SDL_mixer,
// each started as the frame that asked for it has run, and the M key that
// mutes them.
//
// In time with the frame. The mixer hands the device buffers of 512 sample
// frames at 44100 Hz (11.6 ms); a chunk started between two of them goes into
// the next one, from its first sample. So a sound leaves the mixer at most
// one buffer after the frame that asked for it, well within the frame's
// 16.7 ms, and it begins exactly where that next buffer begins in the
// device's stream: at the count of sample frames mixed so far, which the
// frame log records for every frame (and, for frames that started sounds,
// the measured delay to the end of the mix that carried them).
//
// Failures never stop the game: without an audio device (or with one lost
// while playing) it plays on silently after one line on stderr.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/services.h"
#include "unibite/sounds.h"

union SDL_Event;
struct Mix_Chunk;

namespace host {

// The most an effect may take once converted to the device's format (about
// 24 seconds at 44.1 kHz in 16-bit stereo; the longest effect takes under a
// second) and the most all of them may take together. Decoding a small file
// at a low rate can make it hundreds of times larger: the size is told from
// the file's header, before anything is decoded.
inline constexpr uint64_t kMaxEffectBytes = 4u << 20;
inline constexpr uint64_t kMaxEffectsBytes = 16u << 20;

// The bytes the WAV file `data` takes once decoded and converted to `rate`
// sample frames a second of `frameBytes` bytes each, told from its header (the
// data chunk as far as the file holds it). False with `why` for a file that
// is not a WAV file of an encoding SDL converts sample by sample (PCM,
// floating point, A-law, mu-law), or whose header is broken.
bool ConvertedSoundBytes(const uint8_t* data, size_t size, int rate, int frameBytes,
                         uint64_t& converted, std::string& why);

class SoundPlayer {
 public:
  SoundPlayer() = default;
  ~SoundPlayer() { Close(); }
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Opens the audio device and reads the effects from kSoundFiles, found
  // as the pictures are (platform::ResolveAssetPath). Needs SDL initialised.
  // Without a device it prints one line on stderr and every call below does
  // nothing; an effect that cannot be read, or that would pass
  // kMaxEffectBytes or, with those before it, kMaxEffectsBytes once
  // converted, gets one line naming its file and stays silent. `muted`
  // starts it muted.
  void Open(bool muted);

  // Stops every sound and closes the device; before SDL_Quit.
  void Close();

  // Takes the events that are the player's: M (press, not repeat) mutes and
  // unmutes; the loss of the audio device silences it for good, with one
  // line on stderr. True for an event it took, which nobody else should act
  // on.
  bool OnEvent(const SDL_Event& event);

  // Starts the effects of StepFrame call `step` now, unless muted.
  void Play(int64_t step, const platform::FrameSounds& sounds);

  // Sample frames the mixer has handed to the device since it opened: where
  // a sound started now begins in the device's stream. -1 without a device.
  int64_t MixedFrames() const;

  // The latest measured delay, once: the effects of `step` left the mixer
  // (the end of the mix of the first buffer that carries them) `ns` after
  // Play started them. False when there is no new measurement.
  bool TakeDelay(int64_t& step, int64_t& ns);

 private:
  static void PostMix(void* self, uint8_t* stream, int len);

  bool open_ = false;
  bool muted_ = false;
  bool lost_ = false;
  int frameBytes_ = 4;  // bytes of one sample frame on the device
  Mix_Chunk* chunks_[kSoundEffectCount] = {};
  std::atomic<int64_t> mixed_{0};

  // Shared with the mixer's thread: the sounds waiting to be heard (started
  // at pendingNs_, 0 when none) and the last delay measured.
  std::mutex lock_;
  int64_t pendingStep_ = 0, pendingNs_ = 0;
  int64_t delayStep_ = 0, delayNs_ = 0;
  bool haveDelay_ = false;
};

}  // namespace host
