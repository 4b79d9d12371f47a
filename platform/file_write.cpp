// SPDX-License-Identifier: MIT
// Writing files carefully (file_write.h).
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace platform {

int OpenForWriting(const char* path, int flags, int mode) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags, mode);
  if (fd < 0) return -1;
  const int now = fcntl(fd, F_GETFL);
  if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

namespace {

// The temporary files not yet committed, for DiscardPendingFiles: each slot
// a path of its own (never freed while in a slot), read by a signal handler.
constexpr int kPendingSlots = 16;
std::atomic<char*> pendingFiles[kPendingSlots];

int AddPending(const std::string& path) {
  char* copy = strdup(path.c_str());
  if (copy == nullptr) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    char* none = nullptr;
    if (pendingFiles[i].compare_exchange_strong(none, copy)) return i;
  }
  std::free(copy);  // more than a program writes at once: not cleaned up on a signal
  return -1;
}

void DropPending(int& slot) {
  if (slot < 0) return;
  std::free(pendingFiles[slot].exchange(nullptr));
  slot = -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `st` is the character device /dev/null is.
bool IsNull(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == st.st_rdev;
}

// The standard stream (1 or 2) that is the file `st`, or -1.
int StandardStream(const struct stat& st) {
  for (int fd : {1, 2}) {
    struct stat stream {};
    if (fstat(fd, &stream) == 0 && SameFile(stream, st)) return fd;
  }
  return -1;
}

// The folder part of `path` ("." for none) and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// Where `path` leads when it is, or passes through, a link to nothing yet:
// the links followed (40 at most, as the kernel does) to the name a file
// would be made under.
std::string FollowDanglingLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return path;
    const std::string to(buffer, static_cast<size_t>(n));
    std::string folder, name;
    SplitPath(path, folder, name);
    path = to[0] == '/' ? to : folder + "/" + to;
  }
  return path;
}

// A name for a file beside `target` that nothing has yet: ".NAME." and
// random letters.
std::string TemporaryName(const std::string& target) {
  std::string folder, name;
  SplitPath(target, folder, name);
  unsigned char random[8] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^
                         (static_cast<uint64_t>(getpid()) << 32) ^
                         static_cast<uint64_t>(now.tv_sec);
    std::memcpy(random, &mix, sizeof random);
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string tail = ".";
  for (unsigned char r : random) tail += kLetters[r % (sizeof kLetters - 1)];
  // Short enough for any file system's name limit.
  return (folder == "/" ? "" : folder) + "/." + name.substr(0, 200) + tail;
}

// Takes the exclusive lock of `fd` without waiting: 0, kWrittenElsewhere
// when another holds it, or the errno.
int LockNow(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kWrittenElsewhere : errno;
  }
  return 0;
}

}  // namespace

std::string WriteErrorText(int error) {
  if (error == kWrittenElsewhere) return "another program is writing it";
  return std::strerror(error);
}

int ReplacingFile::Open(const std::string& path, bool lock) {
  Discard();
  lock_ = lock;
  existed_ = false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return OpenExisting(path, st, lock);
  if (errno != ENOENT) return errno;
  target_ = FollowDanglingLinks(path);
  std::string folder, name;
  SplitPath(target_, folder, name);
  if (name.empty()) return EISDIR;
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    temp_ = TemporaryName(target_);
    fd_ =
        open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temp_.clear();
    return error;
  }
  pending_ = AddPending(temp_);
  if (lock_) {
    const int error = LockNow(fd_);
    if (error != 0) {
      Discard();
      return error;
    }
  }
  return 0;
}

int ReplacingFile::OpenExisting(const std::string& path, const struct stat& st, bool lock) {
  existed_ = true;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // The program's own standard output or error: written through the stream
  // itself, where whoever started it looks.
  const int stream = StandardStream(st);
  if (stream >= 0) {
    fd_ = fcntl(stream, F_DUPFD_CLOEXEC, 3);
    return fd_ < 0 ? errno : 0;
  }
  char* real = S_ISREG(st.st_mode) ? realpath(path.c_str(), nullptr) : nullptr;
  target_ = real != nullptr ? real : path;
  std::free(real);
  if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    return errno;
  }
  bool inPlace = !S_ISREG(st.st_mode);
  if (!inPlace) {
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
      temp_ = TemporaryName(target_);
      fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      const int error = errno;
      temp_.clear();
      // A folder that takes no new file: the file itself is written.
      if (error != EACCES && error != EPERM) return error;
      inPlace = true;
    } else {
      pending_ = AddPending(temp_);
      fchmod(fd_, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    }
  }
  if (inPlace) {
    // Emptied only once it is known to be this program's to write.
    fd_ = OpenForWriting(target_.c_str(), 0);
    if (fd_ < 0) return errno;
    if (lock && S_ISREG(st.st_mode)) {
      const int error = LockNow(fd_);
      if (error != 0) {
        Discard();
        return error;
      }
    }
    if (S_ISREG(st.st_mode) && ftruncate(fd_, 0) != 0) {
      const int error = errno;
      Discard();
      return error;
    }
    return 0;
  }
  if (lock) {
    // The old file's lock is held until the new one has its name; the name
    // must still lead to the file locked, or another writer replaced it in
    // between.
    for (int tries = 0; tries < 10; ++tries) {
      oldFd_ = open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (oldFd_ < 0 && errno == EACCES) {
        oldFd_ = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      }
      if (oldFd_ < 0) break;  // gone meanwhile: nothing to wait for
      int error = LockNow(oldFd_);
      struct stat held {
      }, named{};
      if (error == 0 && (fstat(oldFd_, &held) != 0 || stat(target_.c_str(), &named) != 0 ||
                         !SameFile(held, named))) {
        error = EAGAIN;  // replaced meanwhile: try the new one
      }
      if (error == 0) break;
      close(oldFd_);
      oldFd_ = -1;
      if (error != EAGAIN) {
        Discard();
        return error;
      }
    }
    const int error = LockNow(fd_);
    if (error != 0) {
      Discard();
      return error;
    }
  }
  return 0;
}

