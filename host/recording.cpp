// SPDX-License-Identifier: MIT
// Writing and playing recordings (recording.h).
#include "host/recording.h"

#include <cinttypes>
#include <cstdio>

#include "platform/file_write.h"

namespace host {

namespace {

// Room kept below the size cap for the longest frame a recording can take
// (every one of the 238 keys changing) and its end.
constexpr uint64_t kFrameReserve = 8 << 10;

}  // namespace

bool Recorder::Open(const std::string& path, uint32_t seed, const std::string& daily) {
  path_ = path;
  // The head goes into a file of its own, which takes the recording's name
  // once it holds it: a recording that cannot even begin (a full disk, a
  // recording another program is writing) leaves the old one of that name
  // as it was. From then on the file grows under its name, so that a
  // recording cut short (the game killed, the disk full later) is there to
  // be played up to where it was cut. A FIFO that nobody reads would
  // otherwise hold the game; it is refused instead.
  if (!file_.Open(path, true)) return false;
  return Write(RecordingText::Head(seed, daily)) && file_.Publish();
}

void Recorder::Frame(int64_t step, const platform::KeySample* sample) {
  std::string text = text_.Frame(step, sample);
  if (!file_.open()) return;
  if (file_.written() + text.size() + kFrameReserve > kMaxKeyScriptBytes) {
    // A recording larger than this could not be read again: it ends here,
    // complete, and the game goes on.
    End(text);
    if (Write(text)) {
      std::fprintf(stderr,
                   "%s: the recording \"%s\" has reached %zu MiB and ends at frame %" PRId64
                   " (the game goes on)\n",
                   program_.c_str(), path_.c_str(), kMaxKeyScriptBytes >> 20, step);
      file_.Close();
    }
    return;
  }
  if (!text.empty()) Write(text);
}

void Recorder::Finish() {
  if (!file_.open()) return;
  std::string text;
  End(text);
  if (Write(text)) file_.Close();
}

void Recorder::End(std::string& text) { text += text_.End(); }

// Each frame's lines go out with that frame.
bool Recorder::Write(const std::string& text) {
  file_.Write(text);
  return file_.Flush();
}

void RecordingBackend::AfterInitialize() {
  inner_.AfterInitialize();
  // Made only once start-up is over, so that a game that cannot start, or
  // is ended while it starts, leaves an older file of that name alone.
  recorder_.Open(path_, seed_, daily_);
}

bool RecordingBackend::SampleKeyboard(platform::KeySample& sample) {
  sampled_ = inner_.SampleKeyboard(sample);
  if (sampled_) sample_ = sample;
  return sampled_;
}

void RecordingBackend::AfterStep(int64_t step, int32_t result,
                                 const platform::ComposedFrame& frame) {
  recorder_.Frame(step, sampled_ ? &sample_ : nullptr);
  inner_.AfterStep(step, result, frame);
}

void PlaybackBackend::PumpEvents(HostFlags& flags) {
  inner_.PumpEvents(flags);
  if (step_ >= recording_.lastFrame() + tail_) flags.running = false;
}

bool PlaybackBackend::SampleKeyboard(platform::KeySample& sample) {
  platform::KeySample real;
  const bool readable = inner_.SampleKeyboard(real);
  bool played = true;
  if (step_ <= recording_.lastFrame()) {
    played = recording_.Sample(step_, sample);
  } else {
    sample = platform::KeySample();
  }
  if (readable && real.down[kKeyEscape]) sample.down[kKeyEscape] = true;
  return played;
}

void PlaybackBackend::BeforeStep(int64_t step) {
  step_ = step;
  inner_.BeforeStep(step);
}

}  // namespace host
