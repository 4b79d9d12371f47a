// SPDX-License-Identifier: MIT
// Writing files carefully (file_write.h): the checked file, on the
// system's OpenForWriting, WriteAll and ReplacingFile (file_write_posix.cpp,
// file_write_win32.cpp).
#include "platform/file_write.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {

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
