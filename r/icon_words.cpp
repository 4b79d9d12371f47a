// SPDX-License-Identifier: MIT
// Build-time helper: turns the rendered 16 x 16 icon PNG into a C++ header of
// straight ARGB words (alpha in the top byte), so the program carries its
// icon without reading a file.
//
//   unibite_icon_words ICON.png OUT.h
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unibite_icon_words ICON.png OUT.h\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "unibite_icon_words: cannot read %s: %s\n", argv[1], image.message);
    return 1;
  }
  if (image.width != 16 || image.height != 16) {
    std::fprintf(stderr, "unibite_icon_words: %s is %ux%u, not 16x16\n", argv[1], image.width,
                 image.height);
    png_image_free(&image);
    return 1;
  }
  image.format = PNG_FORMAT_ARGB;  // bytes A, R, G, B; straight alpha
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    std::fprintf(stderr, "unibite_icon_words: cannot decode %s: %s\n", argv[1], image.message);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "unibite_icon_words: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out,
               "// Generated from r/icon.svg at build time: the 16 x 16 window icon,\n"
               "// row by row, as straight ARGB words.\n"
               "#pragma once\n#include <cstdint>\n\n"
               "inline constexpr uint32_t kIconPixels[256] = {\n");
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t* p = &bytes[i * 4];
    const uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    std::fprintf(out, "%s0x%08Xu,%s", i % 8 == 0 ? "    " : "", word, i % 8 == 7 ? "\n" : " ");
  }
  std::fprintf(out, "};\n");
  const bool ok = std::fclose(out) == 0;
  if (!ok) std::fprintf(stderr, "unibite_icon_words: cannot write %s\n", argv[2]);
  return ok ? 0 : 1;
}
