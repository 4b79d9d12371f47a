// SPDX-License-Identifier: MIT
// The sound effects' size once converted: told from each WAV header before
// anything is decoded, so that a small file at a low rate, which SDL_mixer
// would blow up hundreds of times over, is refused with its line, alone or
// when the effects together would pass their bound.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/sdl/sound_player.h"

namespace {

namespace fs = std::filesystem;

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A WAV file of `dataBytes` of silence: encoding `tag`, `channels` of
// `bits` each at `rate`, its data chunk claiming `claimed` bytes (default:
// what it holds).
std::vector<uint8_t> Wav(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits,
                         uint32_t dataBytes, int64_t claimed = -1) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  Put(w, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
  const uint32_t block = channels * bits / 8;
  Put(w, 16, 4);
  Put(w, tag, 2);
  Put(w, channels, 2);
  Put(w, rate, 4);
  Put(w, rate * block, 4);
  Put(w, block, 2);
  Put(w, bits, 2);
  for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
  Put(w, claimed < 0 ? dataBytes : static_cast<uint32_t>(claimed), 4);
  w.resize(w.size() + dataBytes, bits == 8 ? 0x80 : 0);
  return w;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t size) {
  file.resize(size);
  return file;
}

TEST(SoundSize, ToldFromTheHeader) {
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool ok;
    uint64_t converted;  // at 44100 Hz, 4 bytes a sample frame
  } cases[] = {
      {"one second as the device plays it", Wav(1, 2, 44100, 16, 176400), true, 176400},
      {"8-bit mono at 2 kHz grows 88 times", Wav(1, 1, 2000, 8, 2000), true, 176400},
      {"a data chunk claiming more than the file holds", Wav(1, 1, 2000, 8, 2000, 1 << 30), true,
       176400},
      {"floating point", Wav(3, 1, 22050, 32, 88200), true, 176400},
      {"not a WAV file", std::vector<uint8_t>(64, 'x'), false, 0},
      {"ADPCM", Wav(2, 1, 22050, 4, 1000), false, 0},
      {"cut inside its format", Cut(Wav(1, 1, 8000, 8, 10), 20), false, 0},
      {"no data chunk", Cut(Wav(1, 1, 8000, 8, 0), 36), false, 0},
      {"a rate of 0", Wav(1, 1, 0, 8, 100), false, 0},
  };
  for (const auto& c : cases) {
    uint64_t converted = 1;
    std::string why;
    EXPECT_EQ(host::ConvertedSoundBytes(c.file.data(), c.file.size(), 44100, 4, converted, why),
              c.ok)
        << c.what << ": " << why;
    EXPECT_EQ(converted, c.converted) << c.what;
    EXPECT_EQ(why.empty(), c.ok) << c.what << ": " << why;
  }
}

// The player itself, on SDL's dummy audio driver, in a folder whose r/
// holds the effects: the ones that would pass a bound are said and left out.
TEST(SoundSize, EffectsPastTheBoundsAreRefusedWithTheirLine) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("sounds_" + std::to_string(getpid()));
  fs::create_directories(dir / "r");
  // 8-bit mono at 2 kHz: 3.5 MiB once converted (five of them would pass the
  // bound of all together); the third is larger than one effect may be.
  const uint32_t small = (7u << 19) / 4 * 2000 / 44100;
  for (int32_t effect = 0; effect < kSoundEffectCount; ++effect) {
    const auto bytes = Wav(1, 1, 2000, 8, effect == 2 ? small * 2 : small);
    std::ofstream(dir / kSoundFiles[effect], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path was = fs::current_path();
  fs::current_path(dir);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string errPath = (dir / "stderr").string();
  const int saved = dup(2);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(err, 2);
  close(err);
  {
    host::SoundPlayer player;
    player.Open(false);
  }
  dup2(saved, 2);
  close(saved);
  fs::current_path(was);
  std::ifstream in(errPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove_all(dir);

  // Effects 0, 1, 3 and 4 fit (14 MiB); 2 alone, 5 and 6 with the others do not.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], std::string("unibite: cannot load sound \"") + kSoundFiles[2] +
                          "\": it would take 7.0 MiB once converted, more than the 4 MiB an "
                          "effect may take");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(lines[i], std::string("unibite: cannot load sound \"") + kSoundFiles[4 + i] +
                            "\": it would take 3.5 MiB once converted, and the effects together "
                            "more than the 16 MiB they may take");
  }
}

}  // namespace
