// SPDX-License-Identifier: MIT
// The frame log (frame_log.h).
#include "host/frame_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host {

FrameLog::FrameLog() {
  const char* path = std::getenv("UNIBITE_FRAME_LOG");
  if (path == nullptr || *path == '\0') return;
  file_ = std::fopen(path, "w");
  if (file_ == nullptr) {
    // A file that cannot be opened leaves file_ null, so the run goes on and each later call
    // returns at its first test, as when no log was asked for.
    std::fprintf(stderr, "unibite: cannot write the frame log \"%s\": %s\n", path,
                 std::strerror(errno));
    return;
  }
  // Written out once per frame (at its step line) rather than per line:
  // the log must not cost the game a system call for each wait.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

FrameLog::~FrameLog() {
  if (file_ != nullptr) std::fclose(file_);
}

// Flushed at once, so the seed is in the file even if the program dies before its first step line.
void FrameLog::Seed(long long second) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "seed %lld\n", second);
  std::fflush(file_);
}

// Joins the held codes in ascending order: with 0x1d and 0x2c down, KEYS reads "1d,2c". The comma
// goes before each code but the first, which is told by keys still being empty.
void FrameLog::Step(int64_t step, int64_t startNs, int32_t result,
                    const platform::KeySample* sample) {
  if (file_ == nullptr) return;
  std::string keys;
  if (sample == nullptr) {
    keys = "unreadable";
  } else {
    char hex[8];
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (!sample->down[code]) continue;
      std::snprintf(hex, sizeof hex, "%s%x", keys.empty() ? "" : ",", code);
      keys += hex;
    }
    if (keys.empty()) keys = "-";
  }
  std::fprintf(file_, "step %lld %lld %d %s\n", static_cast<long long>(step),
               static_cast<long long>(startNs), result, keys.c_str());
  // This flush also carries out the wait, mixed and heard lines buffered since the last one.
  std::fflush(file_);
}

// Left in the buffer until a later line flushes it or the destructor closes the file; a crash in
// between loses it.
void FrameLog::Wait(int64_t deadlineMs, int64_t wokeNs) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "wait %lld %lld\n", static_cast<long long>(deadlineMs),
               static_cast<long long>(wokeNs));
}

// Flushed here because no frame runs while the window is inactive, so the next step line may be
// long in coming.
void FrameLog::Focus(bool active, int64_t nowNs) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%s %lld\n", active ? "resume" : "pause", static_cast<long long>(nowNs));
  std::fflush(file_);
}

// Both go out with the step line that follows them.
void FrameLog::Mixed(int64_t step, int64_t frames) {
  if (file_ == nullptr || frames < 0) return;
  std::fprintf(file_, "mixed %lld %lld\n", static_cast<long long>(step),
               static_cast<long long>(frames));
}

void FrameLog::Heard(int64_t step, int64_t delayNs) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "heard %lld %lld\n", static_cast<long long>(step),
               static_cast<long long>(delayNs));
}

}  // namespace host

namespace host {

void FrameLog::Presenting(const std::string& how) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "present %s\n", how.c_str());
  std::fflush(file_);
}

}  // namespace host
