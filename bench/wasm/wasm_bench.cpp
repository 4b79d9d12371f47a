// SPDX-License-Identifier: MIT
// unibite-wasm-bench: the canvas's play frame and game-over fade (the
// frames of unibite-bench, bench/scene.h) composed again and again, built
// twice from this one source: natively, and as WebAssembly for node with
// the browser's kernels. tools/wasm_bench.sh runs the two in turn on the
// same pictures and prints the ratios.
//
//   unibite-wasm-bench --write-art FILE [DIR]   (desktop) the pictures of DIR
//                                               (r/) as plain pixels in FILE
//   unibite-wasm-bench --art FILE [--canvas_isa=X] [--frames N]
//                                               median microseconds of play
//                                               and fade, N each (300)
//   unibite-wasm-bench --check [--art FILE]     the kernels in use against the
//                                               rule and the reference: every
//                                               channel value, every short span,
//                                               random lists of drawings and the
//                                               scene's frames; "exact" or the
//                                               first pixel off, status 1
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "platform/canvas.h"
#include "platform/compose.h"

namespace {

// ---- The pictures as plain pixels: "unibite-art 1", then per image its
// width, height and pixels, all 32-bit little-endian words.

constexpr char kMagic[] = "unibite-art 1\n";

#ifdef UNIBITE_WASM_BENCH_FILES
// Any failed write makes `ok` false and skips the writes after it, but the file is still closed.
// No image count is stored: ReadArt expects kArtCount images in ArtId order, so adding an ArtId
// calls for writing the file anew.
bool WriteArt(const bench::Art& art, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  // The string's closing zero byte is left out, so the header is 14 bytes; ReadArt measures it the
  // same way.
  bool ok = std::fwrite(kMagic, 1, sizeof kMagic - 1, f) == sizeof kMagic - 1;
  for (const canvas::Image& image : art.images) {
    const int32_t size[2] = {image.width, image.height};
    ok = ok && std::fwrite(size, sizeof size, 1, f) == 1;
    ok = ok && std::fwrite(image.pixels.data(), 4, image.pixels.size(), f) == image.pixels.size();
  }
  // fclose comes first in the expression so that it runs even after a failed write, and its own
  // result counts because buffered data may only fail to reach the disk here.
  return std::fclose(f) == 0 && ok;
}
#endif

// On false, `art` may be partly filled, so the caller must not draw from it.
bool ReadArt(const char* path, bench::Art& art) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char magic[sizeof kMagic - 1];
  bool ok = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
            std::memcmp(magic, kMagic, sizeof magic) == 0;
  // All kArtCount slots exist before reading, so a blit can index by ArtId. With a wrong header
  // `ok` is already false and the loop leaves at its first image.
  art.images.assign(bench::kArtCount, canvas::Image());
  for (canvas::Image& image : art.images) {
    int32_t size[2] = {0, 0};
    // Sizes are checked before they are multiplied and allocated. Both must be 1 to 8192, which
    // keeps one image within 8192 * 8192 * 4 bytes, 256 MiB, and the product within a 32-bit
    // size_t.
    ok = ok && std::fread(size, sizeof size, 1, f) == 1 && size[0] > 0 && size[1] > 0 &&
         size[0] <= 8192 && size[1] <= 8192;
    if (!ok) break;
    image.width = size[0];
    image.height = size[1];
    image.pixels.resize(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]));
    ok = std::fread(image.pixels.data(), 4, image.pixels.size(), f) == image.pixels.size();
  }
  std::fclose(f);
  art.summary = std::string("pictures from ") + path;
  return ok;
}

// The images made here, when no pictures are given.
bench::Art MadeArt() {
  bench::Art art;
  // Pushed in ArtId order, because an image's place in the vector is its id.
  for (int32_t id = 0; id < bench::kArtCount; ++id) art.images.push_back(bench::MadeArt(id));
  art.summary = "pictures made here";
  return art;
}

// ---- The frames, as unibite-bench's canvas composes them.

using Images = std::vector<std::shared_ptr<const canvas::Image>>;

// Turns operations `first` up to but not including `end` into the platform's form, keeping their
// order, since later drawings lie over earlier ones. The half-open range lets Prepare take just
// the first `kept` operations.
std::vector<platform::DrawOp> DrawOps(const std::vector<bench::Op>& ops, size_t first, size_t end,
                                      const Images& images) {
  std::vector<platform::DrawOp> out;
  for (size_t i = first; i < end; ++i) {
    const bench::Op& op = ops[i];
    switch (op.kind) {
      case bench::Op::kClear: out.push_back(platform::DrawOp::Clear(op.argb)); break;
      case bench::Op::kFill:
        out.push_back(platform::DrawOp::Fill(op.x, op.y, op.w, op.h, op.argb));
        break;
      case bench::Op::kBlit:
        out.push_back(platform::DrawOp::Blit(images[static_cast<size_t>(op.image)], op.x, op.y,
                                             op.sx, op.sy, op.w, op.h, op.scale));
        break;
    }
  }
  return out;
}

