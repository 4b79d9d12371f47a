// SPDX-License-Identifier: MIT
// Reading an asset file into memory safely: opened without blocking, only a
// regular file is accepted, its size is capped, and it is read once. The
// decoders then work on the copy, so a named pipe cannot hang the start-up
// and a file changed later cannot harm the running game. Large system files
// can be opened with the same checks and read in parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The folders that hold the game's own files, besides the working
// directory, in the order they are looked in: the folder of the running
// program (a build keeps r/ beside it) and the installed game's data folder,
// whose place relative to the program's is fixed when the game is built
// (share/unibite beside bin/, share/games/unibite beside games/ in Debian's
// layout), so that a moved install still finds it. Neither depends on the
// working directory, which stays the player's own.
const std::vector<std::string>& GameFileFolders();

// Where the game's file `path` is: a relative path names a file in the
// working directory first and, when nothing is there, the first of that name
// in GameFileFolders(). Absolute paths, and paths found nowhere, are given
// back as they are. Every file of the game (pictures, sounds, azuki.ttf) is
// looked up here; what a player names on a command line never is.
std::string ResolveAssetPath(const char* path);

// ReadAssetFile of the game's file `path`, wherever ResolveAssetPath finds it.
bool ReadGameFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why,
                  bool* missing = nullptr);

// Reads the whole file at `path` into `bytes`. Returns false with a short
// reason in `why` (no file name) when it is missing, not a regular file,
// larger than `maxBytes`, cannot be read, or grows while it is read (nothing
// past the size measured at opening is read but one byte, which shows it).
// When given, `missing` tells whether it failed because nothing at all is at
// `path` (not even a broken link).
bool ReadAssetFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why,
                   bool* missing = nullptr);

// Opens the file at `path` for reading with the same checks as
// ReadAssetFile (without blocking; a regular file of at most `maxBytes`).
// Returns the descriptor (close-on-exec; the caller closes it) and sets
// `size` to the file's size then, or returns -1 with the reason in `why`.
// For a reader that takes only the parts it needs (a large system font), by
// pread: never by a mapping, which a file changed in place by another
// process would turn into a crash.
int OpenAssetFile(const char* path, size_t maxBytes, size_t& size, std::string& why);

}  // namespace platform
