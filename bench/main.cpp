// unibite-bench: composes the heaviest play frame, a menu frame and an
// opening frame with our canvas, pixman, SDL2's software renderer and as the
// memory bound, interleaved over many repetitions, and reports each median
// as a ratio to the bound and to pixman, with the pixels each gets wrong
// against the canvas's slow reference. It ends with one row per way of
// composing the play frame: name, ratio to bound, ratio to pixman, pixels off.
//
// Our own flags (the rest are Google Benchmark's):
//   --art=DIR         the built images (default: r/ beside this program)
//   --canvas_isa=X    scalar, sse2 or avx2 kernels for the canvas
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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
    const canvas::Isa isa = isaName == "scalar" ? canvas::Isa::kScalar
                            : isaName == "sse2" ? canvas::Isa::kSse2
                                                : canvas::Isa::kAvx2;
    if ((isaName != "scalar" && isaName != "sse2" && isaName != "avx2") || !canvas::UseIsa(isa)) {
      std::fprintf(stderr, "unibite-bench: cannot use --canvas_isa=%s\n", isaName.c_str());
      return 2;
    }
  }
  const char* isaShown = canvas::ActiveIsa() == canvas::Isa::kAvx2   ? "avx2"
                         : canvas::ActiveIsa() == canvas::Isa::kSse2 ? "sse2"
                                                                     : "scalar";

  const bench::Art art = bench::LoadArt(artDir);
  const std::vector<bench::Recipe> recipes = bench::Recipes();
  std::vector<std::unique_ptr<bench::Peer>> peers;
  peers.push_back(bench::MakeCanvasPeer(art));
  peers.push_back(bench::MakePixmanPeer(art));
  std::string why;
  if (auto sdl = bench::MakeSdlSoftwarePeer(art, why)) {
    peers.push_back(std::move(sdl));
  } else {
    std::fprintf(stderr, "unibite-bench: no SDL software renderer: %s\n", why.c_str());
  }
  peers.push_back(bench::MakeBoundPeer(art));

  // Accuracy first, each frame composed once by each way.
  const auto reference = bench::MakeReferencePeer(art);
  std::map<std::string, Accuracy> accuracy;
  for (const bench::Recipe& recipe : recipes) {
    reference->Compose(recipe);
    for (const auto& peer : peers) {
      peer->Compose(recipe);
      const bool exact = std::strcmp(peer->Name(), "canvas") == 0;
      accuracy[recipe.name + "/" + peer->Name()] =
          Compare(peer->Pixels(), reference->Pixels(), exact);
    }
  }

  for (const bench::Recipe& recipe : recipes) {
    for (const auto& peer : peers) {
      bench::Peer* p = peer.get();
      const bench::Recipe* r = &recipe;
      benchmark::RegisterBenchmark((recipe.name + "/" + peer->Name()).c_str(),
                                   [p, r](benchmark::State& state) {
                                     for (auto _ : state) {
                                       p->Compose(*r);
                                       benchmark::DoNotOptimize(p->Pixels()[0]);
                                       benchmark::ClobberMemory();
                                     }
                                   })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf(
      "\n%s\ncanvas kernels: %s; pixels off: the canvas on all four channels, "
      "the others on red, green and blue\n\n",
      art.summary.c_str(), isaShown);
  std::printf("%-8s %-13s %10s %9s %10s %11s %10s\n", "frame", "way", "median_us", "/bound",
              "/pixman", "pixels_off", "worst_step");
  struct Row {
    std::string name;
    double toBound, toPixman;
    int64_t off;
  };
  std::vector<Row> summary;
  for (const bench::Recipe& recipe : recipes) {
    const double bound = collector.Time(recipe.name + "/bound");
    const double pixman = collector.Time(recipe.name + "/pixman");
    for (const auto& peer : peers) {
      const std::string key = recipe.name + "/" + peer->Name();
      const double t = collector.Time(key);
      const double toBound = bound > 0 ? t / bound : 0.0;
      const double toPixman = pixman > 0 ? t / pixman : 0.0;
      const Accuracy& a = accuracy[key];
      std::printf("%-8s %-13s %10.1f %9.2f %10.2f %11lld %10d\n", recipe.name.c_str(), peer->Name(),
                  t, toBound, toPixman, static_cast<long long>(a.pixelsOff), a.worst);
      if (recipe.name == "play") summary.push_back({peer->Name(), toBound, toPixman, a.pixelsOff});
    }
  }
  std::printf(
      "\n# play frame: name ratio_to_bound ratio_to_pixman pixels_off"
      " (the bound only moves bytes, so its pixels are not the rule's)\n");
  for (const char* name : {"canvas", "pixman", "sdl-software", "bound"}) {
    auto it = std::find_if(summary.begin(), summary.end(),
                           [name](const Row& row) { return row.name == name; });
    if (it == summary.end()) {
      std::printf("%s - - -\n", name);
    } else {
      std::printf("%s %.2f %.2f %lld\n", name, it->toBound, it->toPixman,
                  static_cast<long long>(it->off));
    }
  }
  return 0;
}