int ReplacingFile::Publish() {
  if (temp_.empty()) return 0;  // in place, or published already
  int error = 0;
  if (!existed_ && lock_) {
    // A name nothing had at the open: taken only if it still has nothing,
    // so that a recording another program has started meanwhile stays.
    if (link(temp_.c_str(), target_.c_str()) == 0) {
      unlink(temp_.c_str());
    } else if (errno == EEXIST) {
      const int other = open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      error = other < 0 ? 0 : LockNow(other);
      if (error == 0 && rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
      if (other >= 0) close(other);
    } else if (rename(temp_.c_str(), target_.c_str()) != 0) {
      error = errno;  // a file system without links
    }
  } else if (rename(temp_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) return error;
  temp_.clear();
  DropPending(pending_);
  if (oldFd_ >= 0) close(oldFd_);
  oldFd_ = -1;
  return 0;
}

int ReplacingFile::Commit() {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  fd_ = -1;
  // Some file systems report a failed write only when the file is closed.
  int error = close(fd) != 0 && errno != EINTR ? errno : 0;
  if (error == 0) error = Publish();
  if (error != 0) Discard();
  return error;
}

void ReplacingFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  DropPending(pending_);
  if (oldFd_ >= 0) close(oldFd_);
  oldFd_ = -1;
}

void DiscardPendingFiles() {
  for (std::atomic<char*>& slot : pendingFiles) {
    const char* path = slot.load();
    if (path != nullptr) unlink(path);
  }
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  return known && other.known && exists == other.exists && device == other.device &&
         inode == other.inode && name == other.name;
}

namespace {

FileIdentity Identify(const struct stat& st) {
  FileIdentity id;
  id.known = id.exists = true;
  id.discards = IsNull(st);
  id.device = st.st_dev;
  id.inode = st.st_ino;
  return id;
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return Identify(st);
  FileIdentity id;
  if (errno != ENOENT) return id;
  std::string folder, name;
  SplitPath(FollowDanglingLinks(path), folder, name);
  struct stat above {};
  if (name.empty() || stat(folder.c_str(), &above) != 0) return id;
  id.known = true;
  id.device = above.st_dev;
  id.inode = above.st_ino;
  id.name = name;
  return id;
}

FileIdentity IdentifyDescriptor(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? Identify(st) : FileIdentity();
}

CheckedFile::CheckedFile(std::string program, std::string what, std::string after)
    : program_(std::move(program)), what_(std::move(what)), after_(std::move(after)) {}

CheckedFile::CheckedFile(std::string program, std::string what, int fd)
    : program_(std::move(program)), what_(std::move(what)), borrowed_(fd) {}

bool CheckedFile::Open(const std::string& path, bool lock) {
  what_ += " \"" + path + "\"";
  const int error = file_.Open(path, lock);
  if (error != 0) {
    Fail(error);
    return false;
  }
  return true;
}

void CheckedFile::Write(std::string_view text) {
  if (fd() < 0) return;
  buffer_ += text;
  if (buffer_.size() >= 1 << 16) Flush();
}

bool CheckedFile::Flush() {
  if (fd() >= 0 && !buffer_.empty()) {
    const int error = WriteAll(fd(), buffer_.data(), buffer_.size());
    if (error != 0) {
      Fail(error);
    } else {
      written_ += buffer_.size();
    }
  }
  buffer_.clear();
  return !failed_;
}

bool CheckedFile::Publish() {
  if (!Flush() || borrowed_ >= 0) return !failed_;
  const int error = file_.Publish();
  if (error != 0) Fail(error);
  return !failed_;
}

bool CheckedFile::Close() {
  Flush();
  if (borrowed_ < 0 && file_.fd() >= 0) {
    const int error = file_.Commit();
    if (error != 0) Fail(error);
  }
  return !failed_;
}

void CheckedFile::Discard() {
  buffer_.clear();
  file_.Discard();
}

void CheckedFile::Fail(int error) {
  std::fprintf(stderr, "%s: cannot write %s: %s%s\n", program_.c_str(), what_.c_str(),
               WriteErrorText(error).c_str(), after_.c_str());
  file_.Discard();
  borrowed_ = -1;
  failed_ = true;
}

}  // namespace platform
