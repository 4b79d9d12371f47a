// SPDX-License-Identifier: MIT
// The player names the board keeps beside a round. A name is text a stranger
// typed, shown to everyone who reads the table: it is normalised so that one
// name has one spelling, and refused when it could disguise itself or what
// follows it on a screen.
#pragma once

#include <string>
#include <string_view>

namespace board {

// The longest name, in characters (code points) after normalisation, and
// in bytes of its UTF-8.
constexpr size_t kMaxNameCharacters = 24;
constexpr size_t kMaxNameBytes = 4 * kMaxNameCharacters;

// Checks `raw` (the name as the request gave it, UTF-8) and makes it the
// name kept: white space trimmed at both ends, then Unicode NFC (ICU's
// normaliser). Refused, with a sentence in `error`: invalid UTF-8, an empty
// name, more than kMaxNameCharacters characters, control characters
// (U+0000 to U+001F, U+007F to U+009F), line and paragraph separators, the
// bidirectional controls (embeddings, overrides, isolates and marks, which
// can make a name read as something else or reorder the text after it),
// noncharacters and unassigned code points.
bool NormaliseName(std::string_view raw, std::string& name, std::string& error);

}  // namespace board