// One recipe as the canvas composes it: whole, or (a fade) laid on the
// frame kept from beneath its last fill.
struct Composing {
  std::vector<platform::DrawOp> ops;
  std::unique_ptr<canvas::Frame> kept;
  uint32_t fade = 0;
  // Gives the same picture whatever `frame` held before: the scene's recipes start with a clear,
  // and a fade is built from `kept`. CheckScene and the timing loop rely on this, reusing one
  // frame without resetting it.
  void Into(canvas::Frame& frame) const {
    if (kept) {
      canvas::FillOver(frame, *kept, fade);
    } else {
      platform::ComposeOps(frame, ops);
    }
  }
};

// A recipe with kept operations must have just one more, a fill over the whole frame, because only
// the last operation's colour is carried over; its rectangle is not looked at. The fade recipe has
// 10 operations with 9 kept, so `fade` becomes 0x1E000000.
Composing Prepare(const bench::Recipe& recipe, const Images& images) {
  Composing c;
  if (recipe.kept > 0) {
    c.kept = std::make_unique<canvas::Frame>();
    // Composed once here, so the cost of the kept frame stays out of the timed Into calls.
    platform::ComposeOps(*c.kept, DrawOps(recipe.ops, 0, recipe.kept, images));
    c.fade = recipe.ops.back().argb;
  } else {
    c.ops = DrawOps(recipe.ops, 0, recipe.ops.size(), images);
  }
  return c;
}

Images Shared(const bench::Art& art) {
  Images images;
  for (const canvas::Image& image : art.images) {
    // The aliasing constructor with an empty owner gives a pointer that owns nothing and copies no
    // pixels. `art` must therefore outlive the result and its image vector must not be resized
    // meanwhile.
    images.emplace_back(std::shared_ptr<const void>(), &image);
  }
  return images;
}

// The result refers into `recipes`, which must outlive it and must not be empty: an unknown name
// falls back to the first recipe.
const bench::Recipe& RecipeNamed(const std::vector<bench::Recipe>& recipes, const char* name) {
  for (const bench::Recipe& r : recipes) {
    if (r.name == name) return r;
  }
  return recipes.front();
}

// ---- Exactness.

// The reference drawing one recipe's operations in turn.
void DrawReference(canvas::Frame& frame, const bench::Recipe& recipe, const bench::Art& art) {
  // Kept operations are drawn like the others, so a fade made by FillOver is held against the full
  // list drawn from the clear on.
  for (const bench::Op& op : recipe.ops) {
    switch (op.kind) {
      case bench::Op::kClear:
        std::fill(std::begin(frame.pixels), std::end(frame.pixels), op.argb);
        break;
      case bench::Op::kFill: canvas::reference::Fill(frame, op.x, op.y, op.w, op.h, op.argb); break;
      case bench::Op::kBlit:
        canvas::reference::Blit(frame, art.images[static_cast<size_t>(op.image)], op.x, op.y, op.sx,
                                op.sy, op.w, op.h, op.scale);
        break;
    }
  }
}

// The first pixel where two frames differ, said; false when there is one.
bool Same(const canvas::Frame& got, const canvas::Frame& want, const std::string& what) {
  // Pixels are row-major, so index 645 in a frame 640 wide is reported as (5, 1).
  for (int32_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    if (got.pixels[i] == want.pixels[i]) continue;
    std::printf("%s: pixel (%d, %d) is %08X instead of %08X\n", what.c_str(), i % kFrameWidth,
                i / kFrameWidth, got.pixels[i], want.pixels[i]);
    return false;
  }
  return true;
}

