// SPDX-License-Identifier: MIT
// Writing files carefully (file_write.h), on Windows: through the C
// library's descriptors, always in binary mode, so that a state trace or a
// recording keeps its bytes ("\n" is never made "\r\n"), and not inherited
// by programs started from here. Windows has no FIFOs that an open could
// wait on. Replacing a file: a temporary file beside it, moved over it by
// MoveFileExW; the recording's lock is LockFileEx's, and a file's identity
// its volume and file index (GetFileInformationByHandle).
// windows.h first: the headers of its parts build on it.
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
// clang-format on

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

namespace {

// The path in Windows' own characters (the program's arguments come in the
// ANSI code page, as the C library's _open takes them).
std::wstring Wide(const std::string& path) {
  if (path.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  }
  return wide;
}

// The errno nearest to Windows' error `code`.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_LOCK_VIOLATION: return kWrittenElsewhere;
    default: return EIO;
  }
}

// The temporary files not yet committed, for DiscardPendingFiles: each slot
// a path of its own (never freed while in a slot), read from the console's
// event thread.
constexpr int kPendingSlots = 16;
std::atomic<wchar_t*> pendingFiles[kPendingSlots];

int AddPending(const std::wstring& path) {
  wchar_t* copy = _wcsdup(path.c_str());
  if (copy == nullptr) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    wchar_t* none = nullptr;
    if (pendingFiles[i].compare_exchange_strong(none, copy)) return i;
  }
  std::free(copy);  // more than a program writes at once: not cleaned up on a request
  return -1;
}

void DropPending(int& slot) {
  if (slot < 0) return;
  std::free(pendingFiles[slot].exchange(nullptr));
  slot = -1;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of `path` ("." for none, with its separator kept for a
// drive's root) and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t cut = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || (i == 1 && path[i] == ':')) cut = i;
  }
  if (cut == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  const bool root = cut == 0 || (cut <= 2 && path.size() > 1 && path[1] == ':');
  folder = path.substr(0, root ? cut + 1 : cut);
  name = path.substr(cut + 1);
}

// The devices a name stands for wherever it is ("NUL", "CON", "nul.txt"...):
// written in place, as nothing can be moved over them.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  static const char* const kDevices[] = {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// A name for a file beside `target` that nothing has yet: ".NAME." and
// random letters.
std::string TemporaryName(const std::string& target) {
  std::string folder, name;
  SplitPath(target, folder, name);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  static std::atomic<uint64_t> counter{0};
  uint64_t mix = static_cast<uint64_t>(now.QuadPart) ^
                 (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                 (++counter * 0x9E3779B97F4A7C15ull);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // names ignore case
  std::string tail = ".";
  for (int i = 0; i < 8; ++i) {
    tail += kLetters[mix % (sizeof kLetters - 1)];
    mix = mix / (sizeof kLetters - 1) ^ (mix << 29);
  }
  const bool bare = folder == "." && !target.empty() && !IsSeparator(target[0]);
  std::string start = bare ? "" : folder;
  if (!start.empty() && !IsSeparator(start.back()) && start.back() != ':') start += '\\';
  return start + "." + name.substr(0, 200) + tail;
}

// Takes the exclusive lock of the whole of `file` without waiting: 0,
// kWrittenElsewhere when another holds it, or the errno.
int LockNow(HANDLE file) {
  OVERLAPPED at{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &at)) {
    return 0;
  }
  const DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? kWrittenElsewhere
                                                                  : ErrnoOf(code);
}

int LockNow(int fd) { return LockNow(reinterpret_cast<HANDLE>(_get_osfhandle(fd))); }

// Opens `path` to look at or, with `read` (which LockFileEx needs), to
// lock, sharing everything so that nothing else is kept from it (a
// replacement moved over it included).
HANDLE OpenToLook(const std::wstring& path, bool read = false) {
  return CreateFileW(path.c_str(), read ? GENERIC_READ : 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Makes the temporary file: shared for deletion, so that it can be renamed
// (and, for DiscardPendingFiles, removed) while it is open. A descriptor, or
// -1 with `error` set.
int MakeTemporary(const std::wstring& path, int& error) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    error = EMFILE;
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `file` is a file on disk, and which: false for a console, a pipe
// or a device, which have no identity to compare.
bool DiskFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(file, &info);
}

// The standard stream (1 or 2) that is the file `info`, or -1.
int StandardStream(const BY_HANDLE_FILE_INFORMATION& info) {
  for (int fd : {1, 2}) {
    BY_HANDLE_FILE_INFORMATION stream{};
    if (DiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), stream) && SameFile(stream, info)) {
      return fd;
    }
  }
  return -1;
}

}  // namespace

std::string WriteErrorText(int error) {
  if (error == kWrittenElsewhere) return "another program is writing it";
  return std::strerror(error);
}

