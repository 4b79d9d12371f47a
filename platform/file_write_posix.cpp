// SPDX-License-Identifier: MIT
// Opening and writing files carefully (file_write.h), on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_write.h"

namespace platform {

int OpenForWriting(const char* path, int flags, int mode) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags, mode);
  if (fd < 0) return -1;
  // Only O_NONBLOCK is cleared, so a caller's O_APPEND stays; left set, it would make WriteAll
  // fail with EAGAIN on a full pipe.
  const int now = fcntl(fd, F_GETFL);
  if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
    // close may change errno, so the fcntl error is kept across it.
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
    // A write may take only part: if 60 of 100 bytes go, the next asks for 40.
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace platform
