// SPDX-License-Identifier: MIT
// Conversion through the C library's iconv, which knows code page 932 as
// "CP932" (glibc's name for Microsoft's Shift_JIS with its extensions).
#include "platform/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// One converter for the process, opened on first use. The game has one thread.
iconv_t Converter() {
  static iconv_t cd = iconv_open("UTF-32LE", "CP932");
  return cd;
}

}  // namespace

std::u32string SjisToUtf32(const char* sjis) {
  std::u32string out;
  if (sjis == nullptr) return out;
  iconv_t cd = Converter();
  size_t left = std::strlen(sjis);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: ASCII still reads right, the rest is replaced.
    for (size_t i = 0; i < left; ++i) {
      const unsigned char c = static_cast<unsigned char>(sjis[i]);
      out.push_back(c < 0x80 ? c : 0xFFFD);
    }
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(sjis);
  char32_t buffer[256];
  while (left > 0) {
    char* dst = reinterpret_cast<char*>(buffer);
    size_t room = sizeof(buffer);
    const size_t r = iconv(cd, &in, &left, &dst, &room);
    const size_t got = (sizeof(buffer) - room) / sizeof(char32_t);
    for (size_t i = 0; i < got; ++i) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(&buffer[i]);
      out.push_back(static_cast<char32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) |
                                          (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24)));
    }
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // Invalid or cut-off sequence: replace one byte and go on.
      out.push_back(0xFFFD);
      ++in;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string SjisToUtf8(const char* sjis) { return Utf32ToUtf8(SjisToUtf32(sjis)); }

std::string Utf32ToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform
