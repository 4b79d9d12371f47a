// SPDX-License-Identifier: MIT
// Writing files carefully (file_write.h).
#include "platform/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

CheckedFile::CheckedFile(std::string program, std::string what, std::string after)
    : program_(std::move(program)), what_(std::move(what)), after_(std::move(after)) {}

CheckedFile::CheckedFile(std::string program, std::string what, int fd)
    : program_(std::move(program)), what_(std::move(what)), fd_(fd) {}

CheckedFile::~CheckedFile() {
  if (owned_ && fd_ >= 0) close(fd_);
}

bool CheckedFile::Open(const std::string& path) {
  what_ += " \"" + path + "\"";
  fd_ = OpenForWriting(path.c_str(), O_CREAT | O_TRUNC);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  owned_ = true;
  return true;
}

void CheckedFile::Write(std::string_view text) {
  if (fd_ < 0) return;
  buffer_ += text;
  if (buffer_.size() >= 1 << 16) Flush();
}

bool CheckedFile::Flush() {
  if (fd_ >= 0 && !buffer_.empty()) {
    const int error = WriteAll(fd_, buffer_.data(), buffer_.size());
    if (error != 0) {
      Fail(error);
    } else {
      written_ += buffer_.size();
    }
  }
  buffer_.clear();
  return !failed_;
}

bool CheckedFile::Close() {
  Flush();
  if (owned_ && fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) Fail(errno);
  }
  return !failed_;
}

void CheckedFile::Fail(int error) {
  std::fprintf(stderr, "%s: cannot write %s: %s%s\n", program_.c_str(), what_.c_str(),
               std::strerror(error), after_.c_str());
  if (owned_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  failed_ = true;
}

}  // namespace platform
