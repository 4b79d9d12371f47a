// SPDX-License-Identifier: MIT
#include "program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gametest {

// Runs programs in child processes and reads back how they ended. Fork starts a child with its
// output sent to fixed file names in the run folder, and Wait reaps it and turns those files into
// a ProgramRun, so both steps need the same folder and the same Stdout. Exec, ExecDuring and the
// pair Start and Collect are different ways of ordering these two steps. SmallDisk stands apart
// and gives such runs a disk that can be filled.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

namespace {

// The children's folder of settings: one short folder of this test process.
// (Fontconfig, which reads its own settings from there too, loses a few
// bytes to a path over about a hundred characters, and the sanitizers'
// leak check would fail the run for it.)
const char* ConfigHome() {
  // A plain array: it outlives the removal at exit.
  static char folder[] = "/tmp/unibite-config-XXXXXX";
  // The first call makes the folder and the static keeps the answer, so later calls return the
  // same path. Made in a child instead, it would outlast the run, as execv drops the exit
  // handlers.
  static const bool made = [] {
    if (mkdtemp(folder) == nullptr) return false;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  return made ? folder : "/nonexistent";
}

// In the child this never returns: it ends in execv or _exit, so no test code and no exit handler
// runs a second time there. A failed set-up step gives status 126 and a failed execv 127, which
// Wait reports like any other exit status.
pid_t Fork(const std::string& dir, std::vector<std::string>& args, Stdout to,
           const ExecOptions& options, int pipeFds[2]) {
  const std::string outPath = dir + "/exec.stdout", errPath = dir + "/exec.stderr";
  ConfigHome();  // made before the child starts
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int out = -1;
  if (to == Stdout::File) out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (to == Stdout::DevFull) out = open("/dev/full", O_WRONLY);
  if (to == Stdout::ClosedPipe) {
    // A pipe has lost its reader only when every copy of the read end is closed: this is the
    // child's copy, and Exec closes the parent's.
    close(pipeFds[0]);
    out = pipeFds[1];
  }
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
  dup2(out, 1);
  dup2(err, 2);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_DATA_HOME", (dir + "/xdg-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", ConfigHome(), 1);
  for (const std::string& pair : options.env) {
    const size_t eq = pair.find('=');
    // Set after the defaults above, so an entry can replace them. Only the first "=" splits:
    // "A=b=c" sets A to "b=c", and an entry without one is skipped.
    if (eq != std::string::npos) setenv(pair.substr(0, eq).c_str(), pair.c_str() + eq + 1, 1);
  }
  if (options.fileSizeLimit >= 0) {
    const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                          static_cast<rlim_t>(options.fileSizeLimit)};
    // The limit outlives execv and also holds for the child's own exec.stdout and exec.stderr.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (options.withoutRoot && geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
      _exit(126);
    }
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

ProgramRun Wait(const std::string& dir, pid_t pid, Stdout to, const std::string& program) {
  ProgramRun run;
  int wstatus = 0;
  // The sign is tested first because waitpid(-1) would wait for any child of the test process.
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "cannot run " << program;
    return run;
  }
  // Exit status 3 stays 3, while an end by signal 9 becomes 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (to == Stdout::File) run.out = ReadText(dir + "/exec.stdout");
  std::istringstream err(ReadText(dir + "/exec.stderr"));
  for (std::string line; std::getline(err, line);) {
    if (line.find("azuki.ttf") == std::string::npos) run.errLines.push_back(line);
  }
  return run;
}

}  // namespace

bool NobodyCanRun(const std::string& path) {
  if (geteuid() != 0) return true;
  // Root cannot be taken back once dropped, so the trial happens in a child and its exit status
  // carries the answer.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
      _exit(1);
    }
    _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int wstatus = 0;
  return waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

ProgramRun Exec(const std::string& dir, std::vector<std::string> args, Stdout to,
                const ExecOptions& options) {
  int pipeFds[2] = {-1, -1};
  if (to == Stdout::ClosedPipe && pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return ProgramRun();
  }
  const pid_t pid = Fork(dir, args, to, options, pipeFds);
  if (to == Stdout::ClosedPipe) {
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  return Wait(dir, pid, to, args[0]);
}

int Start(const std::string& dir, std::vector<std::string> args, const ExecOptions& options) {
  int none[2] = {-1, -1};
  return Fork(dir, args, Stdout::File, options, none);
}

ProgramRun Collect(const std::string& dir, int pid) { return Wait(dir, pid, Stdout::File, "it"); }

ProgramRun ExecDuring(const std::string& dir, std::vector<std::string> args,
                      const std::function<void(pid_t)>& during) {
  int none[2] = {-1, -1};
  const pid_t pid = Fork(dir, args, Stdout::File, {}, none);
  // A failed fork gives -1, and a signal sent to that id would reach every process the test may
  // signal. Wait reports the failure instead.
  if (pid > 0) during(pid);
  return Wait(dir, pid, Stdout::File, args[0]);
}

bool WaitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadText(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

SmallDisk::SmallDisk(const std::string& dir, size_t bytes) : dir_(dir) {
  std::filesystem::create_directories(dir);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("cannot mount a small tmpfs for the full-disk cases (") +
           std::strerror(errno) + "; it needs root)";
  }
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill(size_t spare) {
  const std::string path = dir_ + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const std::vector<char> page(4096, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  close(fd);
  if (spare > 0) {
    const uintmax_t size = std::filesystem::file_size(path);
    // Rounding down to whole pages frees at least `spare` bytes: of a 1048576 byte file with 5000
    // to spare, 254 pages (1040384 bytes) stay and 8192 bytes come free. A `spare` as large as the
    // file empties it.
    const uintmax_t keep = size > spare ? (size - spare) / 4096 * 4096 : 0;
    std::filesystem::resize_file(path, keep);
  }
}

ProgramRun Replay(const Fixture& fixture, std::vector<std::string> args, Stdout to,
                  const ExecOptions& options) {
  args.insert(args.begin(), GAMETEST_REPLAY_TOOL);
  return Exec(fixture.Dir(), args, to, options);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace gametest
