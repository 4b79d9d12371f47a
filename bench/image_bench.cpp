// unibite-image-bench: what start-up costs against decoding the game's 22
// images alone, and our libpng decoder against libspng and against libpng's
// simplified API (which has no limits: for reference only) on the same files.
//
// Run from a directory that holds r/ (the build directory does). Times are
// medians of repeated runs, reported as ratios: start-up (process start to
// the end of the first frame, measured as a whole `unibite-replay --frames 1`
// run) over decoding the 22 images from memory.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/asset_file.h"
#include "platform/image_file.h"

#ifdef UNIBITE_HAVE_SPNG
#include <spng.h>
#endif

extern char** environ;

namespace {

const char* const kFiles[] = {
    "r/cloche.png",         "r/uniko_1n.png",    "r/uniko_2p.png",   "r/uniko_3a.png",
    "r/uniko_4r.png",       "r/uniko_5g.png",    "r/uniko_6x.png",   "r/uniko_7o.png",
    "r/bomb.png",           "r/effect_kira.png", "r/effect_sad.png", "r/gikura.png",
    "r/guni.png",           "r/uni.png",         "r/gnegi.png",      "r/rule_explain.png",
    "r/uni_chart.png",      "r/title.png",       "r/mode.png",       "r/game_over.png",
    "r/game_over_next.png", "r/clear.png"};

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

// Runs `args` as a child process, its stderr discarded, and waits for it.
void RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The game's own warnings (a missing azuki.ttf, say) are not ours to show.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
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
    std::vector<canvas::Image> images(std::size(kFiles));
    for (size_t i = 0; i < images.size(); ++i) {
      std::string why;
      platform::LoadImageFile(kFiles[i], images[i], why);
    }
    return 0;
  }
  const std::string replay = argc > 1 ? argv[1] : "./unibite-replay";
  std::vector<std::vector<uint8_t>> files;
  for (const char* path : kFiles) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!platform::ReadAssetFile(path, platform::kMaxImageFileBytes, bytes, why)) {
      std::fprintf(stderr, "unibite-image-bench: cannot read \"%s\": %s\n", path, why.c_str());
      return 1;
    }
    files.push_back(std::move(bytes));
  }
  constexpr int kRuns = 21;

  const double decode = MedianMs(kRuns, [&] {
    for (const auto& bytes : files) {
      canvas::Image image;
      std::string why;
      platform::DecodePng(bytes.data(), bytes.size(), image, why);
    }
  });
  const double load = MedianMs(kRuns, [&] {
    for (const char* path : kFiles) {
      canvas::Image image;
      std::string why;
      platform::LoadImageFile(path, image, why);
    }
  });
  std::printf("decode-22 %.2f ms (libpng, from memory)\n", decode);
  const double simple = MedianMs(kRuns, [&] {
    for (const auto& bytes : files) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
      image.format = PNG_FORMAT_BGRA;
      std::vector<uint32_t> px(size_t(image.width) * image.height);
      png_image_finish_read(&image, nullptr, px.data(), 0, nullptr);
    }
  });
  std::printf("decode-22-simplified %.2f ms (libpng's simplified API, no limits)\n", simple);
  std::printf("load-22 %.2f ms (read + decode)\n", load);
#ifdef UNIBITE_HAVE_SPNG
  const double spng = MedianMs(kRuns, [&] {
    std::vector<uint8_t> out;
    for (const auto& bytes : files) DecodeSpng(bytes, out);
  });
  std::printf("decode-22-spng %.2f ms (libspng, from memory)\n", spng);
  std::printf("libspng/libpng %.2f\n", spng / decode);
#endif
  const double fresh = MedianMs(kRuns, [&] { RunChild({argv[0], "--load-only"}); });
  const double startup = MedianMs(kRuns, [&] { RunChild({replay, "--frames", "1"}); });
  std::printf("fresh-load-22 %.2f ms (a process that only loads the 22 images)\n", fresh);
  std::printf("startup %.2f ms (process start to the end of frame 1)\n", startup);
  std::printf("startup/decode-22 %.2f\n", startup / decode);
  std::printf("startup/fresh-load-22 %.2f\n", startup / fresh);
  return 0;
}
