// SPDX-License-Identifier: MIT
// What the score costs per frame: the number in the 80-pixel font and the
// counter word in the 50-pixel font, drawn from the glyph caches as the play
// screen does in every frame, against a fill of the whole frame as a yardstick.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/canvas.h"
#include "platform/text.h"

namespace {

constexpr const char* kFaceSjis = "\x82\xa0\x82\xb8\x82\xab\x83\x74\x83\x48\x83\x93\x83\x67";

void ScoreAndCounterWord(benchmark::State& state) {
  platform::text::MakeFont(11, kFaceSjis, 80, 0xFF000040, 50, 0);
  platform::text::MakeFont(12, kFaceSjis, 50, 0xFF000040, 50, 0);
  auto frame = std::make_unique<canvas::Frame>();
  canvas::Clear(*frame, 0xFFFFFFFF);
  for (auto _ : state) {
    platform::text::Draw(*frame, 11, 16, 16, "123");
    platform::text::Draw(*frame, 12, 90, 16, "\x8a\xd1");
    benchmark::DoNotOptimize(frame->pixels[16 * kFrameWidth + 16]);
  }
}
BENCHMARK(ScoreAndCounterWord);

void FillWholeFrame(benchmark::State& state) {
  auto frame = std::make_unique<canvas::Frame>();
  for (auto _ : state) {
    canvas::Fill(*frame, 0, 0, kFrameWidth, kFrameHeight, 0x80FFFFFF);
    benchmark::DoNotOptimize(frame->pixels[0]);
  }
}
BENCHMARK(FillWholeFrame);

}  // namespace

BENCHMARK_MAIN();
