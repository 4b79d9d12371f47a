// SPDX-License-Identifier: MIT
// The image loader over the generated corpus: every case that must decode
// gives exactly the pixels the generator encoded, every other one is refused
// with a reason and leaves nothing behind.
#include "platform/image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/corpus.h"

namespace {

// Writes both images and names the first differing pixel.
void ExpectSameImage(const canvas::Image& want, const canvas::Image& got, const std::string& tag) {
  ASSERT_EQ(want.width, got.width) << tag;
  ASSERT_EQ(want.height, got.height) << tag;
  for (size_t i = 0; i < want.pixels.size(); ++i) {
    if (want.pixels[i] != got.pixels[i]) {
      std::string why;
      const std::string base = ::testing::TempDir() + corpus::TestName(tag);
      platform::WritePng((base + "-want.png").c_str(), want.pixels.data(), want.width, want.height,
                         why);
      platform::WritePng((base + "-got.png").c_str(), got.pixels.data(), got.width, got.height,
                         why);
      char message[128];
      std::snprintf(message, sizeof message, "first difference at (%zu, %zu): want %08X, got %08X",
                    i % static_cast<size_t>(want.width), i / static_cast<size_t>(want.width),
                    want.pixels[i], got.pixels[i]);
      FAIL() << tag << ": " << message << " (images in " << base << "-want/-got.png)";
    }
  }
}

std::vector<corpus::Case> ImageCases() {
  std::vector<corpus::Case> out;
  for (const corpus::Case& c : corpus::Cases()) {
    if (c.replaced == "r/uni.png") out.push_back(c);
  }
  return out;
}

class ImageCorpus : public ::testing::TestWithParam<corpus::Case> {};

TEST_P(ImageCorpus, DecodesExactlyOrRefuses) {
  const corpus::Case& c = GetParam();
  // The case as the game meets it: in place of one of its files.
  const std::string path = corpus::Dir() + "/work/" + c.name + "/" + c.replaced;
  canvas::Image image;
  image.width = 99;  // must be reset on failure
  std::string why;
  const bool ok = platform::LoadImageFile(path.c_str(), image, why);
  if (c.expect == "exact") {
    ASSERT_TRUE(ok) << c.name << ": " << why;
    canvas::Image want;
    ASSERT_TRUE(corpus::ReadExpected(c.name, want)) << c.name;
    ExpectSameImage(want, image, c.name);
  } else {
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(image.empty()) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    EXPECT_EQ(why.find('\n'), std::string::npos) << c.name << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageCorpus, ::testing::ValuesIn(ImageCases()),
                         [](const auto& test) { return corpus::TestName(test.param.name); });

// The reasons a player would read on stderr say what is wrong.
TEST(ImageFile, ReasonsNameTheProblem) {
  struct Row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"missing", "No such file"},
      {"directory", "directory"},
      {"fifo", "not a regular file"},
      {"too-large-file", "file too large"},
      {"symlink-loop", "symbolic links"},
      {"empty", "empty"},
      {"not-a-png", "not a PNG"},
      {"truncated-in-idat", "image data is incomplete"},
      {"truncated-after-ihdr", "file ends before the image data"},
      {"too-wide", "8193 x 1 pixels is too large"},
      {"too-many-pixels", "8192 x 2049 pixels is too large"},
      {"zero-by-zero", "zero"},
      {"bad-crc-ihdr", "CRC"},
  };
  for (const Row& row : rows) {
    const std::string path = corpus::Dir() + "/work/" + row.name + "/r/uni.png";
    canvas::Image image;
    std::string why;
    EXPECT_FALSE(platform::LoadImageFile(path.c_str(), image, why)) << row.name;
    EXPECT_NE(why.find(row.reason), std::string::npos) << row.name << ": \"" << why << "\"";
  }
}

