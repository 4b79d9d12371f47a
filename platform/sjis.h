// SPDX-License-Identifier: MIT
// Shift_JIS (code page 932, with its NEC and IBM extensions) to Unicode, for
// the texts the game hands over: caption, face names and formatted text.
#pragma once

#include <string>

namespace platform {

// Converts a zero-ended Shift_JIS string. A byte sequence that is not valid
// code page 932 becomes U+FFFD and conversion goes on after it.
std::u32string SjisToUtf32(const char* sjis);

// The same, encoded as UTF-8 (for window captions and fontconfig names).
std::string SjisToUtf8(const char* sjis);

// Encodes Unicode text as UTF-8.
std::string Utf32ToUtf8(const std::u32string& text);

}  // namespace platform
