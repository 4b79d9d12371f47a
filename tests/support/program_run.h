// SPDX-License-Identifier: MIT
// Running the real programs (unibite, unibite-replay) as a player's shell
// would: in a folder, without a display, with standard output to a file, to
// a full device or into a pipe whose reader has gone, and reading back the
// status and the lines on standard error. For the tests of the programs'
// command lines, files and endings.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "replay_harness.h"

namespace gametest {

// The whole of a file, or "" when it cannot be read.
std::string ReadText(const std::string& path);
// Writes `text` to `path` as it is (no line-end translation).
void WriteText(const std::string& path, const std::string& text);

// Where a child's standard output goes.
enum class Stdout { File, DevFull, ClosedPipe };

struct ProgramRun {
  int status = -1;                    // the exit status, or 128 + the signal that ended it
  std::string out;                    // standard output, when it went to a file
  std::vector<std::string> errLines;  // without the fixture's missing font
};

// How a child runs beyond its arguments. Its folder of the player's data
// (XDG_DATA_HOME) is "xdg-data" in its folder, and of the settings
// (XDG_CONFIG_HOME) a temporary folder of the test process, unless `env`
// names others: no test touches the home of whoever runs it.
struct ExecOptions {
  std::vector<std::string> env;  // NAME=VALUE, set in the child
  // Run as the user nobody when the tests run as root, for whom a folder's
  // permissions would not hold.
  bool withoutRoot = false;
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (a full disk), < 0: none
};

// Whether a child run withoutRoot can run the program at `path`: always
// when the tests do not run as root; as root, whether the user nobody can
// reach it (not under a folder only root may enter, as a checkout made in a
// folder of mktemp -d is).
bool NobodyCanRun(const std::string& path);

// Runs `args` (the program first) in `dir`, without a display.
ProgramRun Exec(const std::string& dir, std::vector<std::string> args, Stdout to = Stdout::File,
                const ExecOptions& options = {});

// Starts `args` as Exec does and returns at once with its process id (< 0
// when it could not start); Collect waits for it. At most one child runs in
// a folder at a time.
int Start(const std::string& dir, std::vector<std::string> args, const ExecOptions& options = {});
ProgramRun Collect(const std::string& dir, int pid);

// Runs the replay tool with `args` in the fixture's folder.
ProgramRun Replay(const Fixture& fixture, std::vector<std::string> args, Stdout to = Stdout::File,
                  const ExecOptions& options = {});

// Runs `args` in `dir` as Exec does and calls `during` with its process id
// while it runs (to send it a signal, or to run another program meanwhile);
// returns once it has ended.
ProgramRun ExecDuring(const std::string& dir, std::vector<std::string> args,
                      const std::function<void(pid_t)>& during);

// Waits until the file at `path` holds `text` (up to 20 s); false if it
// never does.
bool WaitForText(const std::string& path, const std::string& text);

// A small tmpfs of `bytes` mounted on `dir` (made if missing) for the tests
// of a full disk, unmounted again when it goes. It needs root (CAP_SYS_ADMIN);
// when it cannot be mounted, `why` says so and the test skips.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Fills the disk with one file but for about `spare` bytes (whole pages).
  void Fill(size_t spare = 0);

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// The lines joined, each ending in a line feed, for failure messages.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace gametest

// Exactly one line on standard error, and it holds `text`.
#define EXPECT_ONE_LINE(run, text)                                              \
  do {                                                                          \
    EXPECT_EQ((run).errLines.size(), 1u) << ::gametest::Joined((run).errLines); \
    EXPECT_NE(::gametest::Joined((run).errLines).find(text), std::string::npos) \
        << ::gametest::Joined((run).errLines);                                  \
  } while (0)