bool CheckKernels() {
  // Every mixing numerator's quotient by shifts and adds, as the browser's
  // kernels take it, against the division.
  for (uint32_t t = 0; t <= 255 * 255 + 127; ++t) {
    const uint32_t y = t + 1;
    // For t = 254, y is 255 and the result 0; for t = 255, y is 256, the sum 257 and the result 1.
    // At the top, t = 65152, the sum is 65153 + 254 = 65407, which still fits an unsigned 16-bit
    // lane.
    if (((y + (y >> 8)) >> 8) != t / 255) {
      std::printf("shift and add: %u / 255 comes out as %u\n", t, (y + (y >> 8)) >> 8);
      return false;
    }
  }
  // Every source value, destination value and alpha through the image and
  // the colour kernels: each channel sees every combination.
  std::vector<uint32_t> src(256), dst(256), want(256);
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t d = 0; d < 256; ++d) {
      // Each channel is a one-to-one function of d, so each meets all 256 destination values while
      // differing from its neighbours, which shows up swapped channels.
      const uint32_t dpix = (d << 24) | (d << 16) | ((d ^ 0x5A) << 8) | (255 - d);
      for (uint32_t s = 0; s < 256; ++s) {
        // Again one-to-one per channel: 7 is odd, so s * 7 + 3 modulo 256 takes each value once.
        // Alpha stays at `a` for the whole span.
        src[s] = (a << 24) | (s << 16) | ((s * 7 + 3) & 0xFF) << 8 | (255 - s);
        // Refilled for each span, because the kernels mix in place and have overwritten it.
        dst[s] = dpix;
        want[s] = canvas::MixPixel(src[s], dpix);
      }
      canvas::MixSpan(dst.data(), src.data(), 256);
      if (dst != want) {
        std::printf("image mixing wrong at alpha %u, destination %u\n", a, d);
        return false;
      }
      // The roles turn round: one colour, src[d], is laid over 256 different destinations. `src`
      // still holds the pixels made above, so d now picks the source value, as the message below
      // says.
      for (uint32_t s = 0; s < 256; ++s) {
        dst[s] = (s << 24) | (s << 16) | ((s ^ 0xA5) << 8) | ((s * 5) & 0xFF);
        want[s] = canvas::MixPixel(src[d], dst[s]);
      }
      canvas::MixColorSpan(dst.data(), src[d], 256);
      if (dst != want) {
        std::printf("colour mixing wrong at alpha %u, source %u\n", a, d);
        return false;
      }
    }
  }
  // Every alpha with every coverage, over a frame of noise.
  std::mt19937 rng(3);
  auto frame = std::make_unique<canvas::Frame>();
  auto wantFrame = std::make_unique<canvas::Frame>();
  std::vector<uint8_t> coverage(256 * 256);
  // Each row of the mask runs through coverage 0 to 255.
  for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<uint8_t>(i % 256);
  for (uint32_t& p : frame->pixels) p = static_cast<uint32_t>(rng());
  *wantFrame = *frame;
  // Alpha rises in steps of 5, which gives 52 values including both 0 and 255. The masks pile up
  // on the same two frames, which are compared once after the last.
  for (uint32_t a = 0; a < 256; a += 5) {
    const uint32_t argb = (a << 24) | (static_cast<uint32_t>(rng()) & 0xFFFFFF);
    // With x up to 399 a mask 256 wide can pass the right edge of the frame, so clipping there is
    // exercised too.
    const int32_t x = static_cast<int32_t>(rng() % 400), y = static_cast<int32_t>(rng() % 200);
    canvas::MixCoverage(*frame, coverage.data(), 256, 256, x, y, argb);
    canvas::reference::MixCoverage(*wantFrame, coverage.data(), 256, 256, x, y, argb);
  }
  if (!Same(*frame, *wantFrame, "glyph coverage")) return false;
  // Every short span at every offset, for the ends of the vector groups.
  for (int32_t n = 0; n <= 40; ++n) {
    // The last pixel touched is at most 7 + 40 - 1 = 46 of 64, which leaves room behind the span
    // to notice a write past its end. The source always starts at its first word, so the two sides
    // are also misaligned against each other.
    for (int32_t offset = 0; offset < 8; ++offset) {
      std::vector<uint32_t> s(64), d(64);
      for (uint32_t& p : s) {
        // A third of the pixels are exactly transparent or opaque; evenly drawn alphas would hit
        // those two values only 2 times in 256.
        const uint32_t alpha =
            rng() % 3 == 0 ? (rng() & 1) * 0xFF000000u : static_cast<uint32_t>(rng()) & 0xFF000000u;
        p = alpha | (static_cast<uint32_t>(rng()) & 0xFFFFFF);
      }
      for (uint32_t& p : d) p = static_cast<uint32_t>(rng());
      std::vector<uint32_t> w = d;
      for (int32_t k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>(offset + k);
        w[at] = canvas::MixPixel(s[static_cast<size_t>(k)], d[at]);
      }
      canvas::MixSpan(d.data() + offset, s.data(), n);
      // The whole buffers are compared, so pixels before and after the span must be untouched, and
      // a span of 0 must change nothing.
      if (d != w) {
        std::printf("a span of %d at offset %d mixed wrong\n", n, offset);
        return false;
      }
    }
  }
  return true;
}

