// SPDX-License-Identifier: MIT
// The settings kept from one run to the next: the sound (M mutes it) and
// full screen (F11, Alt+Enter). They are the text "settings" in a text store
// (text_store.h; on the desktop $XDG_CONFIG_HOME/unibite/settings):
//
//   unibite-settings 1
//   sound on          (or off)
//   screen window     (or full)
//
// A line may be missing (its setting keeps its default: sound on, in a
// window). A text that is empty, foreign, of a later version or damaged is
// set aside (renamed) with one line, and the game starts with what could be
// read of it.
#pragma once

#include <string>

#include "host/text_store.h"

namespace host {

constexpr const char* kSettingsName = "settings";

struct Settings {
  bool muted = false;
  bool fullscreen = false;
  bool operator==(const Settings& o) const {
    return muted == o.muted && fullscreen == o.fullscreen;
  }
};

// Reads the settings from `store`. Whatever is wrong with them is said in
// `note` (one line; empty when all is well); the game goes on with the
// settings it could read.
Settings LoadSettings(TextStore& store, std::string& note);

// The settings' text.
std::string FormatSettings(const Settings& settings);

// Saves the settings as a whole; false with the reason in `why`.
bool SaveSettings(TextStore& store, const Settings& settings, std::string& why);

}  // namespace host
