// SPDX-License-Identifier: MIT
// Comparing two frames exactly, for the tests: all four channels of every
// pixel. On a difference both frames are written as PNG beside the test
// (PREFIX_NAME_GOT.png and PREFIX_NAME_WANT.png) and the first differing
// pixel is named.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/canvas.h"
#include "platform/image_file.h"

namespace testsupport {

struct FrameLabels {
  const char* prefix;  // e.g. "canvas_failure"
  const char* got;     // what the first frame is, e.g. "fast"
  const char* want;    // and the second, e.g. "reference"
};

inline ::testing::AssertionResult SameFrame(const canvas::Frame& got, const canvas::Frame& want,
                                            const std::string& name, const FrameLabels& labels) {
  for (int32_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    if (got.pixels[i] == want.pixels[i]) continue;
    std::string safe;
    for (char ch : name.substr(0, 40)) {
      safe += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    const std::string base = std::string(labels.prefix) + "_" + safe + "_";
    const std::string gotPath = base + labels.got + ".png";
    const std::string wantPath = base + labels.want + ".png";
    std::string why;
    platform::WritePng(gotPath.c_str(), got.pixels, kFrameWidth, kFrameHeight, why);
    platform::WritePng(wantPath.c_str(), want.pixels, kFrameWidth, kFrameHeight, why);
    char where[160];
    std::snprintf(where, sizeof where,
                  "first differing pixel (%d, %d): 0x%08" PRIX32 " instead of 0x%08" PRIX32,
                  i % kFrameWidth, i / kFrameWidth, got.pixels[i], want.pixels[i]);
    return ::testing::AssertionFailure()
           << name << ": " << where << "; frames written to " << gotPath << " and " << wantPath;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
