// SPDX-License-Identifier: MIT
// unibite-board: the score board service.
//
//   unibite-board --db FILE|postgresql://... [--listen ADDR:PORT]
//                 [--replay PATH] [--work-dir DIR] [--verifiers N] [--waiting N]
//                 [--rate N] [--verify-seconds S] [--verify-memory MIB] [--max-frames N]
//
// --db names the store: an SQLite file (made when missing) or a PostgreSQL
// connection URI. --listen is the address and port to serve on
// (127.0.0.1:8080; port 0 takes any free one). --replay is the replay
// tool that verifies the rounds (unibite-replay beside this program), run
// in a folder of its own under --work-dir ($TMPDIR, else /tmp). --verifiers
// replays run at once (the processor's cores), and --waiting submissions
// may wait for one (four per verifier) before the board answers 503.
// --rate is the submissions per minute per address (10; 0: no limit).
// A replay may take --verify-seconds of processor time (10) and
// --verify-memory MiB of address space (512; 0: no limit), and the board
// takes recordings of up to --max-frames frames (216000, an hour).
//
// It prints "unibite-board: listening on http://ADDR:PORT" once it serves,
// then a line per request, all on standard error. SIGINT and SIGTERM end it
// after the requests in progress (status 0). Status 2 for bad arguments, 1
// when the store cannot be opened or the address not taken.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "board/service.h"
#include "board/store.h"
#include "board/submission.h"
#include "board/verifier.h"

namespace {

constexpr const char* kUsage =
    "usage: unibite-board --db FILE|postgresql://... [--listen ADDR:PORT] [--replay PATH] "
    "[--work-dir DIR] [--verifiers N] [--waiting N] [--rate N] [--verify-seconds S] "
    "[--verify-memory MIB] [--max-frames N]";

int Usage(const std::string& message) {
  std::fprintf(stderr, "unibite-board: %s (%s)\n", message.c_str(), kUsage);
  return 2;
}

bool Number(const char* text, long long min, long long max, long long& value) {
  if (*text == '\0') return false;
  long long v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || v > (max - (*c - '0')) / 10) return false;
    v = v * 10 + (*c - '0');
  }
  if (v < min) return false;
  value = v;
  return true;
}

// ADDR:PORT, the address an IPv4 literal or an IPv6 one in brackets.
bool Listen(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    host = host.substr(1, host.size() - 2);
  }
  long long p = 0;
  if (!Number(text.c_str() + colon + 1, 0, 65535, p)) return false;
  port = static_cast<int>(p);
  return true;
}

std::string BesideThisProgram(const char* name) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return name;
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db, replay, workDir;
  board::ServiceOptions options;
  board::Limits limits;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  options.verifiers = static_cast<int>(cores);
  bool haveWaiting = false;
  options.maxFrames = board::kDefaultMaxFrames;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage(arg.rfind("--", 0) == 0 ? arg + " needs a value"
                                           : "unknown argument \"" + arg + "\"");
    const char* value = argv[++i];
    long long n = 0;
    if (arg == "--db") {
      db = value;
    } else if (arg == "--listen") {
      if (!Listen(value, options.host, options.port)) {
        return Usage("--listen takes ADDR:PORT, such as 127.0.0.1:8080");
      }
    } else if (arg == "--replay") {
      replay = value;
    } else if (arg == "--work-dir") {
      workDir = value;
    } else if (arg == "--verifiers") {
      if (!Number(value, 1, 256, n)) return Usage("--verifiers takes a number from 1 to 256");
      options.verifiers = static_cast<int>(n);
    } else if (arg == "--waiting") {
      if (!Number(value, 0, 4096, n)) return Usage("--waiting takes a number from 0 to 4096");
      options.waiting = static_cast<int>(n);
      haveWaiting = true;
    } else if (arg == "--rate") {
      if (!Number(value, 0, 1000000, n)) return Usage("--rate takes a number of submissions");
      options.ratePerMinute = static_cast<int>(n);
    } else if (arg == "--verify-seconds") {
      if (!Number(value, 1, 3600, n)) return Usage("--verify-seconds takes 1 to 3600 seconds");
      limits.cpuSeconds = static_cast<int>(n);
    } else if (arg == "--verify-memory") {
      if (!Number(value, 0, 1 << 20, n) || (n > 0 && n < 16)) {
        return Usage("--verify-memory takes 16 MiB or more, or 0 for no limit");
      }
      limits.memoryBytes = static_cast<uint64_t>(n) << 20;
    } else if (arg == "--max-frames") {
      if (!Number(value, 1, int64_t{1} << 40, n)) return Usage("--max-frames takes a number");
      options.maxFrames = n;
    } else {
      return Usage("unknown argument \"" + arg + "\"");
    }
  }
  if (db.empty()) return Usage("--db is needed");
  if (!haveWaiting) options.waiting = 4 * options.verifiers;
  if (replay.empty()) replay = BesideThisProgram("unibite-replay");
  if (access(replay.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "unibite-board: cannot run the replay tool \"%s\": %s\n", replay.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (workDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    workDir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }

  // The signals that end the board are taken by a thread of their own;
  // every other thread, made after this, has them blocked.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  std::unique_ptr<board::Store> store = board::OpenStore(db, error);
  if (store == nullptr) {
    std::fprintf(stderr, "unibite-board: %s\n", error.c_str());
    return 1;
  }
  board::Verifier verifier(replay, workDir, limits);
  board::Service service(*store, verifier, options);
  if (!service.Bind(error)) {
    std::fprintf(stderr, "unibite-board: %s\n", error.c_str());
    return 1;
  }
  std::atomic<bool> signalled{false};
  std::thread signals([&] {
    int signal = 0;
    sigwait(&stopping, &signal);
    if (signalled.exchange(true)) return;
    std::fprintf(stderr, "unibite-board: stopping on signal %d\n", signal);
    service.Stop();
  });
  const bool bracket = options.host.find(':') != std::string::npos;
  std::fprintf(stderr,
               "unibite-board: listening on http://%s%s%s:%d (%s; %d verifiers, %d waiting)\n",
               bracket ? "[" : "", options.host.c_str(), bracket ? "]" : "", service.port(),
               store->Describe().c_str(), options.verifiers, options.waiting);
  const bool served = service.Serve();
  // Serving can also end on its own (the socket failed): the signal
  // thread is then woken by a signal of our own.
  if (!signalled.exchange(true)) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  return served ? 0 : 1;
}
