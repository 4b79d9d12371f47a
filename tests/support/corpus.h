// SPDX-License-Identifier: MIT
// The generated bad-input corpus (make_corpus.py), as the tests read it: the
// manifest of cases and the exact pixels expected of those that decode.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace corpus {

struct Case {
  std::string name;
  std::string replaced;  // "r/uni.png", "azuki.ttf" or "r/" (everything gone)
  std::string expect;    // "exact", "empty", "font-good", "font-own", "font-none" or "font-bad"
};

inline std::string Dir() { return UNIBITE_CORPUS_DIR; }

inline std::vector<Case> Cases() {
  std::vector<Case> cases;
  std::ifstream in(Dir() + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Case c;
    if (std::getline(fields, c.name, '\t') && std::getline(fields, c.replaced, '\t') &&
        std::getline(fields, c.expect)) {
      cases.push_back(c);
    }
  }
  return cases;
}

// The expected image of an "exact" case: width, height, then the ARGB
// words (all little-endian); a file that ends after the size means every
// pixel is 0.
inline bool ReadExpected(const std::string& name, canvas::Image& image) {
  std::ifstream in(Dir() + "/images/" + name + ".argb", std::ios::binary);
  uint32_t size[2];
  if (!in.read(reinterpret_cast<char*>(size), sizeof size)) return false;
  image.width = static_cast<int32_t>(size[0]);
  image.height = static_cast<int32_t>(size[1]);
  image.pixels.assign(static_cast<size_t>(size[0]) * size[1], 0);
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size() * 4));
  return in.gcount() == 0 || static_cast<size_t>(in.gcount()) == image.pixels.size() * 4;
}

// How gtest shows a case.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// gtest parameter names allow only letters, digits and underscores.
inline std::string TestName(const std::string& name) {
  std::string out = name;
  for (char& ch : out) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return out;
}

}  // namespace corpus
