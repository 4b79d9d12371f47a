// SPDX-License-Identifier: MIT
// Writing files carefully (file_write.h), on Windows: through the C
// library's descriptors, always in binary mode, so that a state trace or a
// recording keeps its bytes ("\n" is never made "\r\n"), and not inherited
// by programs started from here. Windows has no FIFOs that an open could
// wait on.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/file_write.h"

namespace platform {

int OpenForWriting(const char* path, int flags, int mode) {
  // The C library knows only whether the file may be written; the rest of
  // a POSIX mode has no counterpart here.
  const int permission = (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD;
  return _open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT | flags, permission);
}

int WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const size_t part = size - done < size_t{INT_MAX} ? size - done : size_t{INT_MAX};
    const int n = _write(fd, bytes + done, static_cast<unsigned>(part));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace platform
