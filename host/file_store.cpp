// SPDX-License-Identifier: MIT
// Texts kept in files (file_store.h).
#include "host/file_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/asset_file.h"
#include "platform/file_write.h"

namespace host {

namespace {

// How long a save waits for another game to let go of the lock: far longer
// than any save takes, short enough that a stuck process cannot hold the
// game.
constexpr int kLockTries = 300;
constexpr long kLockNapNs = 10 * 1000 * 1000;

std::string Reason(int error) { return std::strerror(error); }

std::string BaseFolder(const char* variable, const char* underHome) {
  const char* given = std::getenv(variable);
  if (given != nullptr && given[0] == '/') return std::string(given) + "/unibite";
  std::string home;
  const char* env = std::getenv("HOME");
  if (env != nullptr && env[0] == '/') {
    home = env;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return "";
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/" + underHome + "/unibite";
}

// fsync, retried when a signal interrupts it.
int Sync(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

FileStore::~FileStore() { Unlock(); }

bool FileStore::MakeFolder(std::string& why) {
  if (folder_.empty() || folder_[0] != '/') {
    why = "there is no folder for it (neither the XDG variable nor HOME names one)";
    return false;
  }
  // Each missing part in turn, as XDG asks: readable by the player alone.
  for (size_t at = 1; at <= folder_.size(); ++at) {
    if (at != folder_.size() && folder_[at] != '/') continue;
    const std::string part = folder_.substr(0, at);
    if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
    why = part + ": " + Reason(errno);
    return false;
  }
  struct stat info {};
  if (stat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    why = folder_ + ": not a folder";
    return false;
  }
  return true;
}

bool FileStore::Lock(std::string& why) {
  if (lockFd_ >= 0) return true;
  if (!MakeFolder(why)) return false;
  const std::string path = PathOf("lock");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  // A folder the player may read but not write still takes a lock on a lock
  // file that is there; the save then fails on its own.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  if (fd < 0) {
    why = path + ": " + Reason(errno);
    return false;
  }
  for (int i = 0; i < kLockTries; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lockFd_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = path + ": " + Reason(errno);
      close(fd);
      return false;
    }
    const timespec nap = {0, kLockNapNs};
    nanosleep(&nap, nullptr);
  }
  close(fd);
  why = path + ": another process has held the lock for several seconds";
  return false;
}

void FileStore::Unlock() {
  if (lockFd_ < 0) return;
  close(lockFd_);  // which lets go of the flock
  lockFd_ = -1;
}

TextStore::Found FileStore::Load(const std::string& name, size_t maxBytes, std::string& text,
                                 std::string& why) {
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!platform::ReadAssetFile(PathOf(name).c_str(), maxBytes, bytes, why, &missing)) {
    return missing ? Found::kNone : Found::kUnreadable;
  }
  text.assign(bytes.begin(), bytes.end());
  return Found::kText;
}

bool FileStore::Save(const std::string& name, const std::string& text, std::string& why) {
  if (!MakeFolder(why)) return false;
  const std::string path = PathOf(name);
  const std::string temporary = PathOf("." + name + ".new-" + std::to_string(getpid()));
  // One left by a process of this number that did not finish is stale.
  unlink(temporary.c_str());
  const int fd = platform::OpenForWriting(temporary.c_str(), O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    why = temporary + ": " + Reason(errno);
    return false;
  }
  int error = platform::WriteAll(fd, text.data(), text.size());
  if (error == 0) error = Sync(fd);
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    why = path + ": " + Reason(error);
    return false;
  }
  // The rename itself is made durable with the folder.
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    error = Sync(folder);
    close(folder);
    // Some file systems cannot flush a folder; the rename stands all the same.
    if (error != 0 && error != EINVAL && error != EROFS) {
      why = folder_ + ": " + Reason(error);
      return false;
    }
  }
  return true;
}

void FileStore::Remove(const std::string& name) { unlink(PathOf(name).c_str()); }

bool FileStore::SetAside(const std::string& name, std::string& setAside, std::string& why) {
  const std::string path = PathOf(name);
  for (int n = 1; n <= 1000; ++n) {
    const std::string other = name + ".set-aside-" + std::to_string(n);
    const std::string target = PathOf(other);
    // A hard link never replaces a file that is there; where the file system
    // has none, a rename to a name that is free does the same.
    int done = link(path.c_str(), target.c_str());
    if (done != 0 && errno == EEXIST) continue;
    if (done != 0 && (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP)) {
      struct stat info {};
      if (lstat(target.c_str(), &info) == 0) continue;
      done = rename(path.c_str(), target.c_str());
    } else if (done == 0) {
      done = unlink(path.c_str());
    }
    if (done != 0) {
      why = path + ": " + Reason(errno);
      return false;
    }
    setAside = other;
    return true;
  }
  why = path + ": a thousand files are already set aside beside it";
  return false;
}

std::string UserDataFolder() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

}  // namespace host
