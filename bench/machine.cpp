// SPDX-License-Identifier: MIT
// The machine's description and the cold runs' eviction (machine.h).
#include "bench/machine.h"

#include <immintrin.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The first value of a /proc/cpuinfo field, or "?".
std::string CpuInfo(const std::string& field) {
  // If the file can't be opened, the first getline fails and the result is "?" as well.
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // The field is matched as a prefix, so a name that also begins a longer one needs its tab:
    // "model\t" cannot match "model name".
    if (line.compare(0, field.size(), field) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "?" : line.substr(start);
  }
  return "?";
}

// Cycles a second: four dependent adds take four cycles on any processor
// that adds in one.
double MeasuredHz() {
  constexpr int64_t kRounds = 100000000;
  uint64_t x = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < kRounds; ++i) {
    // Each add needs the sum before it, so the four can't overlap; volatile keeps the compiler
    // from folding the loop away.
    asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
  }
  // 400 million adds in 0.1 s would give 4 GHz.
  return 4.0 * kRounds / Seconds(start);
}

// 16-bit multiplies started per cycle, eight independent chains long
// enough to hide each multiply's latency.
__attribute__((target("avx2"))) double Multiplies256(double hz) {
  constexpr int64_t kRounds = 20000000;
  __m256i a0 = _mm256_set1_epi16(3), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  const __m256i b = _mm256_set1_epi16(5);
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < kRounds; ++i) {
    // Each register is multiplied into itself, which makes its chain; the products just wrap at 16
    // bits, since only the time matters.
    asm volatile(
        "vpmullw %8, %0, %0\n\tvpmullw %8, %1, %1\n\tvpmullw %8, %2, %2\n\t"
        "vpmullw %8, %3, %3\n\tvpmullw %8, %4, %4\n\tvpmullw %8, %5, %5\n\t"
        "vpmullw %8, %6, %6\n\tvpmullw %8, %7, %7"
        : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7)
        : "x"(b));
  }
  // 160 million multiplies in 0.02 s at 4 GHz take 80 million cycles, which gives 2.00 per cycle.
  return 8.0 * kRounds / (Seconds(start) * hz);
}

// The same measure with the two-operand SSE2 form, which every x86-64 processor has, so no target
// attribute or check is needed.
double Multiplies128(double hz) {
  constexpr int64_t kRounds = 20000000;
  __m128i a0 = _mm_set1_epi16(3), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  const __m128i b = _mm_set1_epi16(5);
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < kRounds; ++i) {
    asm volatile(
        "pmullw %8, %0\n\tpmullw %8, %1\n\tpmullw %8, %2\n\tpmullw %8, %3\n\t"
        "pmullw %8, %4\n\tpmullw %8, %5\n\tpmullw %8, %6\n\tpmullw %8, %7"
        : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7)
        : "x"(b));
  }
  return 8.0 * kRounds / (Seconds(start) * hz);
}

}  // namespace

std::string DescribeMachine() {
  // Measured first, since both multiply rates are divided by it; a clock that changes speed
  // afterwards skews them.
  const double hz = MeasuredHz();
  // Without AVX2 the 256-bit instructions would fault, so the rate is given as 0.00.
  const double wide = __builtin_cpu_supports("avx2") ? Multiplies256(hz) : 0.0;
  const double narrow = Multiplies128(hz);
  char text[512];
  std::snprintf(text, sizeof text,
                "machine: %s (family %s, model %s, stepping %s), %s MHz reported, %.2f GHz "
                "measured; 16-bit vector multiplies per cycle, measured: %.2f of 256 bits, %.2f "
                "of 128 bits",
                CpuInfo("model name").c_str(), CpuInfo("cpu family").c_str(),
                CpuInfo("model\t").c_str(), CpuInfo("stepping").c_str(), CpuInfo("cpu MHz").c_str(),
                hz / 1e9, wide, narrow);
  return text;
}

ColdCaches::ColdCaches() : words_(new uint64_t[kBytes / sizeof(uint64_t)]) {
  // Writing every word gives each page memory of its own; untouched pages could all be backed by
  // one shared zero page, and reading them would evict little.
  for (size_t i = 0; i < kBytes / sizeof(uint64_t); ++i) words_[i] = i;
}

void ColdCaches::Evict() {
  uint64_t sum = 0;
  // One word from each 64-byte line is enough to load it: a step of 8 words, 524,288 reads in all.
  for (size_t i = 0; i < kBytes / sizeof(uint64_t); i += 64 / sizeof(uint64_t)) sum += words_[i];
  sum_ += sum;
  // Makes the sum count as used, so the reads can't be dropped, and keeps memory accesses from
  // being moved across this point into the timed call.
  asm volatile("" : : "r"(sum_) : "memory");
}

}  // namespace bench
