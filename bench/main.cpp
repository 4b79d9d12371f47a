// SPDX-License-Identifier: MIT
// unibite-bench: composes the heaviest play frame, the game-over fade, a menu
// frame and an opening frame with our canvas, with pixman (as a user would
// call it, and given the canvas's own caching) and with SDL2's software
// renderer, interleaved over many repetitions, against the one-frame floor
// (every byte of the frame written once). It reports each median as a ratio
// to the floor and to both pixman ways, with the pixels each gets wrong
// against the canvas's slow reference; then magnifying the frame for
// presenting (canvas::ScaleRows against SDL_BlitScaled) at scales 2, 3 and
// 4. It ends with one row per way of composing the play frame, and a row for
// the canvas's fade:
//   NAME RATIO_TO_FLOOR RATIO_TO_PIXMAN RATIO_TO_PIXMAN_SAME_CACHING PIXELS_OFF
// then "canvas-cold R", the play frame composed with cold caches over the
// fused composer with cold caches, and "fade-copy R", the fade over a plain
// copy of the frame it is laid on. It names the machine first (machine.h).
//
// Our own flags (the rest are Google Benchmark's):
//   --art=DIR         the built images (default: r/ beside this program)
//   --canvas_isa=X    scalar, sse2 or avx2 kernels for the canvas
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/machine.h"
#include "bench/peers.h"
#include "bench/scene.h"

namespace {

// Keeps the median time of each benchmark (or its only run when there is
// one repetition) while the console shows the usual table.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        singles[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median when there is one, else the time of a single run, in the
  // benchmarks' unit (microseconds).
  double Time(const std::string& name) const {
    if (auto it = medians.find(name); it != medians.end()) return it->second;
    if (auto it = singles.find(name); it != singles.end()) return it->second;
    return 0.0;
  }

 private:
  std::map<std::string, double> medians, singles;
};

struct Accuracy {
  int64_t pixelsOff = 0;  // pixels that differ from the reference
  int32_t worst = 0;      // the largest difference of one channel
};

// Our canvas is held to all four channels. The peers only to red, green
// and blue: the frame's alpha is never shown, and their libraries keep it
// by rules of their own.
Accuracy Compare(const uint32_t* got, const uint32_t* want, bool allChannels) {
  Accuracy result;
  const uint32_t mask = allChannels ? 0xFFFFFFFF : 0x00FFFFFF;
  for (int32_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    const uint32_t g = got[i] & mask, w = want[i] & mask;
    if (g == w) continue;
    ++result.pixelsOff;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t d = std::abs(static_cast<int32_t>((g >> shift) & 0xFF) -
                                 static_cast<int32_t>((w >> shift) & 0xFF));
      result.worst = std::max(result.worst, d);
    }
  }
  return result;
}

