// SPDX-License-Identifier: MIT
// unibite-picture-dump: decodes pictures with the build's own image reader
// (libpng on Linux, WIC on Windows) and writes what it got, so that a test
// can hold the two readers to each other byte for byte.
//
//   unibite-picture-dump OUTDIR FILE...
//
// For the N-th FILE (0 = first) it prints "N ok" and writes OUTDIR/N.argb
// (width and height as 32-bit little-endian words, then the ARGB words row
// after row), or prints "N refused: REASON". Exit status 0 when every
// output could be written, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "platform/image_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: unibite-picture-dump OUTDIR FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    canvas::Image image;
    std::string why;
    const int n = i - 2;
    if (!platform::LoadImageFile(argv[i], image, why)) {
      std::printf("%d refused: %s\n", n, why.c_str());
      continue;
    }
    std::vector<uint32_t> words = {static_cast<uint32_t>(image.width),
                                   static_cast<uint32_t>(image.height)};
    words.insert(words.end(), image.pixels.begin(), image.pixels.end());
    const std::string path = std::string(argv[1]) + "/" + std::to_string(n) + ".argb";
    const int fd = platform::OpenForWriting(path.c_str(), O_CREAT | O_TRUNC);
    if (fd < 0 || platform::WriteAll(fd, words.data(), words.size() * sizeof words[0]) != 0) {
      std::fprintf(stderr, "unibite-picture-dump: cannot write %s\n", path.c_str());
      status = 1;
    }
    if (fd >= 0 && close(fd) != 0) status = 1;
    std::printf("%d ok\n", n);
  }
  return status;
}
