// SPDX-License-Identifier: MIT
// Reading files safely, and finding the game's own (asset_file.h).
#include "platform/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace platform {

namespace {

// Opens `path` for reading if it is a regular file of at most `maxBytes`.
// Returns the descriptor and its size, or -1 with the reason in `why`.
int OpenRegular(const char* path, size_t maxBytes, size_t& size, std::string& why) {
  if (path == nullptr) {
    why = "no path";
    return -1;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    why = "file too large (" + std::to_string(st.st_size) + " bytes, at most " +
          std::to_string(maxBytes) + ")";
  } else {
    size = static_cast<size_t>(st.st_size);
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

namespace {

// The folder of the running program, as the kernel names it (links
// resolved); empty when it cannot be told.
std::string ProgramDir() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string dir(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = dir.find_last_of('/');
  dir.resize(slash == std::string::npos ? 0 : slash);
  return dir;
}

}  // namespace

const std::vector<std::string>& GameFileFolders() {
  // Never freed: asked for until the end.
  static const std::vector<std::string>* folders = [] {
    auto* list = new std::vector<std::string>;
    const std::string dir = ProgramDir();
    if (!dir.empty()) {
      list->push_back(dir);
#ifdef UNIBITE_DATA_FROM_PROGRAM
      const std::string installed = UNIBITE_DATA_FROM_PROGRAM;
      if (!installed.empty() && installed != ".") list->push_back(dir + "/" + installed);
#endif
    }
    return list;
  }();
  return *folders;
}

std::string ResolveAssetPath(const char* path) {
  if (path == nullptr) return {};
  struct stat st {};
  if (*path == '\0' || *path == '/' || lstat(path, &st) == 0 || errno != ENOENT) return path;
  for (const std::string& folder : GameFileFolders()) {
    const std::string there = folder + "/" + path;
    if (lstat(there.c_str(), &st) == 0) return there;
  }
  return path;
}

bool ReadGameFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why,
                  bool* missing) {
  return ReadAssetFile(ResolveAssetPath(path).c_str(), maxBytes, bytes, why, missing);
}

bool ReadAssetFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why,
                   bool* missing) {
  bytes.clear();
  size_t size = 0;
  const int fd = OpenRegular(path, maxBytes, size, why);
  if (missing != nullptr) {
    struct stat st {};
    *missing =
        fd < 0 && errno == ENOENT && path != nullptr && lstat(path, &st) != 0 && errno == ENOENT;
  }
  if (fd < 0) return false;
  // The size fstat gave is read in as few calls as the kernel allows, and
  // then one byte more: a file that has grown meanwhile (something is still
  // writing it) is refused rather than followed, so no read runs past what
  // was measured and checked against the cap.
  bool ok = true;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    ok = false;
  }
  size_t got = 0;
  while (ok && got < size) {
    const ssize_t r = read(fd, bytes.data() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      why = std::strerror(errno);
      ok = false;
    } else if (r == 0) {
      bytes.resize(got);  // the file shrank since fstat
      break;
    } else {
      got += static_cast<size_t>(r);
    }
  }
  while (ok && got == size) {
    uint8_t probe;
    const ssize_t r = read(fd, &probe, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) {
      why = r < 0 ? std::strerror(errno) : "the file grew while it was read";
      ok = false;
    }
    break;
  }
  close(fd);
  if (!ok) std::vector<uint8_t>().swap(bytes);  // hands the memory back too
  return ok;
}

int OpenAssetFile(const char* path, size_t maxBytes, size_t& size, std::string& why) {
  size = 0;
  return OpenRegular(path, maxBytes, size, why);
}

}  // namespace platform
