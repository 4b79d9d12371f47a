// Reading an asset file into memory safely: opened without blocking, only a
// regular file is accepted, its size is capped, and it is read once. The
// decoders then work on the copy, so a named pipe cannot hang the start-up
// and a file changed later cannot harm the running game. Large system files
// shared with other programs can be mapped instead, with the same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads the whole file at `path` into `bytes`. Returns false with a short
// reason in `why` (no file name) when it is missing, not a regular file,
// larger than `maxBytes`, cannot be read, or grows while it is read (nothing
// past the size measured at opening is read but one byte, which shows it).
bool ReadAssetFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes,
                   std::string& why);

// A whole file mapped read-only into memory, unmapped when this goes.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }
  size_t size() const { return size_; }

 private:
  friend bool MapAssetFile(const char*, size_t, MappedFile&, std::string&);
  void* address_ = nullptr;
  size_t size_ = 0;
};

// Maps the whole file at `path` into `file`, with the same checks as
// ReadAssetFile, and has every page of it in memory before returning. For
// files of the system that are large and shared with other programs (fonts):
// no copy is made, so one truncated in place while mapped would fault. Files
// of the game's own folder are read with ReadAssetFile instead. An empty file
// gives an empty mapping.
bool MapAssetFile(const char* path, size_t maxBytes, MappedFile& file, std::string& why);

}  // namespace platform