// A picture that would take more than it is allowed is refused before any
// pixel is decoded; one that fits exactly is taken.
TEST(ImageFile, APictureLargerThanItsAllowanceIsRefused) {
  const std::string path = corpus::Dir() + "/work/bomb-at-limit/r/uni.png";  // 4096 x 4096
  const uint64_t bytes = uint64_t{4096} * 4096 * 4;
  canvas::Image image;
  std::string why;
  EXPECT_FALSE(platform::LoadImageFile(path.c_str(), image, why, bytes - 1));
  EXPECT_NE(why.find("4096 x 4096 pixels needs 64 MiB, more than the 63 MiB left"),
            std::string::npos)
      << why;
  EXPECT_TRUE(image.pixels.empty());
  EXPECT_TRUE(platform::LoadImageFile(path.c_str(), image, why, bytes)) << why;
  EXPECT_EQ(image.width, 4096);
}

// What the replay tool writes, the loader reads back unchanged: all four
// channels, translucent pixels included.
TEST(ImageFile, WrittenShotsReadBackExactly) {
  canvas::Image frame;
  frame.width = 37;
  frame.height = 5;
  for (int32_t i = 0; i < frame.width * frame.height; ++i) {
    frame.pixels.push_back(0x01000000u * static_cast<uint32_t>(i * 7 % 256) +
                           static_cast<uint32_t>(i) * 2654435761u % 0x1000000u);
  }
  const std::string path = ::testing::TempDir() + "unibite-roundtrip.png";
  std::string why;
  ASSERT_TRUE(platform::WritePng(path.c_str(), frame.pixels.data(), frame.width, frame.height, why))
      << why;
  canvas::Image back;
  ASSERT_TRUE(platform::LoadImageFile(path.c_str(), back, why)) << why;
  ExpectSameImage(frame, back, "roundtrip");
  std::remove(path.c_str());
}

// A write that fails says why and leaves whatever the path named as it was:
// nothing is deleted, replaced or left half-made.
TEST(ImageFile, FailedWritesSayWhyAndDestroyNothing) {
  namespace fs = std::filesystem;
  const fs::path dir = ::testing::TempDir() + "unibite-write-" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  fs::create_symlink("/dev/full", dir / "link-to-full");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::vector<uint32_t> frame(64 * 48, 0xFF336699u);
  struct Row {
    const char* name;
    fs::path path;
    const char* reason;
  } rows[] = {
      {"full device", "/dev/full", "No space left on device"},
      {"link to the full device", dir / "link-to-full", "No space left on device"},
      {"pipe nobody reads", dir / "pipe", "No such device or address"},
      {"folder", dir / "folder", "Is a directory"},
      {"in a missing folder", dir / "none" / "shot.png", "No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    struct stat before {};
    const bool existed = lstat(row.path.c_str(), &before) == 0;
    std::string why;
    EXPECT_FALSE(platform::WritePng(row.path.c_str(), frame.data(), 64, 48, why));
    EXPECT_NE(why.find(row.reason), std::string::npos) << why;
    struct stat after {};
    if (existed) {
      ASSERT_EQ(lstat(row.path.c_str(), &after), 0) << "the target is gone";
      EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
      EXPECT_EQ(after.st_mode, before.st_mode);
    } else {
      EXPECT_NE(lstat(row.path.c_str(), &after), 0) << "something was left behind";
    }
  }
  EXPECT_EQ(fs::read_symlink(dir / "link-to-full"), "/dev/full");
  // A file already there is replaced by the whole new picture, with its
  // permissions; through a link, the file it names is (the link stays).
  const fs::path shot = dir / "shot.png";
  { std::ofstream(shot) << "old"; }
  ASSERT_EQ(chmod(shot.c_str(), 0640), 0);
  fs::create_symlink("shot.png", dir / "link-to-shot");
  for (const fs::path& named : {shot, dir / "link-to-shot"}) {
    std::string why;
    ASSERT_TRUE(platform::WritePng(named.c_str(), frame.data(), 64, 48, why)) << why;
    struct stat after {};
    ASSERT_EQ(lstat(shot.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    canvas::Image back;
    ASSERT_TRUE(platform::LoadImageFile(shot.c_str(), back, why)) << why;
    EXPECT_EQ(back.pixels, frame);
  }
  EXPECT_EQ(fs::read_symlink(dir / "link-to-shot"), "shot.png");
  // Nothing else is left in the folder: no temporary file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "link-to-full", "link-to-shot", "pipe",
                                             "shot.png"}));
  fs::remove_all(dir);
}

}  // namespace
