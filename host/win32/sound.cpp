// SPDX-License-Identifier: MIT
// The effects through waveOut (sound.h).
// windows.h first: the headers of its parts build on it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include "host/win32/sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/asset_file.h"

namespace host {

namespace {

// Loads the effects as 16-bit mono samples, then mixes them on a thread of its own into three
// small buffers that waveOut plays in turn. Open reads the files first and starts the thread last,
// so the samples stay unchanged while Mix reads them. Play only queues voices, each an effect and
// a position in it, and Mix advances and drops them; the lock guards that shared list. Close stops
// and joins the thread before it gives back the device and the event the thread uses.
constexpr uint32_t kRate = 44100;
// 512 frames at 44100 Hz last about 11.6 ms, so the three buffers together hold about 35 ms of
// sound.
constexpr size_t kBufferFrames = 512;
constexpr size_t kBuffers = 3;
// As loud as on Linux: SDL_mixer's volume 51 of 128.
constexpr int32_t kVolume = 51;
constexpr size_t kMaxSoundBytes = 16u << 20;
// Effects sounding at once; a further one takes the place of the oldest.
constexpr size_t kMaxVoices = 16;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The samples of a 16-bit PCM WAV file at 44100 Hz, mono (stereo is mixed
// down); false with the reason.
bool ReadWav(const std::vector<uint8_t>& file, std::vector<int16_t>& out, std::string& why) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    why = "not a WAV file";
    return false;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  for (size_t at = 12; file.size() - at >= 8;) {
    const uint32_t length = Le32(file.data() + at + 4);
    const uint8_t* body = file.data() + at + 8;
    const size_t room = file.size() - at - 8;
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && length >= 16 && room >= 16) {
      format = Le16(body);
      channels = Le16(body + 2);
      rate = Le32(body + 4);
      bits = Le16(body + 14);
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      data = body;
      // A data chunk that claims more bytes than the file holds is cut to those present, so a
      // truncated file still plays.
      size = std::min<size_t>(length, room);
    }
    if (length > room) break;
    at += 8 + size_t{length} + (length & 1u);
  }
  if (format != 1 || bits != 16 || rate != kRate || (channels != 1 && channels != 2) ||
      data == nullptr) {
    why = "not 16-bit PCM at 44100 Hz";
    return false;
  }
  // An incomplete last frame is dropped: 10 bytes of stereo at 4 bytes a frame give 2 frames.
  const size_t frames = size / (2u * channels);
  out.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (size_t c = 0; c < channels; ++c) {
      // The cast brings the sign back: the bytes FF FF read as 65535 and become -1.
      sum += static_cast<int16_t>(Le16(data + 2 * (i * channels + c)));
    }
    out[i] = static_cast<int16_t>(sum / channels);
  }
  return true;
}

std::string SystemText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
    return "error " + std::to_string(result);
  }
  // One UTF-16 unit takes at most three bytes in UTF-8, so the text fits with its terminator.
  char utf8[MAXERRORLENGTH * 3] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

}  // namespace

void WaveSound::Open(bool muted) {
  muted_ = muted;
  for (int32_t effect = 0; effect < kSoundEffectCount; ++effect) {
    std::vector<uint8_t> bytes;
    std::string why;
    const std::string path = platform::ResolveAssetPath(kSoundFiles[effect]);
    if (!platform::ReadAssetFile(path.c_str(), kMaxSoundBytes, bytes, why) ||
        !ReadWav(bytes, effects_[effect], why)) {
      std::fprintf(stderr, "unibite: cannot load sound \"%s\": %s\n", kSoundFiles[effect],
                   why.c_str());
      // An effect that fails to load stays empty and Play skips it; the others still sound.
      effects_[effect].clear();
    }
  }
  if (waveOutGetNumDevs() == 0) {
    std::fprintf(stderr, "unibite: playing without sound: no audio device\n");
    return;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kRate * 2;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT device = nullptr;
  // A missing event is reported as lack of memory, so both failures leave by the same path below.
  const MMRESULT opened = event == nullptr
                              ? MMSYSERR_NOMEM
                              : waveOutOpen(&device, WAVE_MAPPER, &format,
                                            reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "unibite: playing without sound: %s\n", SystemText(opened).c_str());
    if (event != nullptr) CloseHandle(event);
    return;
  }
  device_ = device;
  event_ = event;
  open_ = true;
  stop_ = false;
  voices_.reserve(kMaxVoices);
  mixer_ = std::thread([this] { Mix(); });
}

