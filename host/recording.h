// SPDX-License-Identifier: MIT
// Recordings of rounds (the format is in key_script.h): writing one while
// the game runs, and playing one back.
//
// Both are backends that wrap another backend (the window, or the headless
// one) and pass everything through to it, apart from what they are for: the
// recorder notes the keyboard sample of every frame that runs and the state
// after it; the player feeds the game the recording's keys in place of the
// keyboard. The seed is not theirs to set: the backend beneath reseeds
// rand() right after start-up with the seed that the recording holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/host.h"
#include "host/key_script.h"
#include "platform/file_write.h"

namespace host {

// Writes a recording as it goes: each frame's lines are written out with
// that frame, so that the file is complete up to the last frame whatever
// ends the program, and Finish adds the last checksum and the end line. A
// write that fails is said once on stderr, and from then on nothing more is
// written: the game goes on without its recording.
class Recorder {
 public:
  // `program` starts the messages ("unibite").
  explicit Recorder(std::string program)
      : program_(std::move(program)),
        file_(program_, "the recording", " (the game goes on without it)") {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Writes the recording's head with `seed` and gives it the name `path`
  // (replacing what was there only then), locked for as long as it is
  // written: a recording that another program is writing is refused. On
  // failure says why on stderr and returns false.
  bool Open(const std::string& path, uint32_t seed);

  // Frame `step` ran; `sample` is the keyboard sample the host fed it, null
  // when the keyboard could not be read.
  void Frame(int64_t step, const platform::KeySample* sample);

  // Writes the last checksum and the end line and closes the file.
  void Finish();

  // False once a write failed (or the file could not be made).
  bool ok() const { return !file_.failed(); }

 private:
  bool Write(const std::string& text);
  void End(std::string& text);

  std::string program_;
  std::string path_;
  platform::CheckedFile file_;
  int64_t lastStep_ = 0;
  int64_t lastCheck_ = 0;
  platform::KeySample held_;  // as the last readable sample had them
};

// A backend that hands every call to `inner`: the base of the backends
// below, which change only a few of them, so that a call added to Backend
// reaches the real backend through them too.
class WrappingBackend : public Backend {
 public:
  explicit WrappingBackend(Backend& inner) : inner_(inner) {}

  bool Open() override { return inner_.Open(); }
  void PumpEvents(HostFlags& flags) override { inner_.PumpEvents(flags); }
  bool RestoreSurface() override { return inner_.RestoreSurface(); }
  bool SampleKeyboard(platform::KeySample& sample) override {
    return inner_.SampleKeyboard(sample);
  }
  bool Present(const platform::ComposedFrame& frame) override { return inner_.Present(frame); }
  int64_t NowMs() override { return inner_.NowMs(); }
  void SleepUntilMs(int64_t deadlineMs) override { inner_.SleepUntilMs(deadlineMs); }
  void AfterInitialize() override { inner_.AfterInitialize(); }
  void BeforeStep(int64_t step) override { inner_.BeforeStep(step); }
  void StartSounds(int64_t step, const platform::FrameSounds& sounds) override {
    inner_.StartSounds(step, sounds);
  }
  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override {
    inner_.AfterStep(step, result, frame);
  }

 protected:
  Backend& inner_;
};

// A backend that records the frames run on `inner` into `recorder`, which
// it opens on `path` once start-up is over.
class RecordingBackend : public WrappingBackend {
 public:
  RecordingBackend(Backend& inner, Recorder& recorder, std::string path, uint32_t seed)
      : WrappingBackend(inner), recorder_(recorder), path_(std::move(path)), seed_(seed) {}

  void AfterInitialize() override;
  bool SampleKeyboard(platform::KeySample& sample) override;
  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame& frame) override;

 private:
  Recorder& recorder_;
  std::string path_;
  uint32_t seed_;
  bool sampled_ = false;
  platform::KeySample sample_;
};

// A backend that plays `recording` on `inner`: the game gets the
// recording's keys, frame by frame; of the real keyboard only Escape counts
// (it ends the program, as in play). The run ends after the recording's
// last frame.
class PlaybackBackend : public WrappingBackend {
 public:
  PlaybackBackend(Backend& inner, KeyScript& recording)
      : WrappingBackend(inner), recording_(recording) {}

  void PumpEvents(HostFlags& flags) override;
  bool SampleKeyboard(platform::KeySample& sample) override;
  void BeforeStep(int64_t step) override;

 private:
  KeyScript& recording_;
  int64_t step_ = 0;
};

}  // namespace host