std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool HasFlag(const std::vector<char*>& args, const char* flag) {
  for (const char* a : args) {
    if (std::strncmp(a, flag, std::strlen(flag)) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string artDir = ProgramDir() + "/r";
  std::string isaName;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--art=", 6) == 0) {
      artDir = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--canvas_isa=", 13) == 0) {
      isaName = argv[i] + 13;
    } else {
      args.push_back(argv[i]);
    }
  }
  // Defaults: many short repetitions in random interleaved order, medians.
  static char reps[] = "--benchmark_repetitions=30";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char minTime[] = "--benchmark_min_time=0.02";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  if (!HasFlag(args, "--benchmark_repetitions")) args.push_back(reps);
  if (!HasFlag(args, "--benchmark_enable_random_interleaving")) args.push_back(interleave);
  if (!HasFlag(args, "--benchmark_min_time")) args.push_back(minTime);
  if (!HasFlag(args, "--benchmark_display_aggregates_only")) args.push_back(aggregates);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  if (!isaName.empty()) {
    bool used = false;
    for (canvas::Isa isa : canvas::kAllIsas) {
      if (isaName == canvas::IsaName(isa)) used = canvas::UseIsa(isa);
    }
    if (!used) {
      std::fprintf(stderr, "unibite-bench: cannot use --canvas_isa=%s\n", isaName.c_str());
      return 2;
    }
  }
  const char* isaShown = canvas::IsaName(canvas::ActiveIsa());

  const bench::Art art = bench::LoadArt(artDir);
  const std::vector<bench::Recipe> recipes = bench::Recipes();
  std::vector<std::unique_ptr<bench::Peer>> peers;
  peers.push_back(bench::MakeCanvasPeer(art));
  peers.push_back(bench::MakeCanvasCopyFillPeer(art));
  peers.push_back(bench::MakePixmanPeer(art));
  peers.push_back(bench::MakePixmanCachedPeer(art));
  peers.push_back(bench::MakeFusedPeer(art));
  std::string why;
  if (auto sdl = bench::MakeSdlSoftwarePeer(art, why)) {
    peers.push_back(std::move(sdl));
  } else {
    std::fprintf(stderr, "unibite-bench: no SDL software renderer: %s\n", why.c_str());
  }
  // Copying a kept frame differs from the canvas only where there is one.
  auto runs = [](const bench::Peer& peer, const bench::Recipe& recipe) {
    return recipe.kept > 0 || std::strcmp(peer.Name(), "canvas-copy-fill") != 0;
  };

  // Accuracy first, each frame composed once by each way (which also makes
  // what each way caches).
  const auto reference = bench::MakeReferencePeer(art);
  std::map<std::string, Accuracy> accuracy;
  for (const bench::Recipe& recipe : recipes) {
    reference->Compose(recipe);
    for (const auto& peer : peers) {
      if (!runs(*peer, recipe)) continue;
      peer->Compose(recipe);
      const bool exact =
          std::strncmp(peer->Name(), "canvas", 6) == 0 || std::strcmp(peer->Name(), "fused") == 0;
      accuracy[recipe.name + "/" + peer->Name()] =
          Compare(peer->Pixels(), reference->Pixels(), exact);
    }
  }

  // Each way warm (composed again and again, its data in the caches) and,
  // for the play frame and the fade, cold: 32 MiB of other memory read
  // between calls, as a frame finds the caches after the game's 16 ms sleep
  // on a busy machine. Only the call itself is timed.
  bench::ColdCaches cold;
  const auto add = [&cold](const std::string& name, std::function<void()> call, bool chilled) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name.c_str(), [&cold, call, chilled](benchmark::State& state) {
          for (auto _ : state) {
            if (!chilled) {
              call();
              benchmark::ClobberMemory();
              continue;
            }
            cold.Evict();
            const auto start = std::chrono::steady_clock::now();
            call();
            benchmark::ClobberMemory();
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          }
        });
    b->Unit(benchmark::kMicrosecond);
    if (chilled) b->UseManualTime()->Iterations(bench::ColdCaches::kIterations);
  };
  for (const bench::Recipe& recipe : recipes) {
    for (const auto& peer : peers) {
      if (!runs(*peer, recipe)) continue;
      bench::Peer* p = peer.get();
      const bench::Recipe* r = &recipe;
      const auto call = [p, r] {
        p->Compose(*r);
        benchmark::DoNotOptimize(p->Pixels()[0]);
      };
      add(recipe.name + "/" + peer->Name(), call, false);
      if (recipe.name == "play" || recipe.name == "fade") {
        add(recipe.name + "-cold/" + peer->Name(), call, true);
      }
    }
  }
  auto floorFrame = std::make_unique<canvas::Frame>();
  for (auto [name, write] :
       {std::pair{"memset", &bench::FloorMemset}, std::pair{"stream", &bench::FloorStream}}) {
    uint32_t* pixels = floorFrame->pixels;
    const auto call = [pixels, writeFloor = write] {
      writeFloor(pixels);
      benchmark::DoNotOptimize(pixels[0]);
    };
    add(std::string("floor/") + name, call, false);
    add(std::string("floor-cold/") + name, call, true);
  }
  // The fade's yardstick: a plain copy of the frame it is laid on.
  const bench::Recipe* fadeRecipe = nullptr;
  for (const bench::Recipe& recipe : recipes) {
    if (recipe.name == "fade") fadeRecipe = &recipe;
  }
  auto kept = std::make_unique<canvas::Frame>();
  if (fadeRecipe != nullptr) {
    bench::Recipe under{"under",
                        {fadeRecipe->ops.begin(),
                         fadeRecipe->ops.begin() + static_cast<ptrdiff_t>(fadeRecipe->kept)}};
    reference->Compose(under);
    std::memcpy(kept->pixels, reference->Pixels(), sizeof kept->pixels);
  }
  auto copied = std::make_unique<canvas::Frame>();
  const auto copyKept = [&kept, &copied] {
    std::memcpy(copied->pixels, kept->pixels, sizeof copied->pixels);
    benchmark::DoNotOptimize(copied->pixels[0]);
  };
  add("copy/kept", copyKept, false);
  add("copy-cold/kept", copyKept, true);

  // Presenting: the composed play frame magnified into a surface of its
  // magnified size, by the canvas and by SDL's nearest-neighbour stretch.
  peers[0]->Compose(recipes[0]);
  auto shown = std::make_unique<canvas::Frame>();
  std::memcpy(shown->pixels, peers[0]->Pixels(), sizeof shown->pixels);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      shown->pixels, kFrameWidth, kFrameHeight, 32, kFrameWidth * 4, SDL_PIXELFORMAT_RGB888);
  if (source == nullptr) {
    std::fprintf(stderr, "unibite-bench: cannot make an SDL surface: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  const int32_t scales[] = {2, 3, 4};
  struct ScaleCheck {
    int64_t pixelsOff = 0;
  };
  std::map<int32_t, SDL_Surface*> targets;
  std::map<int32_t, ScaleCheck> scaleChecks;
  for (int32_t scale : scales) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(
        0, kFrameWidth * scale, kFrameHeight * scale, 32, SDL_PIXELFORMAT_RGB888);
    if (target == nullptr) {
      std::fprintf(stderr, "unibite-bench: cannot make an SDL surface: %s\n", SDL_GetError());
      return 1;
    }
    targets[scale] = target;
    // The two must show the same pixels (the top byte is not shown).
    std::vector<uint32_t> ours(static_cast<size_t>(target->w) * static_cast<size_t>(target->h));
    canvas::ScaleRows(*shown, 0, kFrameHeight, scale, ours.data(), int64_t{target->w} * 4,
                      target->w, target->h, 0, 0);
    SDL_Rect whole{0, 0, target->w, target->h};
    SDL_BlitScaled(source, nullptr, target, &whole);
    for (int32_t y = 0; y < target->h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(
          static_cast<const uint8_t*>(target->pixels) + int64_t{y} * target->pitch);
      for (int32_t x = 0; x < target->w; ++x) {
        if (((row[x] ^ ours[static_cast<size_t>(y * target->w + x)]) & 0x00FFFFFF) != 0) {
          ++scaleChecks[scale].pixelsOff;
        }
      }
    }
    const std::string s = std::to_string(scale);
    benchmark::RegisterBenchmark(("scale" + s + "/canvas").c_str(), [&shown, target, scale](
                                                                        benchmark::State& state) {
      for (auto _ : state) {
        canvas::ScaleRows(*shown, 0, kFrameHeight, scale, target->pixels, target->pitch, target->w,
                          target->h, 0, 0);
        benchmark::ClobberMemory();
      }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        ("scale" + s + "/canvas-xbgr").c_str(),
        [&shown, target, scale](benchmark::State& state) {
          for (auto _ : state) {
            canvas::ScaleRows(*shown, 0, kFrameHeight, scale, target->pixels, target->pitch,
                              target->w, target->h, 0, 0, canvas::PixelOrder::kXbgr8888);
            benchmark::ClobberMemory();
          }
        })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("scale" + s + "/sdl-blitscaled").c_str(),
                                 [source, target](benchmark::State& state) {
                                   for (auto _ : state) {
                                     SDL_Rect to{0, 0, target->w, target->h};
                                     SDL_BlitScaled(source, nullptr, target, &to);
                                     benchmark::ClobberMemory();
                                   }
                                 })
        ->Unit(benchmark::kMicrosecond);
  }

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  for (auto& [scale, target] : targets) SDL_FreeSurface(target);
  SDL_FreeSurface(source);

  const double memsetFloor = collector.Time("floor/memset");
  const double streamFloor = collector.Time("floor/stream");
  const double floor = std::min(memsetFloor, streamFloor) > 0 ? std::min(memsetFloor, streamFloor)
                                                              : std::max(memsetFloor, streamFloor);
  std::printf(
      "\n%s\n%s\ncanvas kernels: %s; pixels off: the canvas and fused on all four channels, "
      "the others on red, green and blue\n"
      "floor (one full-frame write, the faster of the two): memset %.1f us, "
      "non-temporal stores %.1f us\n\n",
      bench::DescribeMachine().c_str(), art.summary.c_str(), isaShown, memsetFloor, streamFloor);
  std::printf("%-8s %-17s %10s %9s %9s %14s %11s %10s\n", "frame", "way", "median_us", "/floor",
              "/pixman", "/pixman-cached", "pixels_off", "worst_step");
  struct Row {
    std::string name;
    double toFloor, toPixman, toCached;
    int64_t off;
  };
  std::vector<Row> summary;
  Row fade{"fade", 0, 0, 0, 0};
  for (const bench::Recipe& recipe : recipes) {
    const double pixman = collector.Time(recipe.name + "/pixman");
    const double cached = collector.Time(recipe.name + "/pixman-cached");
    for (const auto& peer : peers) {
      if (!runs(*peer, recipe)) continue;
      const std::string key = recipe.name + "/" + peer->Name();
      const double t = collector.Time(key);
      const Row row{peer->Name(), floor > 0 ? t / floor : 0.0, pixman > 0 ? t / pixman : 0.0,
                    cached > 0 ? t / cached : 0.0, accuracy[key].pixelsOff};
      std::printf("%-8s %-17s %10.1f %9.2f %9.2f %14.2f %11lld %10d\n", recipe.name.c_str(),
                  peer->Name(), t, row.toFloor, row.toPixman, row.toCached,
                  static_cast<long long>(row.off), accuracy[key].worst);
      if (recipe.name == "play") summary.push_back(row);
      if (recipe.name == "fade" && row.name == "canvas") fade = row;
    }
  }

  // Cold caches: each way against the fused composer and the floor, both cold.
  const double coldFloor =
      std::min(collector.Time("floor-cold/memset"), collector.Time("floor-cold/stream"));
  std::printf("\ncold caches (32 MiB read between calls; floor %.1f us)\n", coldFloor);
  std::printf("%-8s %-17s %10s %9s %11s %9s\n", "frame", "way", "median_us", "/floor",
              "/fused-cold", "/warm");
  for (const char* frame : {"play", "fade"}) {
    const std::string f = frame;
    const double fused = collector.Time(f + "-cold/fused");
    for (const auto& peer : peers) {
      const double t = collector.Time(f + "-cold/" + peer->Name());
      const double warm = collector.Time(f + "/" + peer->Name());
      if (t <= 0) continue;
      std::printf("%-8s %-17s %10.1f %9.2f %11.2f %9.2f\n", frame, peer->Name(), t,
                  coldFloor > 0 ? t / coldFloor : 0.0, fused > 0 ? t / fused : 0.0,
                  warm > 0 ? t / warm : 0.0);
    }
  }
  const double copyWarm = collector.Time("copy/kept"), copyCold = collector.Time("copy-cold/kept");
  std::printf("%-8s %-17s %10.1f (cold %.1f)\n", "fade", "copy of kept frame", copyWarm, copyCold);

  std::printf("\n%-8s %-15s %10s %10s %10s %11s\n", "scale", "way", "median_us", "/sdl",
              "sdl/canvas", "pixels_off");
  for (int32_t scale : scales) {
    const std::string s = "scale" + std::to_string(scale);
    const double sdl = collector.Time(s + "/sdl-blitscaled");
    for (const char* way : {"canvas", "canvas-xbgr", "sdl-blitscaled"}) {
      const double t = collector.Time(s + "/" + way);
      std::printf("%-8d %-15s %10.1f %10.2f %10.2f %11s\n", scale, way, t, sdl > 0 ? t / sdl : 0.0,
                  t > 0 ? sdl / t : 0.0,
                  std::strcmp(way, "canvas") == 0
                      ? std::to_string(scaleChecks[scale].pixelsOff).c_str()
                      : "-");
    }
  }

  std::printf(
      "\n# play frame, one row per way, then the canvas's game-over fade: name ratio_to_floor"
      " ratio_to_pixman ratio_to_pixman_same_caching pixels_off; then the play frame with cold"
      " caches over the fused composer with cold caches, and the fade over a copy of the frame"
      " it is laid on\n");
  for (const char* name : {"canvas", "pixman", "pixman-cached", "fused", "sdl-software"}) {
    auto it = std::find_if(summary.begin(), summary.end(),
                           [name](const Row& row) { return row.name == name; });
    if (it == summary.end()) {
      std::printf("%s - - - -\n", name);
    } else {
      std::printf("%s %.2f %.2f %.2f %lld\n", name, it->toFloor, it->toPixman, it->toCached,
                  static_cast<long long>(it->off));
    }
  }
  const double pixman = collector.Time("play/pixman"),
               cached = collector.Time("play/pixman-cached");
  std::printf("floor 1.00 %.2f %.2f -\n", pixman > 0 ? floor / pixman : 0.0,
              cached > 0 ? floor / cached : 0.0);
  std::printf("fade %.2f %.2f %.2f %lld\n", fade.toFloor, fade.toPixman, fade.toCached,
              static_cast<long long>(fade.off));
  const double canvasCold = collector.Time("play-cold/canvas"),
               fusedCold = collector.Time("play-cold/fused");
  std::printf("canvas-cold %.2f\n", fusedCold > 0 ? canvasCold / fusedCold : 0.0);
  std::printf("fade-copy %.2f\n", copyWarm > 0 ? collector.Time("fade/canvas") / copyWarm : 0.0);
  return 0;
}