// Random lists of drawings composed in one pass against the reference.
bool CheckLists(const bench::Art& art) {
  // The seed is fixed and the standard defines mt19937's sequence, so every run and both builds
  // test the same lists. Adding or moving a rng() call changes all the lists after it.
  std::mt19937 rng(17);
  const double scales[] = {1.0, 1.0, 0.5, 0.7, 1.5};
  // Neither side is a multiple of 8, so rows end in a partial vector group.
  std::vector<uint8_t> mask(37 * 53);
  for (uint8_t& c : mask) c = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
  for (int32_t sequence = 0; sequence < 40; ++sequence) {
    std::vector<canvas::Layer> layers;
    const int32_t count = 1 + static_cast<int32_t>(rng() % 8);
    auto want = std::make_unique<canvas::Frame>();
    for (uint32_t& p : want->pixels) p = static_cast<uint32_t>(rng());
    // Copied before the reference draws anything on `want`, so both sides start from the same
    // noise.
    auto got = std::make_unique<canvas::Frame>(*want);
    for (int32_t n = 0; n < count; ++n) {
      canvas::Layer l;
      // Of ten values, 0 is a clear, 1 to 3 fills, 4 to 8 blits and 9 a coverage mask.
      const uint32_t kind = static_cast<uint32_t>(rng() % 10);
      const uint32_t alpha =
          static_cast<uint32_t>(rng() % 3 == 0 ? (rng() & 1) * 255 : rng() & 0xFF);
      l.argb = (alpha << 24) | static_cast<uint32_t>(rng() & 0xFFFFFF);
      // x runs from -60 to 639 and y from -40 to 479, so drawings cross the edges of the frame.
      const int32_t x = static_cast<int32_t>(rng() % 700) - 60;
      const int32_t y = static_cast<int32_t>(rng() % 520) - 40;
      l.x = x;
      l.y = y;
      if (kind == 0) {
        l.kind = canvas::Layer::kClear;
        std::fill(std::begin(want->pixels), std::end(want->pixels), l.argb);
      } else if (kind <= 3) {
        l.kind = canvas::Layer::kFill;
        // Width and height may be 0, an empty fill that must leave the frame alone.
        l.w = static_cast<int32_t>(rng() % 700);
        l.h = static_cast<int32_t>(rng() % 500);
        canvas::reference::Fill(*want, x, y, l.w, l.h, l.argb);
      } else if (kind <= 8) {
        l.kind = canvas::Layer::kBlit;
        const canvas::Image& image = art.images[rng() % art.images.size()];
        // The layer holds a bare pointer, as it does for the mask; `art` and `mask` both outlive
        // the Compose calls below.
        l.image = &image;
        l.scale = scales[rng() % std::size(scales)];
        // Source corners from -100 to 199 start some blits outside the image, and in a 40 x 80
        // glyph can lie wholly past it.
        l.sx = static_cast<int32_t>(rng() % 300) - 100;
        l.sy = static_cast<int32_t>(rng() % 300) - 100;
        l.w = 1 + static_cast<int32_t>(rng() % 640);
        l.h = 1 + static_cast<int32_t>(rng() % 480);
        canvas::reference::Blit(*want, image, x, y, l.sx, l.sy, l.w, l.h, l.scale);
      } else {
        l.kind = canvas::Layer::kCoverage;
        l.coverage = mask.data();
        l.w = 37;
        l.h = 53;
        canvas::reference::MixCoverage(*want, mask.data(), 37, 53, x, y, l.argb);
      }
      layers.push_back(l);
    }
    for (int32_t again = 0; again < 2; ++again) {  // the second with resampled copies
      // Each pass needs a fresh copy of the starting noise, as Compose draws on the frame it is
      // given.
      auto frame = std::make_unique<canvas::Frame>(*got);
      canvas::Compose(*frame, layers.data(), layers.size());
      if (!Same(*frame, *want, "list of drawings " + std::to_string(sequence))) return false;
    }
  }
  return true;
}

