// SPDX-License-Identifier: MIT
// What the board reads of a submitted recording before it replays it: the
// recording is parsed by the same reader as the replay tool's (so that a bad
// one is refused with the line at fault, before any process is started),
// held to the board's own bounds, and kept in a plain form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace board {

// The largest recording taken, in bytes.
constexpr size_t kMaxRecordingBytes = size_t{1} << 20;
// The longest recording taken by default, in frames: an hour of play.
constexpr int64_t kDefaultMaxFrames = 60 * 60 * 60;
// The most key lines one frame may hold: a frame sees each key change at
// most once.
constexpr int64_t kMaxKeyLinesPerFrame = kKeyCodeCount;

// Why a body was refused: not a whole recording of this version, larger
// than kMaxRecordingBytes, or longer than the board's limit of frames.
enum class Fault { kMalformed, kTooLarge, kTooLong };

struct Submission {
  // The recording as the board keeps and replays it: its comments dropped
  // (a stored recording holds nothing but its fields, printable ASCII), the
  // fields of a line one space apart, one line per line feed.
  std::string plain;
  uint32_t seed = 0;
  int64_t lastFrame = 0;
};

// Reads `body`. False, with a sentence in `error`, for an empty body, one
// that is not a recording of this version or not a whole one (the reader's
// message, naming the line), one whose last frame is 0 or past `maxFrames`,
// and one with more than kMaxKeyLinesPerFrame key lines in a frame.
bool ReadSubmission(std::string_view body, int64_t maxFrames, Submission& submission, Fault& fault,
                    std::string& error);

// The identity of the round that ends on frame `endFrame` of `submission`:
// SHA-256, in hex, of its seed and its key lines up to that frame. The same
// round submitted twice, as the same file or cut at another frame after
// its end, or with other comments, has the same identity.
std::string RoundKey(const Submission& submission, int64_t endFrame);

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace board