// On Windows the old file is looked at through a handle of its own, not
// through stat: OpenExisting's POSIX form is not needed here.
int ReplacingFile::Open(const std::string& path, bool lock) {
  Discard();
  lock_ = lock;
  existed_ = false;
  std::string folder, name;
  SplitPath(path, folder, name);
  if (IsDeviceName(name)) {
    fd_ = OpenForWriting(path.c_str(), 0);
    return fd_ < 0 ? errno : 0;
  }
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return ErrnoOf(code);
  } else {
    existed_ = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    const HANDLE old = OpenToLook(wide);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = DiskFile(old, info);
    if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
    // The program's own standard output or error: written through the
    // stream itself, where whoever started it looks.
    const int stream = disk ? StandardStream(info) : -1;
    if (stream >= 0) {
      fd_ = _dup(stream);
      return fd_ < 0 ? errno : 0;
    }
  }
  if (name.empty()) return EISDIR;
  target_ = path;
  int error = 0;
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    temp_ = TemporaryName(target_);
    fd_ = MakeTemporary(Wide(temp_), error);
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    return error;
  }
  pending_ = AddPending(Wide(temp_));
  if (!lock_) return 0;
  if (existed_) {
    // The old file's lock is held until the new one takes its name
    // (Publish); the lock of a recording another program writes stops this
    // one.
    const HANDLE old = OpenToLook(Wide(target_), true);
    if (old != INVALID_HANDLE_VALUE) {
      error = LockNow(old);
      if (error != 0) {
        CloseHandle(old);
        Discard();
        return error;
      }
      oldFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(old), _O_RDONLY);
      if (oldFd_ < 0) CloseHandle(old);
    }
  }
  error = LockNow(fd_);
  if (error != 0) {
    Discard();
    return error;
  }
  return 0;
}

int ReplacingFile::Publish() {
  if (temp_.empty()) return 0;  // in place, or published already
  const std::wstring from = Wide(temp_), to = Wide(target_);
  // Windows cannot move a file over one that is open anywhere, ours too:
  // the old file's lock ends just before its replacement takes the name.
  if (oldFd_ >= 0) _close(oldFd_);
  oldFd_ = -1;
  int error = 0;
  if (!existed_ && lock_) {
    // A name nothing had at the open: taken only if it still has nothing,
    // so that a recording another program has started meanwhile stays.
    if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        const HANDLE other = OpenToLook(to, true);
        error = other == INVALID_HANDLE_VALUE ? 0 : LockNow(other);
        if (error == 0 && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
          error = ErrnoOf(GetLastError());
        }
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
      } else {
        error = ErrnoOf(code);
      }
    }
  } else if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = ErrnoOf(GetLastError());
  }
  if (error != 0) return error;
  temp_.clear();
  DropPending(pending_);
  return 0;
}

int ReplacingFile::Commit() {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  fd_ = -1;
  int error = _close(fd) != 0 ? errno : 0;
  if (error == 0) error = Publish();
  if (error != 0) Discard();
  return error;
}

void ReplacingFile::Discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) DeleteFileW(Wide(temp_).c_str());
  temp_.clear();
  DropPending(pending_);
  if (oldFd_ >= 0) _close(oldFd_);
  oldFd_ = -1;
}

void DiscardPendingFiles() {
  for (std::atomic<wchar_t*>& slot : pendingFiles) {
    const wchar_t* path = slot.load();
    if (path != nullptr) DeleteFileW(path);
  }
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  return known && other.known && exists == other.exists && device == other.device &&
         inode == other.inode && name == other.name;
}

namespace {

FileIdentity Identify(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.known = id.exists = true;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

}  // namespace

// A console, a pipe or a device other than NUL has no identity here (not
// known): two outputs there are not told apart.
FileIdentity IdentifyFile(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  FileIdentity id;
  if (IsDeviceName(name)) {
    std::string stem = name.substr(0, name.find('.'));
    id.known = id.exists = id.discards = _stricmp(stem.c_str(), "NUL") == 0;
    return id;
  }
  const HANDLE file = OpenToLook(Wide(path));
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (DiskFile(file, info)) id = Identify(info);
    CloseHandle(file);
    return id;
  }
  const DWORD code = GetLastError();
  if (code != ERROR_FILE_NOT_FOUND || name.empty()) return id;
  const HANDLE above = OpenToLook(Wide(folder));
  BY_HANDLE_FILE_INFORMATION info{};
  if (above != INVALID_HANDLE_VALUE && DiskFile(above, info)) {
    id = Identify(info);
    id.exists = false;
    for (char& c : name)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);  // names ignore case
    id.name = name;
  }
  if (above != INVALID_HANDLE_VALUE) CloseHandle(above);
  return id;
}

FileIdentity IdentifyDescriptor(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  return DiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), info) ? Identify(info)
                                                                      : FileIdentity();
}

}  // namespace platform
