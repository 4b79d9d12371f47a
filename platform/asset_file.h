// Reading an asset file into memory safely: opened without blocking, only a
// regular file is accepted, its size is capped, and it is read once. The
// decoders then work on the copy, so a named pipe cannot hang the start-up
// and a file changed later cannot harm the running game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads the whole file at `path` into `bytes`. Returns false with a short
// reason in `why` (no file name) when it is missing, not a regular file,
// larger than `maxBytes`, or cannot be read.
bool ReadAssetFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes,
                   std::string& why);

}  // namespace platform
