// SPDX-License-Identifier: MIT
#include "program_run.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gametest {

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

ProgramRun Run(const std::string& dir, std::vector<std::string> args, Stdout to,
               const std::function<void(pid_t)>* during) {
  ProgramRun run;
  const std::string outPath = dir + "/exec.stdout", errPath = dir + "/exec.stderr";
  int pipeFds[2] = {-1, -1};
  if (to == Stdout::ClosedPipe && pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    int out = -1;
    if (to == Stdout::File) out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (to == Stdout::DevFull) out = open("/dev/full", O_WRONLY);
    if (to == Stdout::ClosedPipe) {
      close(pipeFds[0]);
      out = pipeFds[1];
    }
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (to == Stdout::ClosedPipe) {
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  if (pid > 0 && during != nullptr) (*during)(pid);
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "cannot run " << args[0];
    return run;
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (to == Stdout::File) run.out = ReadText(outPath);
  std::istringstream err(ReadText(errPath));
  for (std::string line; std::getline(err, line);) {
    if (line.find("azuki.ttf") == std::string::npos) run.errLines.push_back(line);
  }
  return run;
}

}  // namespace

ProgramRun Exec(const std::string& dir, std::vector<std::string> args, Stdout to) {
  return Run(dir, std::move(args), to, nullptr);
}

ProgramRun ExecDuring(const std::string& dir, std::vector<std::string> args,
                      const std::function<void(pid_t)>& during) {
  return Run(dir, std::move(args), Stdout::File, &during);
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
    const uintmax_t keep = size > spare ? (size - spare) / 4096 * 4096 : 0;
    std::filesystem::resize_file(path, keep);
  }
}

ProgramRun Replay(const Fixture& fixture, std::vector<std::string> args, Stdout to) {
  args.insert(args.begin(), GAMETEST_REPLAY_TOOL);
  return Exec(fixture.Dir(), args, to);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace gametest
