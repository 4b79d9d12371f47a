// SPDX-License-Identifier: MIT
// Reading asset files (asset_file.h), on Windows: the same checks as on
// Linux (a regular file, its size capped, read once, a file that grows
// meanwhile refused) through the C library's descriptors in binary mode,
// and the program's folder from Windows itself.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/asset_file.h"

namespace platform {

namespace {

// A drive ("C:..."), a root ("\..." or "/...") or a share ("\\...") is not
// looked up beside the program.
bool IsAbsolute(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':';
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int OpenRegular(const char* path, size_t maxBytes, size_t& size, std::string& why) {
  if (path == nullptr) {
    why = "no path";
    return -1;
  }
  // Windows refuses to open a folder as a file with a bare "Permission
  // denied"; it is said for what it is.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "is a directory";
    errno = EISDIR;
    return -1;
  }
  const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    why = "file too large (" + std::to_string(st.st_size) + " bytes, at most " +
          std::to_string(maxBytes) + ")";
  } else {
    size = static_cast<size_t>(st.st_size);
    return fd;
  }
  _close(fd);
  return -1;
}

}  // namespace

std::string ResolveAssetPath(const char* path) {
  if (path == nullptr) return {};
  if (*path == '\0' || IsAbsolute(path) || Exists(path)) return path;
  static const std::string* programDir = [] {
    char buffer[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string dir(buffer, n > 0 && n < sizeof buffer ? n : 0);
    const size_t slash = dir.find_last_of("\\/");
    dir.resize(slash == std::string::npos ? 0 : slash);
    return new std::string(dir);  // never freed: asked for until the end
  }();
  if (programDir->empty()) return path;
  const std::string there = *programDir + "\\" + path;
  return Exists(there.c_str()) ? there : std::string(path);
}

bool ReadAssetFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why,
                   bool* missing) {
  bytes.clear();
  size_t size = 0;
  const int fd = OpenRegular(path, maxBytes, size, why);
  if (missing != nullptr) {
    const DWORD error = GetLastError();
    *missing = fd < 0 && errno == ENOENT && path != nullptr && !Exists(path);
    SetLastError(error);
  }
  if (fd < 0) return false;
  // The size measured is read, and then one byte more: a file that has
  // grown meanwhile is refused rather than followed.
  bool ok = true;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    ok = false;
  }
  size_t got = 0;
  while (ok && got < size) {
    const size_t part = size - got < size_t{INT_MAX} ? size - got : size_t{INT_MAX};
    const int r = _read(fd, bytes.data() + got, static_cast<unsigned>(part));
    if (r < 0) {
      why = std::strerror(errno);
      ok = false;
    } else if (r == 0) {
      bytes.resize(got);  // the file shrank since it was measured
      break;
    } else {
      got += static_cast<size_t>(r);
    }
  }
  if (ok && got == size) {
    uint8_t probe;
    const int r = _read(fd, &probe, 1);
    if (r != 0) {
      why = r < 0 ? std::strerror(errno) : "the file grew while it was read";
      ok = false;
    }
  }
  _close(fd);
  if (!ok) std::vector<uint8_t>().swap(bytes);  // hands the memory back too
  return ok;
}

int OpenAssetFile(const char* path, size_t maxBytes, size_t& size, std::string& why) {
  size = 0;
  return OpenRegular(path, maxBytes, size, why);
}

}  // namespace platform
