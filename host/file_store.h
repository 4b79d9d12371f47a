// SPDX-License-Identifier: MIT
// The desktop's text store (text_store.h): files in one folder of the
// player's, and the two folders the game uses, found as the XDG base
// directories say.
//
// Each text is a file of its name. A save writes a temporary file beside it,
// flushes it to the disk, renames it over the old file and flushes the
// folder, so the old file is replaced whole or not at all. The lock is an
// flock on the file "lock" in the folder, which stays there.
#pragma once

#include <string>

#include "host/text_store.h"

namespace host {

class FileStore : public TextStore {
 public:
  // The folder is made (with its parents, readable by the player alone)
  // when something is first saved or locked there, not before.
  explicit FileStore(std::string folder) : folder_(std::move(folder)) {}
  ~FileStore() override;
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  std::string Where() const override { return folder_; }
  bool Lock(std::string& why) override;
  void Unlock() override;
  Found Load(const std::string& name, size_t maxBytes, std::string& text,
             std::string& why) override;
  bool Save(const std::string& name, const std::string& text, std::string& why) override;
  void Remove(const std::string& name) override;
  bool SetAside(const std::string& name, std::string& setAside, std::string& why) override;

  // The path of text `name`.
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

 private:
  bool MakeFolder(std::string& why);

  std::string folder_;
  int lockFd_ = -1;
};

// The game's folder for what it keeps of the player's rounds:
// $XDG_DATA_HOME/unibite, or ~/.local/share/unibite when that variable is
// unset, empty or not an absolute path. Empty when there is no home either.
std::string UserDataFolder();

// The game's folder for its settings: $XDG_CONFIG_HOME/unibite, or
// ~/.config/unibite, by the same rules.
std::string UserConfigFolder();

}  // namespace host
