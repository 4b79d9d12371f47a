// SPDX-License-Identifier: MIT
// Verifying rounds by replaying them in a child process (verifier.h).
#include "board/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/state.h"
#include "platform/file_write.h"

// Replays a recording in a child process and turns the outcome into a verdict. Verifier::Verify
// writes the recording into a temporary folder, forks the replay tool under resource limits, and
// polls three pipes: the state trace, standard output and standard error. Trace bytes go to
// TraceReader::Feed as they arrive; it cuts them into lines, and Line follows the scene column to
// note each finished round. After the child has been waited for, its exit status, signal,
// processor time and kept text are judged in a fixed order. LastRound is asked for the result when
// the replay exits with 0 and its output begins with "verified".
extern char** environ;

namespace board {

namespace {

// The longest line a state trace can hold (a row is about twenty numbers).
constexpr size_t kMaxTraceLine = 1024;
// What is kept of the replay's standard output and error.
constexpr size_t kMaxChildText = 4096;
// The recording's name in the replay's folder; its messages name it so.
constexpr const char* kRecordingFile = "round.rec";

// Takes an optional minus and one to eighteen digits; "-" alone, "+5" and blanks are refused, and
// `value` is then left as it was. Eighteen nines are below 2^63, so the sum cannot overflow.
bool ParseSigned(std::string_view text, int64_t& value) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// The folder of one replay; removed with what it holds when it goes.
class Folder {
 public:
  ~Folder() {
    // An empty path means that mkdtemp made nothing. Otherwise the file goes first, because rmdir
    // removes only an empty folder.
    if (path.empty()) return;
    ::unlink((path + "/" + kRecordingFile).c_str());
    ::rmdir(path.c_str());
  }
  std::string path;
};

// The descriptors of a replay's pipes, closed when they go.
struct Fd {
  // -1 stands for no descriptor; the poll loop in Verify also reads it as "this stream has ended".
  int fd = -1;
  Fd() = default;
  // Two owners would close one number twice, and by then another thread may have been given it.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool MakePipe(Fd& read, Fd& write) {
  int fds[2];
  // Close-on-exec is set as the pipe is made, so a child forked by another thread meanwhile does
  // not keep a write end past its exec and hold back the end of file here.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read.fd = fds[0];
  write.fd = fds[1];
  return true;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The replay's line about the recording, said of "the recording" rather
// than of the file in the board's folder.
std::string ReplayLine(const std::string& err, const char* holding) {
  size_t pos = 0;
  while (pos < err.size()) {
    size_t eol = err.find('\n', pos);
    if (eol == std::string::npos) eol = err.size();
    std::string line = err.substr(pos, eol - pos);
    pos = eol + 1;
    const std::string program = "unibite-replay: ";
    if (line.rfind(program, 0) == 0) line.erase(0, program.size());
    const std::string file = std::string(kRecordingFile) + ": ";
    if (line.rfind(file, 0) == 0) line.erase(0, file.size());
    // The replacement does not contain the file's name, so the loop ends.
    for (size_t at; (at = line.find(kRecordingFile)) != std::string::npos;) {
      line.replace(at, std::strlen(kRecordingFile), "the recording");
    }
    // Tested after the rewriting: "cannot read round.rec" has become "cannot read the recording"
    // and is found by a caller looking for "the recording".
    if (line.find(holding) != std::string::npos) return line;
  }
  return "";
}

// Appends what fits of `bytes` under the cap.
void Keep(std::string& text, const char* bytes, size_t size) {
  // With 4000 bytes kept and 200 arriving, 96 are added. The rest is dropped, but it has been
  // read, so the child does not block on a full pipe.
  if (text.size() < kMaxChildText) text.append(bytes, std::min(size, kMaxChildText - text.size()));
}

}  // namespace

// The null result also means "not a play scene"; TraceReader::Line tells play from the other
// screens by it.
const char* ModeName(int64_t scene) {
  switch (scene) {
    case PlayMode1: return "slow";
    case PlayMode2: return "quick";
    case PlayMode3: return "long";
    default: return nullptr;
  }
}

// Must list the same names as ModeName.
bool IsModeName(std::string_view name) {
  return name == "slow" || name == "quick" || name == "long";
}

// A read may end anywhere in a line, so pending_ carries the unfinished part to the next call. A
// failure is final: later calls drop their bytes and return false. A last line without a line feed
// stays in pending_ and is not counted as a row.
bool TraceReader::Feed(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const size_t eol = bytes.find('\n');
    const size_t take = eol == std::string_view::npos ? bytes.size() : eol;
    // Checked before appending, so pending_ stays within the limit however long the line is: 1000
    // bytes held and 30 more make 1030, which fails.
    if (pending_.size() + take > kMaxTraceLine) {
      failed_ = true;
      error_ = "the state trace has a line longer than " + std::to_string(kMaxTraceLine) + " bytes";
      break;
    }
    pending_.append(bytes.data(), take);
    if (eol == std::string_view::npos) break;
    bytes.remove_prefix(eol + 1);
    const std::string line = std::move(pending_);
    pending_.clear();
    if (!Line(line)) failed_ = true;
  }
  return !failed_;
}

bool TraceReader::Line(std::string_view line) {
  std::vector<std::string_view> cells;
  for (size_t pos = 0;;) {
    const size_t comma = line.find(',', pos);
    cells.push_back(
        line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  // The first line names the columns. They are found by name, so their order is free and other
  // columns are ignored.
  if (!headerRead_) {
    bool step = false, scene = false, score = false;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i] == "step") step = true, stepColumn_ = i;
      if (cells[i] == "scene") scene = true, sceneColumn_ = i;
      if (cells[i] == "score") score = true, scoreColumn_ = i;
    }
    if (!step || !scene || !score) {
      error_ = "the state trace's header names no step, scene or score";
      return false;
    }
    columns_ = cells.size();
    headerRead_ = true;
    return true;
  }
  int64_t step = 0, scene = 0, score = 0;
  // The cell count is compared first: the three stored indexes are below columns_, so an equal
  // count keeps them in range. The score's bounds let the later cast to int32_t keep its value.
  if (cells.size() != columns_ || !ParseSigned(cells[stepColumn_], step) ||
      !ParseSigned(cells[sceneColumn_], scene) || !ParseSigned(cells[scoreColumn_], score) ||
      score < INT32_MIN || score > INT32_MAX) {
    error_ = "row " + std::to_string(rows_ + 1) + " of the state trace is not a row of numbers";
    return false;
  }
  ++rows_;
  if (ModeName(scene) != nullptr) {
    // The mode is taken on entering play and kept until play is left; the score below follows
    // every play row.
    if (!inPlay_) playScene_ = scene;
    inPlay_ = true;
    playScore_ = static_cast<int32_t>(score);
  } else if (inPlay_) {
    // The clear screen's first frame has the round reset already: the
    // score is the one of the last play frame.
    inPlay_ = false;
    // Play left for another scene counts as no round. For example, PlayMode2 rows scoring 10 and
    // 30, then GameOver at step 500, give "quick", 30 and end frame 500.
    if (scene == GameOver || scene == Clear) {
      ++finished_;
      last_.mode = ModeName(playScene_);
      last_.score = playScore_;
      last_.endFrame = step;
      last_.cleared = scene == Clear;
    }
  }
  return true;
}

