// SPDX-License-Identifier: MIT
// unibite-image-bench: what start-up costs against decoding the game's 22
// images alone, and our libpng decoder against libspng and against libpng's
// simplified API (which has no limits: for reference only) on the same files.
//
// Run from a directory that holds r/ (the build directory does). Times are
// medians of interleaved rounds, reported as ratios: start-up (from just before
// this bench starts `unibite-replay` to the moment the replay's first
// StepFrame begins, which the child reports on the same monotonic clock) over
// decoding the 22 images from memory. The whole one-frame run, process exit
// included, is shown beside it.
#include <fcntl.h>
#include <png.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/asset_file.h"
#include "platform/image_file.h"
#include "unibite/pictures.h"

#ifdef UNIBITE_HAVE_SPNG
#include <spng.h>
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianMs(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

#ifdef UNIBITE_HAVE_SPNG
// libspng with limits like ours, to 8-bit RGBA without gamma (tRNS applied).
bool DecodeSpng(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) return false;
  spng_set_image_limits(ctx, platform::kMaxImageSide, platform::kMaxImageSide);
  spng_set_chunk_limits(ctx, platform::kMaxChunkBytes, platform::kMaxChunkBytes);
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0;
  size_t size = 0;
  ok = ok && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    out.resize(size);
    ok = spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}
#endif

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Runs `args` as a child process, its stderr discarded, and waits for it.
// With `firstStepMs`, the child's stdout is read for its "first-step NS" line
// and the time from just before the spawn to NS goes there (-1 if none came).
void RunChild(const std::vector<std::string>& args, double* firstStepMs = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The game's own warnings (a missing azuki.ttf, say) are not ours to show.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int out[2] = {-1, -1};
  if (firstStepMs != nullptr) {
    *firstStepMs = -1;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  pid_t pid = 0;
  const int64_t start = MonotonicNs();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (firstStepMs != nullptr) {
    close(out[1]);
    FILE* child = fdopen(out[0], "r");
    long long ns = 0;
    if (child != nullptr) {
      if (spawned == 0 && std::fscanf(child, "first-step %lld", &ns) == 1) {
        *firstStepMs = static_cast<double>(ns - start) / 1e6;
      }
      std::fclose(child);  // the child's later output, if any, goes nowhere
    } else {
      close(out[0]);
    }
  }
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A fresh process that only loads the 22 images, keeping them as the game
  // does: the fair measure of "decoding alone" for a start-up, since it pays
  // the same page faults for fresh memory.
  if (argc > 1 && std::string(argv[1]) == "--load-only") {
    std::vector<canvas::Image> images(kPictureCount);
    for (size_t i = 0; i < images.size(); ++i) {
      std::string why;
      platform::LoadImageFile(kPictures[i].path, images[i], why);
    }
    return 0;
  }
  // unibite-image-bench [--runs N] [REPLAY]
  int rounds = 21;
  std::string replay = "./unibite-replay";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      replay = argv[i];
    }
  }
  // Everything measured is single-threaded. Held to the CPU it started on,
  // this bench and the processes it starts (which inherit the mask) are not
  // moved between CPUs mid-run, which otherwise scatters the figures by a
  // tenth on a shared machine.
  cpu_set_t one;
  CPU_ZERO(&one);
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    CPU_SET(static_cast<size_t>(cpu), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<std::vector<uint8_t>> files;
  for (const PictureInfo& picture : kPictures) {
    const char* path = picture.path;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!platform::ReadAssetFile(path, platform::kMaxImageFileBytes, bytes, why)) {
      std::fprintf(stderr, "unibite-image-bench: cannot read \"%s\": %s\n", path, why.c_str());
      return 1;
    }
    files.push_back(std::move(bytes));
  }

  // Each decoder runs once per round, in turn, and each round gives its own
  // ratio: a load drifting during the run then moves both sides alike.
  const auto timeMs = [](auto&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::vector<double> decodes, simples, loads, spngRatios;
  for (int i = 0; i < rounds; ++i) {
    const double decode = timeMs([&] {
      for (const auto& bytes : files) {
        canvas::Image image;
        std::string why;
        platform::DecodePng(bytes.data(), bytes.size(), image, why);
      }
    });
    decodes.push_back(decode);
    loads.push_back(timeMs([&] {
      for (const PictureInfo& picture : kPictures) {
        canvas::Image image;
        std::string why;
        platform::LoadImageFile(picture.path, image, why);
      }
    }));
    simples.push_back(timeMs([&] {
      for (const auto& bytes : files) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint32_t> px(size_t(image.width) * image.height);
        png_image_finish_read(&image, nullptr, px.data(), 0, nullptr);
      }
    }));
#ifdef UNIBITE_HAVE_SPNG
    spngRatios.push_back(timeMs([&] {
                           for (const auto& bytes : files) {
                             std::vector<uint8_t> out;
                             DecodeSpng(bytes, out);
                           }
                         }) /
                         decode);
#endif
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("decode-22 %.2f ms (libpng, from memory)\n", median(decodes));
  std::printf("decode-22-simplified %.2f ms (libpng's simplified API, no limits)\n",
              median(simples));
  std::printf("load-22 %.2f ms (read + decode)\n", median(loads));
#ifdef UNIBITE_HAVE_SPNG
  std::printf("libspng/libpng %.2f\n", median(spngRatios));
#endif
  // The ratios come from interleaved pairs (a warm decode of the 22, then
  // one start-up or one fresh load), each pair giving its own ratio, so that
  // a shared machine's load drifting during the run moves both sides alike.
  // The decode side is the median of three runs in a row: a child process
  // just before leaves the caches cold, which would flatter the ratio.
  const auto decodeOnce = [&] {
    return MedianMs(3, [&] {
      for (const auto& bytes : files) {
        canvas::Image image;
        std::string why;
        platform::DecodePng(bytes.data(), bytes.size(), image, why);
      }
    });
  };
  std::vector<double> startups, freshes, startupRatios, freshRatios, runs;
  for (int i = 0; i < rounds; ++i) {
    const double d1 = decodeOnce();
    double ms = -1;
    RunChild({replay, "--frames", "1", "--startup-time"}, &ms);
    if (ms < 0) {
      std::fprintf(stderr, "unibite-image-bench: %s reported no first step\n", replay.c_str());
      return 1;
    }
    startups.push_back(ms);
    startupRatios.push_back(ms / d1);
    const double d2 = decodeOnce();
    const double fresh = timeMs([&] { RunChild({argv[0], "--load-only"}); });
    freshes.push_back(fresh);
    freshRatios.push_back(fresh / d2);
    runs.push_back(timeMs([&] { RunChild({replay, "--frames", "1"}); }));
  }
  std::printf("fresh-load-22 %.2f ms (a process that only loads the 22 images)\n", median(freshes));
  std::printf("run-1-frame %.2f ms (a whole one-frame replay, exit included)\n", median(runs));
  std::printf("startup %.2f ms (process start to the first StepFrame)\n", median(startups));
  std::printf("fresh-load-22/decode-22 %.2f\n", median(freshRatios));
  std::printf("startup/decode-22 %.2f\n", median(startupRatios));
  return 0;
}
