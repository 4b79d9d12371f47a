#include "platform/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool ReadAssetFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes,
                   std::string& why) {
  bytes.clear();
  if (path == nullptr) {
    why = "no path";
    return false;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    why = "file too large (" + std::to_string(st.st_size) + " bytes, at most " +
          std::to_string(maxBytes) + ")";
  } else {
    // Read to the end, but never past the cap: the file may grow meanwhile.
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    ok = true;
    while (true) {
      if (got == bytes.size()) {
        if (bytes.size() >= maxBytes) break;
        uint8_t probe;
        const ssize_t r = read(fd, &probe, 1);
        if (r == 0) break;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          why = std::strerror(errno);
          ok = false;
          break;
        }
        bytes.push_back(probe);
        ++got;
        continue;
      }
      const ssize_t r = read(fd, bytes.data() + got, bytes.size() - got);
      if (r == 0) {
        bytes.resize(got);  // the file shrank since fstat
        break;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        why = std::strerror(errno);
        ok = false;
        break;
      }
      got += static_cast<size_t>(r);
    }
  }
  close(fd);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace platform
