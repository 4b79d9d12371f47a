// SPDX-License-Identifier: MIT
// The text store of file_store.h on Windows: the same files in the same
// shape, in the player's application-data folder (%APPDATA%\unibite, or the
// XDG folder when one is set, as the tests set it). A save writes a
// temporary file beside the text, flushes it to the disk and moves it over
// the old one with MoveFileExW, write-through; the lock is LockFileEx on the
// file "lock" in the folder.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/file_store.h"
#include "platform/asset_file.h"

namespace host {

namespace {

std::wstring Wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

std::string SystemReason(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// $VARIABLE/unibite when the variable holds an absolute path, else
// %APPDATA%\unibite; empty when neither is there.
std::string BaseFolder(const char* variable) {
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && std::filesystem::u8path(xdg).is_absolute()) {
    return std::string(xdg) + "/unibite";
  }
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || *appData == '\0') return "";
  return std::string(appData) + "/unibite";
}

}  // namespace

FileStore::~FileStore() { Unlock(); }

bool FileStore::MakeFolder(std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(folder_), ec);
  if (ec) {
    why = folder_ + ": " + ec.message();
    return false;
  }
  return true;
}

bool FileStore::Lock(std::string& why) {
  if (lockFd_ >= 0) return true;
  if (!MakeFolder(why)) return false;
  const HANDLE file = CreateFileW(Wide(PathOf("lock")).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = PathOf("lock") + ": " + SystemReason(GetLastError());
    return false;
  }
  OVERLAPPED at{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    why = PathOf("lock") + ": " + SystemReason(GetLastError());
    CloseHandle(file);
    return false;
  }
  lockFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (lockFd_ < 0) {
    CloseHandle(file);
    why = PathOf("lock") + ": cannot keep the lock";
    return false;
  }
  return true;
}

void FileStore::Unlock() {
  if (lockFd_ < 0) return;
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(lockFd_));
  OVERLAPPED at{};
  UnlockFileEx(file, 0, 1, 0, &at);
  _close(lockFd_);  // closes the handle too
  lockFd_ = -1;
}

TextStore::Found FileStore::Load(const std::string& name, size_t maxBytes, std::string& text,
                                 std::string& why) {
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!platform::ReadAssetFile(PathOf(name).c_str(), maxBytes, bytes, why, &missing)) {
    return missing ? Found::kNone : Found::kUnreadable;
  }
  text.assign(bytes.begin(), bytes.end());
  return Found::kText;
}

bool FileStore::Save(const std::string& name, const std::string& text, std::string& why) {
  if (!MakeFolder(why)) return false;
  const std::string path = PathOf(name);
  const std::string temporary =
      PathOf("." + name + "." + std::to_string(GetCurrentProcessId()) + ".new");
  const HANDLE file = CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = path + ": " + SystemReason(GetLastError());
    return false;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || !MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = path + ": " + SystemReason(ok ? GetLastError() : error);
    DeleteFileW(Wide(temporary).c_str());
    return false;
  }
  return true;
}

void FileStore::Remove(const std::string& name) { DeleteFileW(Wide(PathOf(name)).c_str()); }

bool FileStore::SetAside(const std::string& name, std::string& setAside, std::string& why) {
  const std::string path = PathOf(name);
  for (int n = 1; n <= 1000; ++n) {
    const std::string other = name + ".set-aside-" + std::to_string(n);
    // Without MOVEFILE_REPLACE_EXISTING a move never replaces a file there.
    if (MoveFileExW(Wide(path).c_str(), Wide(PathOf(other)).c_str(), MOVEFILE_WRITE_THROUGH)) {
      setAside = other;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    why = path + ": " + SystemReason(error);
    return false;
  }
  why = path + ": a thousand files are already set aside beside it";
  return false;
}

std::string UserDataFolder() { return BaseFolder("XDG_DATA_HOME"); }

std::string UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME"); }

}  // namespace host
