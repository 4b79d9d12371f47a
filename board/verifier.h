// SPDX-License-Identifier: MIT
// Verifying a round: the board never takes a score from the client. The
// replay tool (unibite-replay --keys FILE --verify --state TRACE) runs the
// recording in a child process under limits of processor time, memory and
// wall-clock time, as the untrusted input it is; the round's mode and score
// are read from the state trace the replay writes as it goes.
//
// Which round counts: a recording starts where the program starts, so the
// page and the desktop record whole sessions. The board takes the last
// round the recording finishes (the play scene left for the game-over or
// the clear screen); a round still being played when the recording ends
// does not count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// The names of the three modes, as the board's interface spells them, for
// the play scenes PlayMode1, PlayMode2 and PlayMode3; null for any other
// scene.
const char* ModeName(int64_t scene);
// True for "slow", "quick" and "long".
bool IsModeName(std::string_view name);

// A finished round as the replay played it.
struct Round {
  std::string mode;      // "slow", "quick" or "long"
  int32_t score = 0;     // the score on the round's last play frame
  int64_t endFrame = 0;  // the first frame of its result screen
  bool cleared = false;  // ended on the clear screen, not the game-over one
};

// Reads a state trace as it arrives, in pieces of any size: the header row
// names the columns, then one row a frame. It keeps only what the rounds
// need, so that a long trace costs no memory.
class TraceReader {
 public:
  // False once the bytes are not a state trace (a missing column, a row
  // that is not numbers, a line longer than any row); `error` says why.
  bool Feed(std::string_view bytes);

  // After the last piece: the last finished round. False when there is
  // none, with a sentence in `error`.
  bool LastRound(Round& round, std::string& error) const;

  int finishedRounds() const { return finished_; }
  int64_t rows() const { return rows_; }
  const std::string& error() const { return error_; }

 private:
  bool Line(std::string_view line);

  std::string pending_;  // a row not yet ended
  bool headerRead_ = false;
  size_t stepColumn_ = 0, sceneColumn_ = 0, scoreColumn_ = 0, columns_ = 0;
  int64_t rows_ = 0;
  bool inPlay_ = false;
  int64_t playScene_ = 0;
  int32_t playScore_ = 0;
  int finished_ = 0;
  Round last_;
  bool failed_ = false;
  std::string error_;
};

// The limits of one replay.
struct Limits {
  // Processor time (RLIMIT_CPU, whole seconds: the kernel counts no finer).
  int cpuSeconds = 10;
  // Address space (RLIMIT_AS), 0 for none (a build with AddressSanitizer
  // reserves terabytes of it and cannot run under such a limit).
  uint64_t memoryBytes = uint64_t{512} << 20;
  // Wall-clock time after which the replay is killed, in milliseconds; 0
  // for twice the processor time and two seconds more, room for a replay
  // that waits for a busy processor.
  int64_t wallMs = 0;
};

struct Verdict {
  enum Kind {
    kVerified,   // `round` is the round replayed
    kRefused,    // the recording fails verification or holds no round (4xx)
    kTooCostly,  // its replay ran past the processor-time limit (4xx)
    kTooSlow,    // killed at the wall-clock limit: the machine is busy (503)
    kFailed,     // the replay could not run or broke down (500)
  };
  Kind kind = kFailed;
  // For everything but kVerified: the answer's sentence.
  std::string sentence;
  // For kFailed: what the log should say (the replay's status and lines).
  std::string detail;
  Round round;
  double cpuSeconds = 0;  // the replay's processor time
  double wallSeconds = 0;
};

// Runs the replay tool at `replayTool` for each recording, in a folder of
// its own made under `workDir` and removed afterwards. Verify may be
// called from several threads at once.
class Verifier {
 public:
  Verifier(std::string replayTool, std::string workDir, Limits limits)
      : replayTool_(std::move(replayTool)), workDir_(std::move(workDir)), limits_(limits) {}

  // Replays `recording` (a recording in the board's plain form, see
  // submission.h) and says what came of it.
  Verdict Verify(const std::string& recording) const;

  const Limits& limits() const { return limits_; }

 private:
  std::string replayTool_;
  std::string workDir_;
  Limits limits_;
};

}  // namespace board
