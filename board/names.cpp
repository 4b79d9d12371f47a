// SPDX-License-Identifier: MIT
// Player names (names.h), on ICU's character properties and NFC normaliser.
#include "board/names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <vector>

namespace board {

namespace {

std::string CodePoint(UChar32 c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Why `c` may not stand in a name, or null when it may.
const char* Refused(UChar32 c) {
  const int8_t type = u_charType(c);
  if (type == U_CONTROL_CHAR) return "a control character";
  if (type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) return "a line break";
  if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) return "a bidirectional control character";
  if (u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT)) return "a noncharacter";
  if (type == U_UNASSIGNED) return "an unassigned code point";
  if (type == U_SURROGATE) return "a lone surrogate";
  return nullptr;
}

// The code point at `i` of UTF-16 `text` (of `n` units), `i` moved past it.
// A lone surrogate comes back as itself.
UChar32 Next(const UChar* text, int32_t& i, int32_t n) {
  const UChar32 c = text[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < n && text[i] >= 0xDC00 && text[i] < 0xE000) {
    return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  return c;
}

// The code point that ends before `i`, `i` moved to its start.
UChar32 Previous(const UChar* text, int32_t start, int32_t& i) {
  const UChar32 c = text[--i];
  if (c >= 0xDC00 && c < 0xE000 && i > start && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00) {
    return 0x10000 + ((text[--i] - 0xD800) << 10) + (c - 0xDC00);
  }
  return c;
}

bool ToUtf16(std::string_view text, std::vector<UChar>& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  out.assign(text.size() + 1, 0);
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

bool ToUtf8(const std::vector<UChar>& text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  out.assign(text.size() * 3 + 1, '\0');
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

}  // namespace

bool NormaliseName(std::string_view raw, std::string& name, std::string& error) {
  // Far too long is refused before any work is spent on it.
  if (raw.size() > 4 * kMaxNameBytes) {
    error = "the name is longer than " + std::to_string(kMaxNameCharacters) + " characters";
    return false;
  }
  std::vector<UChar> text;
  if (!ToUtf16(raw, text)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  // Every character is judged before normalising too: NFC keeps controls
  // as they are, but it is the name as sent that must not hold them.
  for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
    const UChar32 c = Next(text.data(), i, n);
    if (const char* why = Refused(c)) {
      error = std::string("the name holds ") + why + " (" + CodePoint(c) + ")";
      return false;
    }
  }

  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  std::vector<UChar> normal(text.size() * 3 + 16);
  int32_t length = 0;
  if (U_SUCCESS(status)) {
    length = unorm2_normalize(nfc, text.data(), static_cast<int32_t>(text.size()), normal.data(),
                              static_cast<int32_t>(normal.size()), &status);
  }
  if (U_FAILURE(status)) {
    error = "the name cannot be normalised";
    return false;
  }
  normal.resize(static_cast<size_t>(length));

  // White space at either end is dropped; a name of white space only is
  // no name.
  int32_t begin = 0, end = length;
  while (begin < end) {
    int32_t at = begin;
    const UChar32 c = Next(normal.data(), at, end);
    if (!u_isUWhiteSpace(c)) break;
    begin = at;
  }
  while (end > begin) {
    int32_t at = end;
    const UChar32 c = Previous(normal.data(), begin, at);
    if (!u_isUWhiteSpace(c)) break;
    end = at;
  }
  const std::vector<UChar> trimmed(normal.begin() + begin, normal.begin() + end);
  if (trimmed.empty()) {
    error = "the name is empty";
    return false;
  }
  const int32_t characters = u_countChar32(trimmed.data(), static_cast<int32_t>(trimmed.size()));
  std::string out;
  if (!ToUtf8(trimmed, out)) {
    error = "the name cannot be normalised";
    return false;
  }
  if (static_cast<size_t>(characters) > kMaxNameCharacters || out.size() > kMaxNameBytes) {
    error = "the name is longer than " + std::to_string(kMaxNameCharacters) + " characters";
    return false;
  }
  name = std::move(out);
  return true;
}

}  // namespace board
