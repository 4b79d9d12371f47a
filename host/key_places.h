// SPDX-License-Identifier: MIT
// Keys by their place, for every window backend: the game counts keys by
// their PC set-1 scan codes (extended keys + 0x80), whatever the layout.
#pragma once

#include <cstdint>

namespace host {

// Keys are counted by their place on the keyboard, all but one: Z counts the
// key that types z in the active layout, which is the one the player reads
// Z on (on a German keyboard, the key in the place of Y). The key in Z's
// place then counts as the key it swapped with, so no two keys share a
// count. `zTyper` is the place code of the key that types z; returns
// `code` with that swap applied. The page applies the same rule (inLayout
// in web/keys.js); tests/support/key_layouts.tsv holds both to the same
// keys.
int32_t InLayout(int32_t code, int32_t zTyper);

}  // namespace host
