// SPDX-License-Identifier: MIT
// Running out of memory in the image and text code refuses what was asked
// (with its line where something is loaded) and never lets std::bad_alloc out.
// Each operation runs again and again with the first, second, third ...
// allocation of the C++ code failing, until it runs with none failing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "platform/canvas.h"
#include "platform/image_file.h"
#include "platform/text.h"
#include "tests/support/corpus.h"

// The replacements below pair malloc with free; gcc cannot see that every
// operator new here is ours, and warns of a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Allocations left before one fails; below 0, none fails.
long gAllocationsLeft = -1;
bool gFailed = false;  // one was made to fail since the last Arm

void Arm(long left) {
  gFailed = false;
  gAllocationsLeft = left;
}
void Disarm() { gAllocationsLeft = -1; }

}  // namespace

// The program's own allocations, made to fail on demand. (The C libraries,
// libpng, FreeType and fontconfig, allocate with malloc and report failure
// by their own means.)
void* operator new(size_t size) {
  if (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0) {
    gFailed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kAzukiSjis = "\x82\xa0\x82\xb8\x82\xab\x83\x74\x83\x48\x83\x93\x83\x67";

// Runs `op` with the n-th allocation failing, for n = 0, 1, 2 ... until one
// run needs no failure. `op` may not throw; `check` then judges its outcome,
// given whether an allocation failed and what went to stderr.
template <typename Op, typename Check>
void EveryAllocationFailing(const char* what, Op op, Check check) {
  for (long n = 0;; ++n) {
    SCOPED_TRACE(std::string(what) + ", allocation " + std::to_string(n) + " failing");
    testing::internal::CaptureStderr();
    Arm(n);
    bool threw = false;
    try {
      op();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = gFailed;
    Disarm();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(threw) << "std::bad_alloc escaped";
    check(failed, err);
    if (!failed) break;
    ASSERT_LT(n, 100000);
  }
}

TEST(OutOfMemory, LoadingAndWritingPicturesRefuseWithAReason) {
  const std::string path = corpus::Dir() + "/fixture/r/uni.png";
  canvas::Image want, image;
  std::string why;
  ASSERT_TRUE(platform::LoadImageFile(path.c_str(), want, why)) << why;
  bool ok = false;
  EveryAllocationFailing(
      "loading", [&] { ok = platform::LoadImageFile(path.c_str(), image, why); },
      [&](bool failed, const std::string&) {
        EXPECT_EQ(ok, !failed) << why;
        if (ok) {
          EXPECT_EQ(image.pixels, want.pixels);
        } else {
          EXPECT_EQ(why, "out of memory");
          EXPECT_TRUE(image.pixels.empty());
        }
      });
  const std::string shot = ::testing::TempDir() + "unibite-oom-" + std::to_string(getpid());
  EveryAllocationFailing(
      "writing",
      [&] {
        ok = platform::WritePng(shot.c_str(), want.pixels.data(), want.width, want.height, why);
      },
      [&](bool failed, const std::string&) {
        EXPECT_EQ(ok, !failed) << why;
        EXPECT_EQ(access(shot.c_str(), F_OK) == 0, ok) << "a failed write leaves nothing behind";
        std::filesystem::remove(shot);
      });
}

TEST(OutOfMemory, InstallingMakingAndDrawingFontsNeverThrow) {
  const std::string font = corpus::Dir() + "/fonts/font-own.ttf";
  EveryAllocationFailing(
      "installing", [&] { platform::text::InstallFontFile(font.c_str()); },
      [&](bool failed, const std::string& err) {
        EXPECT_EQ(err,
                  failed ? "unibite: cannot install font \"" + font + "\": out of memory\n" : "");
      });
  auto frame = std::make_unique<canvas::Frame>();
  EveryAllocationFailing(
      "making and drawing",
      [&] {
        platform::text::MakeFont(7, kAzukiSjis, 80, 0xFF000040, 50, 0);
        platform::text::Draw(*frame, 7, 16, 16,
                             "-0123456789\x8a\xd1"
                             "AB");
      },
      [&](bool, const std::string& err) {
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 2) << err;
      });
  // Whatever failed on the way, the slot works when memory is there.
  platform::text::MakeFont(7, kAzukiSjis, 80, 0xFF000040, 50, 0);
  platform::text::SlotInfo info;
  ASSERT_TRUE(platform::text::DescribeSlot(7, info));
  EXPECT_TRUE(info.installed);
  canvas::Clear(*frame, 0xFFFFFFFF);
  platform::text::Draw(*frame, 7, 16, 16, "0");
  int ink = 0;
  for (uint32_t p : frame->pixels) ink += p != 0xFFFFFFFF;
  EXPECT_GT(ink, 100);
}

}  // namespace
