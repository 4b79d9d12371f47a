// SPDX-License-Identifier: MIT
// What the benchmark says of the machine it runs on, so that a figure
// against the floor can be checked where it was taken, and the caches it
// empties for its cold runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bench {

// One line: the processor's name, family and model as the system reports
// them, the clock measured here (a chain of dependent adds) beside the one
// reported, and how many 16-bit vector multiplies of 256 and 128 bits it
// starts per cycle, measured the same way.
std::string DescribeMachine();

// 32 MiB of other memory, read between the calls of a cold run: more than
// the last-level cache holds, so a frame and its pictures come from memory
// again, as after the game's sleep between frames on a busy machine. Read,
// not written, so that the call timed after it has no dirty lines of
// another's to write back.
class ColdCaches {
 public:
  static constexpr size_t kBytes = size_t{32} << 20;
  // Calls per repetition: each costs a read of kBytes besides its own time.
  static constexpr int64_t kIterations = 10;
  ColdCaches();
  void Evict();

 private:
  std::unique_ptr<uint64_t[]> words_;
  uint64_t sum_ = 0;
};

}  // namespace bench