bool CheckScene(const bench::Art& art) {
  const Images images = Shared(art);
  for (const bench::Recipe& recipe : bench::Recipes()) {
    auto want = std::make_unique<canvas::Frame>();
    DrawReference(*want, recipe, art);
    const Composing c = Prepare(recipe, images);
    auto got = std::make_unique<canvas::Frame>();
    // `got` is not cleared between rounds, so a pixel that let the previous picture show through
    // would differ.
    for (int32_t again = 0; again < 3; ++again) {
      c.Into(*got);
      if (!Same(*got, *want, recipe.name + " frame")) return false;
    }
  }
  return true;
}

// Taken by value because sorting reorders it. With an even count the upper middle one is returned:
// of 300 times, the 151st smallest.
double MedianUs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string art, writeArt, isaName;
  bool check = false;
  int32_t frames = 300;
  std::string dir = "r";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that lacks its value fails the i + 1 < argc test and ends up as an unknown
    // argument, status 2.
    if (a == "--art" && i + 1 < argc) {
      art = argv[++i];
    } else if (a == "--write-art" && i + 1 < argc) {
      writeArt = argv[++i];
      // Whatever follows FILE is taken as DIR, even another option, so anything else belongs
      // before --write-art or after both.
      if (i + 1 < argc) dir = argv[++i];
    } else if (a.rfind("--canvas_isa=", 0) == 0) {
      // 13 is the length of "--canvas_isa=".
      isaName = a.substr(13);
    } else if (a == "--frames" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which max raises to 1, so there is always a time
      // to take the median of.
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--check") {
      check = true;
    } else {
      std::fprintf(stderr, "unibite-wasm-bench: unknown argument \"%s\"\n", a.c_str());
      return 2;
    }
  }
  if (!writeArt.empty()) {
#ifdef UNIBITE_WASM_BENCH_FILES
    const bench::Art loaded = bench::LoadArt(dir);
    if (!WriteArt(loaded, writeArt.c_str())) {
      std::fprintf(stderr, "unibite-wasm-bench: cannot write \"%s\"\n", writeArt.c_str());
      return 1;
    }
    std::printf("%s\n", loaded.summary.c_str());
    return 0;
#else
    std::fprintf(stderr, "unibite-wasm-bench: --write-art is the desktop build's\n");
    return 2;
#endif
  }
  if (!isaName.empty()) {
    bool used = false;
    for (canvas::Isa isa : canvas::kAllIsas) {
      // `used` stays false both for a name not in the list and for a set UseIsa turns down. This
      // comes before any composing, so the checks and timings run on the kernels asked for.
      if (isaName == canvas::IsaName(isa)) used = canvas::UseIsa(isa);
    }
    if (!used) {
      std::fprintf(stderr, "unibite-wasm-bench: cannot use --canvas_isa=%s\n", isaName.c_str());
      return 2;
    }
  }
  bench::Art pictures;
  if (art.empty()) {
    pictures = MadeArt();
  } else if (!ReadArt(art.c_str(), pictures)) {
    std::fprintf(stderr, "unibite-wasm-bench: cannot read the pictures in \"%s\"\n", art.c_str());
    return 1;
  }
  if (check) {
    // Stops at the first group that fails, which has already printed what differs.
    const bool exact = CheckKernels() && CheckLists(pictures) && CheckScene(pictures);
    std::printf("%s kernels, %s: %s\n", canvas::IsaName(canvas::ActiveIsa()),
                pictures.summary.c_str(), exact ? "exact" : "NOT EXACT");
    return exact ? 0 : 1;
  }
  const std::vector<bench::Recipe> recipes = bench::Recipes();
  // These point into `pictures`, which must stay unchanged until the timing is done.
  const Images images = Shared(pictures);
  const Composing play = Prepare(RecipeNamed(recipes, "play"), images);
  const Composing fade = Prepare(RecipeNamed(recipes, "fade"), images);
  auto frame = std::make_unique<canvas::Frame>();
  for (int32_t i = 0; i < 10; ++i) {  // resampled copies made, caches filled
    play.Into(*frame);
    fade.Into(*frame);
  }
  std::vector<double> playUs, fadeUs;
  using Clock = std::chrono::steady_clock;
  // Play and fade take turns, so a change in the machine's speed during the run falls on both.
  for (int32_t i = 0; i < frames; ++i) {
    auto t0 = Clock::now();
    play.Into(*frame);
    auto t1 = Clock::now();
    fade.Into(*frame);
    auto t2 = Clock::now();
    // Stored only after t2 is read, so a growing vector is not timed. t1 both ends the play time
    // and starts the fade time.
    playUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    fadeUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  std::printf("kernels %s\nplay %.1f\nfade %.1f\n", canvas::IsaName(canvas::ActiveIsa()),
              MedianUs(playUs), MedianUs(fadeUs));
  return 0;
}
