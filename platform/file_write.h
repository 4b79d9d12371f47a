// SPDX-License-Identifier: MIT
// Writing files carefully, for every output of the game and its tools (the
// replay's traces and shots, recordings): a pipe that nobody reads is
// refused rather than waited for, every write is checked and retried when a
// signal interrupts it, a failure comes back as the system's error, and a
// file already there is replaced only by a whole new one, never truncated
// by a write that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct stat;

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

// The error ReplacingFile::Open and Publish give for a recording that
// another program holds locked; every other error is an errno.
inline constexpr int kWrittenElsewhere = -1;

// The reason an error of this file stands for, as a message says it.
std::string WriteErrorText(int error);

// An output that replaces what its path names only once it is whole, so
// that a failed or interrupted write destroys nothing: a regular file (or
// none yet) is written under a temporary name in the same folder (".NAME."
// and a random part) and renamed over the target by Commit, or earlier by
// Publish. Until then the target stays as it was; a failure, Discard or the
// destructor removes the temporary file. A symbolic link is followed to the
// file it names, which is the one replaced (the link stays); the new file
// takes the old one's permissions, and a file the program may not write is
// refused as the open would refuse it.
//
// Written in place, as nothing can be renamed over them: what is not a
// regular file (a device such as /dev/null or /dev/full, a FIFO: one nobody
// reads is refused, not waited for), one of the program's standard streams
// (/dev/stdout, or the file it is redirected to: written through that
// stream itself), and a file whose folder takes no new file.
//
// With `lock`, the file is held by an exclusive lock (flock) from before it
// takes the target's name until it is closed, and a target that another
// program holds so is refused (kWrittenElsewhere): two recorders never
// write one recording.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Opens the file that is to become `path`. 0, or the error (nothing is
  // then made or changed).
  int Open(const std::string& path, bool lock = false);

  // The descriptor to write to; -1 when not open.
  int fd() const { return fd_; }

  // Gives the file the target's name now; it stays open to be written on
  // (a recording, which is then found under its name however the program
  // ends). 0, or the error (the target then stays as it was, and the file
  // is still open under its temporary name).
  int Publish();

  // Closes the file and, unless that failed, gives it the target's name. 0,
  // or the error: the temporary file is then gone and the target as it was.
  int Commit();

  // Closes the file; one not yet published is removed, leaving the target
  // as it was.
  void Discard();

 private:
  int OpenExisting(const std::string& path, const struct stat& st, bool lock);

  std::string target_;  // where the file goes, links followed
  std::string temp_;    // its temporary name; empty once published or in place
  int fd_ = -1;
  int oldFd_ = -1;  // the old target, held locked until the new one has its name
  bool lock_ = false;
  bool existed_ = false;
  int pending_ = -1;  // its slot among the pending files
};

// Removes the temporary file of every ReplacingFile not yet committed or
// published. Async-signal-safe: for a program that ends at once on a signal
// (platform files only; the targets stay as they were).
void DiscardPendingFiles();

// Which file `path` names, for telling whether two outputs are one: the
// device and inode of what is there (links followed, /dev/stdout included),
// or of the folder it would be made in and its name. Empty (`known` false)
// when neither can be told.
struct FileIdentity {
  bool known = false;
  bool exists = false;
  bool discards = false;  // /dev/null, which any number of outputs may share
  uint64_t device = 0, inode = 0;
  std::string name;  // of a file not there yet, in the folder above
  bool operator==(const FileIdentity& other) const;
};
FileIdentity IdentifyFile(const std::string& path);

// The identity of what descriptor `fd` writes to (standard output).
FileIdentity IdentifyDescriptor(int fd);

// One output file of a program (a recording, a trace, or standard output),
// written through a buffer of its own with every write checked, and as a
// ReplacingFile: the target is replaced only when the file is whole (Close)
// or, for a recording, once it has its head (Publish). The first failure,
// of the open, a write or the close, is said once on stderr as
//   PROGRAM: cannot write WHAT "PATH": REASON AFTER
// and from then on nothing more is written (a file not yet published is
// removed, its target left as it was): the program goes on without it.
class CheckedFile {
 public:
  // `program` starts the line ("unibite"), `what` names what the file holds
  // ("the state trace"), `after` ends the line (" (the game goes on without
  // it)"; may be empty).
  CheckedFile(std::string program, std::string what, std::string after = {});
  // Writes to `fd`, which it neither opened nor closes (standard output);
  // `what` names it as it stands ("standard output").
  CheckedFile(std::string program, std::string what, int fd);
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  // Opens the file that is to become `path` (ReplacingFile, with its lock
  // when `lock`). False, said as above, when it cannot.
  bool Open(const std::string& path, bool lock = false);

  // Whether there is a file to write to: opened and not failed.
  bool open() const { return fd() >= 0; }
  bool failed() const { return failed_; }
  int fd() const { return borrowed_ >= 0 ? borrowed_ : file_.fd(); }
  // The bytes written out so far (buffered ones not counted).
  uint64_t written() const { return written_; }

  // Adds `text` to the buffer, which is written out once it holds 64 KiB.
  void Write(std::string_view text);

  // Writes the buffer out; false once a write has failed.
  bool Flush();

  // Flushes and gives the file its name now, to go on writing on it
  // (ReplacingFile::Publish); false once anything failed.
  bool Publish();

  // Flushes and, for a file it opened, closes it and gives it its name;
  // false once anything failed.
  bool Close();

  // Drops the file unwritten: one not yet published is removed and its
  // target stays as it was (a run that was interrupted).
  void Discard();

 private:
  void Fail(int error);

  std::string program_;
  std::string what_;
  std::string after_;
  int borrowed_ = -1;  // a descriptor of someone else's
  ReplacingFile file_;
  bool failed_ = false;
  uint64_t written_ = 0;
  std::string buffer_;
};

}  // namespace platform
