// SPDX-License-Identifier: MIT
// Writing files carefully, for every output of the game and its tools (the
// replay's traces and shots, recordings): a pipe that nobody reads is
// refused rather than waited for, every write is checked and retried when a
// signal interrupts it, and a failure comes back as the system's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// One output file of a program (a recording, a trace, or standard output),
// written through a buffer of its own with every write checked. The first
// failure, of the open, a write or the close, is said once on stderr as
//   PROGRAM: cannot write WHAT "PATH": REASON AFTER
// and from then on nothing more is written (a file it opened is closed at
// once): the program goes on without it.
class CheckedFile {
 public:
  // `program` starts the line ("unibite"), `what` names what the file holds
  // ("the state trace"), `after` ends the line (" (the game goes on without
  // it)"; may be empty).
  CheckedFile(std::string program, std::string what, std::string after = {});
  // Writes to `fd`, which it neither opened nor closes (standard output);
  // `what` names it as it stands ("standard output").
  CheckedFile(std::string program, std::string what, int fd);
  ~CheckedFile();
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  // Creates or empties `path` (OpenForWriting: a FIFO that nobody reads is
  // refused, not waited for). False, said as above, when it cannot.
  bool Open(const std::string& path);

  // Whether there is a file to write to: opened and not failed.
  bool open() const { return fd_ >= 0; }
  bool failed() const { return failed_; }
  int fd() const { return fd_; }
  // The bytes written out so far (buffered ones not counted).
  uint64_t written() const { return written_; }

  // Adds `text` to the buffer, which is written out once it holds 64 KiB.
  void Write(std::string_view text);

  // Writes the buffer out; false once a write has failed.
  bool Flush();

  // Flushes and, for a file it opened, closes it; false once anything
  // failed.
  bool Close();

 private:
  void Fail(int error);

  std::string program_;
  std::string what_;
  std::string after_;
  int fd_ = -1;
  bool owned_ = false;
  bool failed_ = false;
  uint64_t written_ = 0;
  std::string buffer_;
};

}  // namespace platform