// The last finished round counts, even when a later one was begun and broken off; inPlay_ only
// chooses the message when none was finished.
bool TraceReader::LastRound(Round& round, std::string& error) const {
  if (finished_ > 0) {
    round = last_;
    return true;
  }
  error = inPlay_ ? "the recording ends during its round: the board takes a round that reached "
                    "the game-over or the clear screen"
                  : "the recording holds no round played to the game-over or the clear screen";
  return false;
}

Verdict Verifier::Verify(const std::string& recording) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  Verdict verdict;
  auto fail = [&verdict](const std::string& detail) {
    verdict.kind = Verdict::kFailed;
    verdict.sentence = "the board could not replay the recording";
    verdict.detail = detail;
    return verdict;
  };

  Folder folder;
  std::string pattern = workDir_ + "/unibite-board-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail("cannot make a folder in \"" + workDir_ + "\": " + std::strerror(errno));
  }
  folder.path = pattern;
  {
    const std::string path = folder.path + "/" + kRecordingFile;
    const int fd = platform::OpenForWriting(path.c_str(), O_CREAT | O_EXCL, 0600);
    if (fd < 0) return fail("cannot write \"" + path + "\": " + std::strerror(errno));
    const int error = platform::WriteAll(fd, recording.data(), recording.size());
    // A write error can first show at close, so both results count; the write's own error is
    // reported first.
    if (::close(fd) != 0 || error != 0) {
      return fail("cannot write \"" + path + "\": " + std::strerror(error != 0 ? error : errno));
    }
  }

  Fd traceRead, traceWrite, outRead, outWrite, errRead, errWrite, devNull;
  devNull.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull.fd < 0 || !MakePipe(traceRead, traceWrite) || !MakePipe(outRead, outWrite) ||
      !MakePipe(errRead, errWrite)) {
    return fail(std::string("cannot make the replay's pipes: ") + std::strerror(errno));
  }

  // Everything the child needs is made before it is forked: after fork, in
  // a process of many threads, it may only call what is safe in a signal
  // handler.
  std::vector<std::string> args = {replayTool_, "--keys",  kRecordingFile,
                                   "--verify",  "--state", "/dev/fd/3"};
  // These pointers, like those in envp, point into the strings above, which must not change or
  // move before the fork.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The replay gets no environment of the board's (which may hold a
  // database password), only the sanitizers' settings of a test build.
  std::vector<std::string> env = {"LC_ALL=C"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0 || std::strncmp(*e, "UBSAN_OPTIONS=", 14) == 0 ||
        std::strncmp(*e, "LSAN_OPTIONS=", 13) == 0) {
      env.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlim_t cpu = static_cast<rlim_t>(limits_.cpuSeconds);
  // The soft limit raises SIGXCPU and the hard one kills a second later: with 10 s, at 10 and at
  // 11.
  const rlimit cpuLimit = {cpu, cpu + 1};
  const rlimit memoryLimit = {limits_.memoryBytes, limits_.memoryBytes};
  const rlimit none = {0, 0};
  const rlimit files = {64, 64};
  const char* folderPath = folder.path.c_str();
  static const char kExecFailed[] = "unibite-board: cannot start the replay tool\n";

  const pid_t pid = ::fork();
  if (pid < 0) return fail(std::string("cannot start the replay: ") + std::strerror(errno));
  if (pid == 0) {
    // A blocked signal mask and an ignored SIGPIPE would both outlast execve, so they are reset
    // here.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    // Its own process group: a Ctrl+C meant for the board is not its.
    setpgid(0, 0);
    if (dup2(devNull.fd, 0) < 0 || dup2(outWrite.fd, 1) < 0 || dup2(errWrite.fd, 2) < 0) _exit(127);
    // Follows the line above because 3 may be a descriptor still to be copied there. If the trace
    // pipe is already 3, dup2 would do nothing and leave close-on-exec set, so the flag is cleared
    // instead.
    if (traceWrite.fd == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(traceWrite.fd, 3) < 0) _exit(127);
    close_range(4, ~0U, 0);
    if (chdir(folderPath) != 0) _exit(127);
    // A file size of zero bars writing to regular files, not to pipes. A memoryBytes of 0 sets no
    // memory limit.
    if (setrlimit(RLIMIT_CPU, &cpuLimit) != 0 || setrlimit(RLIMIT_CORE, &none) != 0 ||
        setrlimit(RLIMIT_FSIZE, &none) != 0 || setrlimit(RLIMIT_NOFILE, &files) != 0 ||
        (limits_.memoryBytes > 0 && setrlimit(RLIMIT_AS, &memoryLimit) != 0)) {
      _exit(127);
    }
    // No PATH search is made, and a relative replayTool_ is resolved from the replay's folder,
    // entered above.
    execve(argv[0], argv.data(), envp.data());
    [[maybe_unused]] const ssize_t said = write(2, kExecFailed, sizeof kExecFailed - 1);
    // _exit skips the exit handlers and stdio buffers copied from the parent. Status 127 ends in
    // the last fail of Verify, with the message in `err`.
    _exit(127);
  }
  // While the parent held a write end, its read end would see no end of file and the loop would
  // run to the deadline.
  traceWrite.Close();
  outWrite.Close();
  errWrite.Close();

  // Without a wall limit, twice the processor time and two seconds: 10 s gives 22000 ms, counted
  // from the start of Verify.
  const int64_t wallMs =
      limits_.wallMs > 0 ? limits_.wallMs : int64_t{limits_.cpuSeconds} * 2000 + 2000;
  const Clock::time_point deadline = started + std::chrono::milliseconds(wallMs);
  TraceReader reader;
  std::string out, err;
  bool killed = false, badTrace = false;
  auto kill = [&]() {
    // The child has not been waited for yet, so its pid cannot belong to another process.
    if (!killed) ::kill(pid, SIGKILL);
    killed = true;
  };
  char buffer[1 << 16];
  while (traceRead.fd >= 0 || outRead.fd >= 0 || errRead.fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill();
      break;
    }
    pollfd fds[3];
    Fd* owners[3];
    nfds_t count = 0;
    for (Fd* fd : {&traceRead, &outRead, &errRead}) {
      if (fd->fd < 0) continue;
      fds[count] = {fd->fd, POLLIN, 0};
      owners[count++] = fd;
    }
    const int ready = ::poll(fds, count, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) {
      kill();
      break;
    }
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      // A hang-up counts as well: the read then returns 0 and the pipe is closed.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        owners[i]->Close();
        continue;
      }
      const size_t size = static_cast<size_t>(n);
      if (owners[i] == &traceRead) {
        if (!badTrace && !reader.Feed(std::string_view(buffer, size))) {
          badTrace = true;
          kill();
        }
      } else {
        Keep(owners[i] == &outRead ? out : err, buffer, size);
      }
    }
  }

  // The pipes are closed; the child is waited for until the deadline.
  int status = 0;
  rusage usage{};
  for (;;) {
    // Blocks once SIGKILL is sent; before that it polls, since a child may close its pipes and run
    // on.
    const pid_t done = ::wait4(pid, &status, killed ? 0 : WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return fail(std::string("waitpid: ") + std::strerror(errno));
    if (done == 0) {
      if (Clock::now() >= deadline) {
        kill();
      } else {
        ::usleep(2000);
      }
    }
  }
  verdict.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  verdict.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();

  const bool overCpu = verdict.cpuSeconds >= limits_.cpuSeconds ||
                       (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU);
  // A replay that ended by itself slightly over the limit is still judged by its result.
  if (overCpu && (killed || WIFSIGNALED(status))) {
    verdict.kind = Verdict::kTooCostly;
    verdict.sentence = "the recording's replay needs more than " +
                       std::to_string(limits_.cpuSeconds) +
                       " s of processor time, the most the board gives one";
    return verdict;
  }
  // Comes before the test of `killed`, which a bad trace sets too and which would report it as too
  // slow.
  if (badTrace) return fail("the replay's state trace: " + reader.error());
  if (killed) {
    verdict.kind = Verdict::kTooSlow;
    verdict.sentence = "the board is too busy to replay the recording in time; try again later";
    verdict.detail = "the replay was stopped after " + std::to_string(wallMs) + " ms";
    return verdict;
  }
  if (WIFSIGNALED(status)) {
    return fail("the replay ended on signal " + std::to_string(WTERMSIG(status)) + ": " + err);
  }
  const int code = WEXITSTATUS(status);
  if (code == 0 && out.rfind("verified", 0) == 0) {
    std::string why;
    if (!reader.LastRound(verdict.round, why)) {
      verdict.kind = Verdict::kRefused;
      verdict.sentence = why;
      return verdict;
    }
    verdict.kind = Verdict::kVerified;
    return verdict;
  }
  if (code == 1) {
    // Status 1 refuses the recording only with one of these messages; without them it is reported
    // as the board's failure.
    for (const char* holding : {"differs from the recording", "the run ended at frame"}) {
      const std::string line = ReplayLine(err, holding);
      if (line.empty()) continue;
      verdict.kind = Verdict::kRefused;
      verdict.sentence = "the recording does not verify: " + line;
      return verdict;
    }
  }
  if (code == 2) {
    // The replay tool read the recording more strictly than the board did.
    const std::string line = ReplayLine(err, "the recording");
    if (!line.empty()) {
      verdict.kind = Verdict::kRefused;
      verdict.sentence = "the replay tool refuses the recording: " + line;
      return verdict;
    }
  }
  return fail("the replay ended with status " + std::to_string(code) + ": " + err);
}

}  // namespace board
