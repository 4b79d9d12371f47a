// SPDX-License-Identifier: MIT
// Writing and playing recordings (recording.h).
#include "host/recording.h"

#include <cinttypes>
#include <cstdio>

#include "game/state.h"
#include "platform/file_write.h"

namespace host {

namespace {

// Room kept below the size cap for the longest frame a recording can take
// (every one of the 238 keys changing) and its end.
constexpr uint64_t kFrameReserve = 8 << 10;

std::string Line(int64_t frame, const char* rest) {
  return std::to_string(frame) + " " + rest + "\n";
}

}  // namespace

bool Recorder::Open(const std::string& path, uint32_t seed) {
  path_ = path;
  // The head goes into a file of its own, which takes the recording's name
  // once it holds it: a recording that cannot even begin (a full disk, a
  // recording another program is writing) leaves the old one of that name
  // as it was. From then on the file grows under its name, so that a
  // recording cut short (the game killed, the disk full later) is there to
  // be played up to where it was cut. A FIFO that nobody reads would
  // otherwise hold the game; it is refused instead.
  if (!file_.Open(path, true)) return false;
  return Write(
             "# A round of unibite: \"unibite --play FILE\" shows it again, \"unibite-replay "
             "--keys FILE --verify\" checks it.\n" +
             std::string(kRecordingMagic) + " " + std::to_string(kRecordingVersion) + "\nseed " +
             std::to_string(seed) + "\n") &&
         file_.Publish();
}

void Recorder::Frame(int64_t step, const platform::KeySample* sample) {
  lastStep_ = step;
  if (!file_.open()) return;
  std::string text;
  if (sample == nullptr) {
    text += Line(step, "unreadable");
  } else {
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (sample->down[code] == held_.down[code]) continue;
      held_.down[code] = sample->down[code];
      char key[8];
      const char* name = KeyName(code);
      if (name == nullptr) {
        std::snprintf(key, sizeof key, "0x%02x", static_cast<unsigned>(code));
        name = key;
      }
      text += Line(step, (std::string(name) + (held_.down[code] ? " down" : " up")).c_str());
    }
  }
  if (step % kCheckEvery == 0) {
    char check[32];
    std::snprintf(check, sizeof check, "check %016" PRIx64, StateChecksum(gameState));
    text += Line(step, check);
    lastCheck_ = step;
  }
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

void Recorder::End(std::string& text) {
  if (lastStep_ > 0 && lastCheck_ != lastStep_) {
    char check[32];
    std::snprintf(check, sizeof check, "check %016" PRIx64, StateChecksum(gameState));
    text += Line(lastStep_, check);
    lastCheck_ = lastStep_;
  }
  text += Line(lastStep_, "end");
}

// Each frame's lines go out with that frame.
bool Recorder::Write(const std::string& text) {
  file_.Write(text);
  return file_.Flush();
}

void RecordingBackend::AfterInitialize() {
  inner_.AfterInitialize();
  // Made only once start-up is over, so that a game that cannot start, or
  // is ended while it starts, leaves an older file of that name alone.
  recorder_.Open(path_, seed_);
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
  if (step_ >= recording_.lastFrame()) flags.running = false;
}

bool PlaybackBackend::SampleKeyboard(platform::KeySample& sample) {
  platform::KeySample real;
  const bool readable = inner_.SampleKeyboard(real);
  const bool played = recording_.Sample(step_, sample);
  if (readable && real.down[kKeyEscape]) sample.down[kKeyEscape] = true;
  return played;
}

void PlaybackBackend::BeforeStep(int64_t step) {
  step_ = step;
  inner_.BeforeStep(step);
}

}  // namespace host
