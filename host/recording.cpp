// SPDX-License-Identifier: MIT
// Writing and playing recordings (recording.h).
#include "host/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/file_write.h"

namespace host {

namespace {

// Room kept below the size cap for the longest frame a recording can take
// (every one of the 238 keys changing) and its end.
constexpr uint64_t kFrameReserve = 8 << 10;

}  // namespace

Recorder::~Recorder() {
  if (fd_ >= 0) ::close(fd_);
}

bool Recorder::Open(const std::string& path, uint32_t seed, const std::string& daily) {
  path_ = path;
  // A FIFO that nobody reads would otherwise hold the game at start-up; it
  // is refused instead.
  fd_ = platform::OpenForWriting(path.c_str(), O_CREAT | O_TRUNC);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  return Write(RecordingText::Head(seed, daily));
}

void Recorder::Frame(int64_t step, const platform::KeySample* sample) {
  std::string text = text_.Frame(step, sample);
  if (fd_ < 0) return;
  if (written_ + text.size() + kFrameReserve > kMaxKeyScriptBytes) {
    // A recording larger than this could not be read again: it ends here,
    // complete, and the game goes on.
    End(text);
    if (Write(text)) {
      std::fprintf(stderr,
                   "%s: the recording \"%s\" has reached %zu MiB and ends at frame %" PRId64
                   " (the game goes on)\n",
                   program_.c_str(), path_.c_str(), kMaxKeyScriptBytes >> 20, step);
      Close();
    }
    return;
  }
  if (!text.empty()) Write(text);
}

void Recorder::Finish() {
  if (fd_ < 0) return;
  std::string text;
  End(text);
  if (Write(text)) Close();
}

void Recorder::End(std::string& text) { text += text_.End(); }

bool Recorder::Write(const std::string& text) {
  const int error = platform::WriteAll(fd_, text.data(), text.size());
  if (error != 0) {
    Fail(error);
    return false;
  }
  written_ += text.size();
  return true;
}

void Recorder::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
}

void Recorder::Fail(int error) {
  std::fprintf(stderr, "%s: cannot write the recording \"%s\": %s (the game goes on without it)\n",
               program_.c_str(), path_.c_str(), std::strerror(error));
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = true;
}

bool RecordingBackend::Open() {
  if (!inner_.Open()) return false;
  // Made only once the window is there, so that a game that cannot start
  // leaves an older file of that name alone.
  recorder_.Open(path_, seed_, daily_);
  return true;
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
