// SPDX-License-Identifier: MIT
// The two ways an asset file is taken, a copy read whole and a descriptor to
// read in parts, must refuse and accept the same files; and a file that grows
// while it is read is refused.
#include "platform/asset_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;  // written to the file, if `kind` is a file
  enum { kFile, kDirectory, kFifo, kMissing } kind;
  size_t cap;
  bool ok;
};

class AssetFile : public ::testing::TestWithParam<Case> {};

TEST_P(AssetFile, CopyAndDescriptorAgree) {
  const Case& c = GetParam();
  const std::string path =
      ::testing::TempDir() + "asset_" + c.name + "_" + std::to_string(getpid());
  switch (c.kind) {
    case Case::kFile: {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
      break;
    }
    case Case::kDirectory: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case Case::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Case::kMissing: break;
  }

  std::vector<uint8_t> copy{1, 2, 3};
  std::string copyWhy;
  const bool copied = platform::ReadAssetFile(path.c_str(), c.cap, copy, copyWhy);
  size_t size = 1;
  std::string openWhy;
  const int fd = platform::OpenAssetFile(path.c_str(), c.cap, size, openWhy);
  std::vector<uint8_t> read(size);
  if (fd >= 0) {
    EXPECT_EQ(pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(size));
    close(fd);
  }
  remove(path.c_str());

  EXPECT_EQ(copied, c.ok) << copyWhy;
  EXPECT_EQ(fd >= 0, c.ok) << openWhy;
  EXPECT_EQ(copyWhy, openWhy);
  if (c.ok) {
    EXPECT_EQ(copy, c.bytes);
    EXPECT_EQ(read, c.bytes);
  } else {
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(size, 0u);
  }
}

const std::vector<uint8_t> kSome(10000, 0x5A);

INSTANTIATE_TEST_SUITE_P(Cases, AssetFile,
                         ::testing::Values(Case{"regular", kSome, Case::kFile, 1 << 20, true},
                                           Case{"at_cap", kSome, Case::kFile, 10000, true},
                                           Case{"over_cap", kSome, Case::kFile, 9999, false},
                                           Case{"empty", {}, Case::kFile, 1 << 20, true},
                                           Case{"directory", {}, Case::kDirectory, 1 << 20, false},
                                           Case{"fifo", {}, Case::kFifo, 1 << 20, false},
                                           Case{"missing", {}, Case::kMissing, 1 << 20, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A file that grows while it is read is refused once its measured size and
// one byte more are in, rather than followed (or read a byte at a time).
TEST(AssetFile, AFileThatGrowsWhileReadIsRefused) {
  // The kernel's own files say they are empty and then give bytes.
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_FALSE(platform::ReadAssetFile("/proc/self/status", 1 << 20, bytes, why));
  EXPECT_EQ(why, "the file grew while it was read");
  EXPECT_TRUE(bytes.empty());

  // A file something keeps appending to.
  const std::string path = ::testing::TempDir() + "asset_growing_" + std::to_string(getpid());
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::atomic<bool> stop{false}, done{false};
  std::atomic<size_t> written{0};
  std::thread writer([&] {
    const std::vector<char> block(4096, 'k');
    for (int i = 0; i < 64 * 1024 && !stop; ++i) {  // 256 MiB at most
      std::fwrite(block.data(), 1, block.size(), out);
      std::fflush(out);
      written += block.size();
    }
    done = true;
  });
  while (written < (1u << 20) && !done) std::this_thread::yield();
  bool refused = false;
  while (!refused && !done) {
    why.clear();
    if (!platform::ReadAssetFile(path.c_str(), 512u << 20, bytes, why)) {
      refused = why == "the file grew while it was read";
      EXPECT_TRUE(refused) << why;
      EXPECT_TRUE(bytes.empty());
    }
  }
  stop = true;
  writer.join();
  std::fclose(out);
  remove(path.c_str());
  EXPECT_TRUE(refused);
}

}  // namespace