void WaveSound::Close() {
  if (!open_) return;
  stop_ = true;
  // Wakes the mixer from its wait, so that it sees stop_ without waiting out the timeout.
  SetEvent(static_cast<HANDLE>(event_));
  if (mixer_.joinable()) mixer_.join();
  waveOutClose(static_cast<HWAVEOUT>(device_));
  CloseHandle(static_cast<HANDLE>(event_));
  open_ = false;
}

void WaveSound::Play(int64_t /*step*/, const platform::FrameSounds& sounds) {
  if (!open_ || muted_) return;
  std::lock_guard<std::mutex> hold(lock_);
  for (int32_t i = 0; i < sounds.count; ++i) {
    const int32_t effect = sounds.effects[i];
    if (effect < 0 || effect >= kSoundEffectCount || effects_[effect].empty()) continue;
    // The oldest voice is at the front, since new ones are added at the back.
    if (voices_.size() == kMaxVoices) voices_.erase(voices_.begin());
    voices_.push_back({effect, 0});
  }
}

void WaveSound::Mix() {
  const auto device = static_cast<HWAVEOUT>(device_);
  std::vector<int16_t> samples(kBufferFrames * kBuffers, 0);
  WAVEHDR headers[kBuffers] = {};
  bool lost = false;
  for (size_t i = 0; i < kBuffers; ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(samples.data() + i * kBufferFrames);
    headers[i].dwBufferLength = kBufferFrames * 2;
    waveOutPrepareHeader(device, &headers[i], sizeof headers[i]);
    // Marked as done, all three buffers are filled and queued in the first pass.
    headers[i].dwFlags |= WHDR_DONE;  // free to fill
  }
  std::vector<int32_t> sum(kBufferFrames);
  while (!stop_ && !lost) {
    for (WAVEHDR& header : headers) {
      // One signal of the event may stand for several finished buffers, so every header is
      // checked.
      if ((header.dwFlags & WHDR_DONE) == 0) continue;
      std::fill(sum.begin(), sum.end(), 0);
      {
        std::lock_guard<std::mutex> hold(lock_);
        for (Voice& voice : voices_) {
          const std::vector<int16_t>& effect = effects_[voice.effect];
          const size_t n = std::min(kBufferFrames, effect.size() - voice.at);
          // At 51/128 a full-scale sample of 32767 adds 13055. Three such voices sum to 39165,
          // beyond 16 bits, hence the wide sum and the clamp below.
          for (size_t i = 0; i < n; ++i) sum[i] += effect[voice.at + i] * kVolume / 128;
          voice.at += n;
        }
        std::erase_if(voices_, [&](const Voice& v) { return v.at >= effects_[v.effect].size(); });
      }
      auto* out = reinterpret_cast<int16_t*>(header.lpData);
      // Muting silences only the output: voices already queued still advance and run out.
      const bool silent = muted_;
      for (size_t i = 0; i < kBufferFrames; ++i) {
        out[i] = silent ? int16_t{0} : static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
      }
      header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      if (waveOutWrite(device, &header, sizeof header) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "unibite: the audio device is gone; playing on without sound\n");
        // Only the mixing ends here; open_ stays true, so Close still joins the thread and
        // releases the device.
        lost = true;
        break;
      }
      mixed_ += kBufferFrames;
    }
    // The device signals the event when a buffer finishes.
    WaitForSingleObject(static_cast<HANDLE>(event_), 100);
  }
  // Hands back the buffers still queued, which must happen before they are unprepared and their
  // memory, local to this method, goes away.
  waveOutReset(device);
  for (WAVEHDR& header : headers) waveOutUnprepareHeader(device, &header, sizeof header);
}

}  // namespace host
