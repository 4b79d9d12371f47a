// SPDX-License-Identifier: MIT
// The sound player on SDL_mixer (sound_player.h).
#include "host/sdl/sound_player.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/asset_file.h"

namespace host {

namespace {

// The rate the effects are rendered at (no resampling when they load) and a
// buffer small enough that a sound leaves the mixer within its frame.
constexpr int kRate = 44100;
constexpr int kBufferFrames = 512;
// Effects overlap rarely and briefly; a few spare channels are plenty.
constexpr int kChannels = 16;
// Quiet beside whatever else plays on the desktop; the effects themselves
// peak well below full scale, so several at once never clip.
constexpr int kVolume = MIX_MAX_VOLUME * 40 / 100;
// The longest effect is under a second, about 80 KB.
constexpr size_t kMaxSoundFileBytes = 4 << 20;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library writes a few lines of its own on stderr when it finds no
// device (no sound card, no configuration), before SDL gives up and tells us
// why in one line. Its messages are turned off where SDL will find it: the
// library is looked up at run time, as SDL does, and kept loaded so that SDL
// gets the same copy. Without ALSA this does nothing.
void QuietAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set != nullptr) set(IgnoreAlsaMessage);
}

// SDL's disk driver (SDL_AUDIODRIVER=disk, for tests) writes the sound into
// the file SDL_DISKAUDIOFILE names, or sdlaudio.raw, opened by name: a FIFO
// nobody reads would hold the game there for good. Empty when the file can
// be used (not there yet, a regular file, a device such as /dev/null),
// otherwise why not.
std::string DiskAudioFileFault() {
  const char* named = SDL_getenv("SDL_DISKAUDIOFILE");
  const std::string path = named != nullptr ? named : "sdlaudio.raw";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "" : "SDL_DISKAUDIOFILE \"" + path + "\": " + std::strerror(errno);
  }
  if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) return "";
  return "SDL_DISKAUDIOFILE \"" + path + "\" " +
         (S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file");
}

}  // namespace

bool ConvertedSoundBytes(const uint8_t* data, size_t size, int rate, int frameBytes,
                         uint64_t& converted, std::string& why) {
  converted = 0;
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    why = "not a WAV file";
    return false;
  }
  // The chunks after the RIFF head, each an id, a size and its bytes padded
  // to an even length; the format comes before the data.
  uint32_t tag = 0, sampleRate = 0, blockAlign = 0;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= size;) {
    const uint8_t* chunk = data + at;
    const uint64_t length = Le(chunk + 4, 4);
    const uint64_t held = std::min<uint64_t>(length, size - at - 8);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (held < 16) break;
      tag = Le(chunk + 8, 2);
      sampleRate = Le(chunk + 12, 4);
      blockAlign = Le(chunk + 20, 2);
      // WAVE_FORMAT_EXTENSIBLE names its encoding in the first two bytes of
      // its sub-format.
      if (tag == 0xFFFE && held >= 26) tag = Le(chunk + 32, 2);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) break;
      if (tag != 1 && tag != 3 && tag != 6 && tag != 7) {
        why = "WAV encoding " + std::to_string(tag) +
              " is not one this game reads (PCM, floating point, A-law or mu-law)";
        return false;
      }
      if (sampleRate == 0 || blockAlign == 0 || rate <= 0 || frameBytes <= 0) break;
      const uint64_t frames = held / blockAlign;
      // Rounded up: the converter never makes fewer frames than the ratio.
      const uint64_t out = (frames * static_cast<uint64_t>(rate) + sampleRate - 1) / sampleRate;
      converted = out * static_cast<uint64_t>(frameBytes);
      return true;
    }
    at += 8 + length + (length & 1);
  }
  why = "a broken WAV header";
  return false;
}

