// SPDX-License-Identifier: MIT
// Writing files carefully, for every output of the game and its tools (the
// replay's traces and shots, recordings): a pipe that nobody reads is
// refused rather than waited for, every write is checked and retried when a
// signal interrupts it, and a failure comes back as the system's error.
#pragma once

#include <cstddef>

namespace platform {

// Opens `path` for writing with `flags` added (O_CREAT | O_TRUNC, or
// O_CREAT | O_EXCL, ...), close-on-exec and without becoming the
// terminal's. The open itself does not block (a FIFO nobody reads fails with
// ENXIO); the descriptor is blocking afterwards. Returns it, or -1 with
// errno set.
int OpenForWriting(const char* path, int flags, int mode = 0644);

// Writes all `size` bytes of `data` to `fd`. Returns 0, or the errno of the
// failure (EIO for a write that takes nothing, which would never end).
int WriteAll(int fd, const void* data, size_t size);

}  // namespace platform