void SoundPlayer::Open(bool muted) {
  muted_ = muted;
  if (open_) return;
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "unibite: playing without sound: %s\n", SDL_GetError());
    return;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  const std::string diskFault =
      driver != nullptr && std::strcmp(driver, "disk") == 0 ? DiskAudioFileFault() : "";
  if (!diskFault.empty()) {
    std::fprintf(stderr, "unibite: playing without sound: %s\n", diskFault.c_str());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  // Exactly this format: SDL converts for a device that wants another, so
  // the buffer keeps its length in time.
  if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, 2, kBufferFrames, nullptr, 0) != 0) {
    std::fprintf(stderr, "unibite: playing without sound: %s\n", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  int rate = kRate, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&rate, &format, &channels) != 0) {
    frameBytes_ = static_cast<int>(SDL_AUDIO_BITSIZE(format) / 8) * channels;
  }
  // At once, so that the count starts with (nearly always) the first buffer
  // mixed.
  Mix_SetPostMix(PostMix, this);
  open_ = true;
  Mix_AllocateChannels(kChannels);
  Mix_Volume(-1, kVolume);

  // Found and read as the pictures are (the working directory, then the
  // game's folders; a regular file, its size capped), then decoded from
  // memory.
  uint64_t total = 0;
  for (int32_t effect = 0; effect < kSoundEffectCount; ++effect) {
    std::vector<uint8_t> bytes;
    std::string why;
    uint64_t converted = 0;
    if (!platform::ReadGameFile(kSoundFiles[effect], kMaxSoundFileBytes, bytes, why) ||
        !ConvertedSoundBytes(bytes.data(), bytes.size(), rate, frameBytes_, converted, why)) {
      std::fprintf(stderr, "unibite: cannot load sound \"%s\": %s\n", kSoundFiles[effect],
                   why.c_str());
      continue;
    }
    if (converted > kMaxEffectBytes || total + converted > kMaxEffectsBytes) {
      const bool alone = converted > kMaxEffectBytes;
      std::fprintf(stderr,
                   "unibite: cannot load sound \"%s\": it would take %.1f MiB once converted, "
                   "%s than the %u MiB %s\n",
                   kSoundFiles[effect], static_cast<double>(converted) / (1 << 20),
                   alone ? "more" : "and the effects together more",
                   static_cast<unsigned>((alone ? kMaxEffectBytes : kMaxEffectsBytes) >> 20),
                   alone ? "an effect may take" : "they may take");
      continue;
    }
    total += converted;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    chunks_[effect] = rw == nullptr ? nullptr : Mix_LoadWAV_RW(rw, 1);
    if (chunks_[effect] == nullptr) {
      std::fprintf(stderr, "unibite: cannot load sound \"%s\": %s\n", kSoundFiles[effect],
                   Mix_GetError());
    }
  }
}

void SoundPlayer::Close() {
  if (!open_) return;
  open_ = false;
  Mix_HaltChannel(-1);
  Mix_SetPostMix(nullptr, nullptr);
  for (Mix_Chunk*& chunk : chunks_) {
    if (chunk != nullptr) Mix_FreeChunk(chunk);
    chunk = nullptr;
  }
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundPlayer::OnEvent(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_m) {
    if (event.key.repeat) return true;
    muted_ = !muted_;
    if (muted_ && open_) Mix_HaltChannel(-1);
    return true;
  }
  // Only the device this program opened reports its loss.
  if (event.type == SDL_AUDIODEVICEREMOVED && !event.adevice.iscapture && open_ && !lost_) {
    lost_ = true;
    Mix_HaltChannel(-1);
    std::fprintf(stderr, "unibite: the audio device is gone; playing on without sound\n");
    return true;
  }
  return false;
}

void SoundPlayer::Play(int64_t step, const platform::FrameSounds& sounds) {
  if (!open_ || lost_ || muted_ || sounds.count == 0) return;
  const int64_t startNs = MonotonicNs();
  for (int32_t i = 0; i < sounds.count; ++i) {
    Mix_Chunk* chunk = chunks_[sounds.effects[i]];
    // With every channel busy the sound is left out.
    if (chunk != nullptr) Mix_PlayChannel(-1, chunk, 0);
  }
  // Noted after the sounds were started: a mix that ran in between carried
  // them but is not the one measured, so a delay is never measured short.
  std::lock_guard<std::mutex> hold(lock_);
  pendingStep_ = step;
  pendingNs_ = startNs;
}

int64_t SoundPlayer::MixedFrames() const {
  return open_ ? mixed_.load(std::memory_order_acquire) : -1;
}

bool SoundPlayer::TakeDelay(int64_t& step, int64_t& ns) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!haveDelay_) return false;
  haveDelay_ = false;
  step = delayStep_;
  ns = delayNs_;
  return true;
}

// On the mixer's thread, at the end of every buffer it mixed. It never waits
// for the main thread: when that holds the lock, the measurement moves to the
// next buffer.
void SoundPlayer::PostMix(void* self, uint8_t* /*stream*/, int len) {
  SoundPlayer& player = *static_cast<SoundPlayer*>(self);
  player.mixed_.fetch_add(len / player.frameBytes_, std::memory_order_release);
  if (!player.lock_.try_lock()) return;
  if (player.pendingNs_ != 0) {
    player.delayStep_ = player.pendingStep_;
    player.delayNs_ = MonotonicNs() - player.pendingNs_;
    player.haveDelay_ = true;
    player.pendingNs_ = 0;
  }
  player.lock_.unlock();
}

}  // namespace host
