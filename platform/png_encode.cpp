// SPDX-License-Identifier: MIT
// PNG encoding with zlib, byte for byte as libpng encodes (png_encode.h).
#include "platform/png_encode.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace platform {

namespace {

constexpr uint32_t kBytesPerPixel = 4;
// libpng hands zlib an output buffer of this size and writes each full one
// as an IDAT chunk of its own.
constexpr size_t kIdatBytes = 8192;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(size + 4));
  Put32(out, static_cast<uint32_t>(crc));
}

// How far a filtered row is from zero, as libpng weighs it: each byte taken
// as a signed difference, its magnitude summed.
uint64_t Weight(const uint8_t* row, size_t size) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += row[i] < 128 ? row[i] : 256u - row[i];
  return sum;
}

uint8_t PaethPredictor(int a, int b, int c) {
  const int p = b - c;
  const int q = a - c;
  const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters `raw` (the row's RGBA bytes) against the row above (`above`,
// zeros for the first row) with `filter` into `out`.
void FilterRow(Filter filter, const uint8_t* raw, const uint8_t* above, size_t size, uint8_t* out) {
  const size_t bpp = kBytesPerPixel;
  for (size_t i = 0; i < size; ++i) {
    const int left = i >= bpp ? raw[i - bpp] : 0;
    const int up = above[i];
    const int upLeft = i >= bpp ? above[i - bpp] : 0;
    int predicted = 0;
    switch (filter) {
      case kNone: predicted = 0; break;
      case kSub: predicted = left; break;
      case kUp: predicted = up; break;
      case kAverage: predicted = (left + up) >> 1; break;
      case kPaeth: predicted = PaethPredictor(left, up, upLeft); break;
    }
    out[i] = static_cast<uint8_t>(raw[i] - predicted);
  }
}

// For a small image libpng then rewrites the stream's header (in the first
// IDAT chunk, which starts at `chunk`) to the smallest window that covers
// `bytes`, however large the window it was compressed with, and the chunk's
// check sum with it.
void NarrowWindow(std::vector<uint8_t>& png, size_t chunk, size_t bytes) {
  uint8_t* data = png.data() + chunk + 8;
  unsigned cmf = data[0];
  if ((cmf & 0x0F) != 8 || (cmf & 0xF0) > 0x70) return;
  unsigned info = cmf >> 4;
  unsigned half = 1u << (info + 7);
  if (bytes > half) return;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && bytes <= half);
  cmf = (info << 4) | 8;
  data[0] = static_cast<uint8_t>(cmf);
  unsigned flags = data[1] & 0xE0u;
  flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
  data[1] = static_cast<uint8_t>(flags);
  const uint32_t size = (uint32_t{png[chunk]} << 24) | (uint32_t{png[chunk + 1]} << 16) |
                        (uint32_t{png[chunk + 2]} << 8) | png[chunk + 3];
  const uLong crc = crc32(0, png.data() + chunk + 4, static_cast<uInt>(size + 4));
  for (int i = 0; i < 4; ++i) {
    png[chunk + 8 + size + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  }
}

// The deflate stream and the IDAT chunks it fills.
class IdatWriter {
 public:
  explicit IdatWriter(std::vector<uint8_t>& png) : png_(png) {}
  ~IdatWriter() {
    if (open_) deflateEnd(&stream_);
  }
  IdatWriter(const IdatWriter&) = delete;
  IdatWriter& operator=(const IdatWriter&) = delete;

  // libpng's defaults for a filtered image: zlib's default level, its
  // filtered strategy, memory level 8, and a 32 KiB window, or for a small
  // image (`bytes`, the filtered rows, at most 16 KiB) the smallest window
  // that still sees all of it with zlib's 262 bytes of look-ahead (never
  // below 512 bytes, then).
  bool Open(size_t bytes) {
    int windowBits = 15;
    if (bytes <= 16384) {
      unsigned half = 1u << (windowBits - 1);
      while (bytes + 262 <= half) {
        half >>= 1;
        --windowBits;
      }
    }
    open_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_FILTERED) ==
            Z_OK;
    stream_.next_out = buffer_;
    stream_.avail_out = sizeof buffer_;
    return open_;
  }

  bool Write(const uint8_t* data, size_t size, bool last) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      const int result = deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR || result == Z_MEM_ERROR) return false;
      if (stream_.avail_out == 0) {
        PutChunk(png_, "IDAT", buffer_, sizeof buffer_);
        stream_.next_out = buffer_;
        stream_.avail_out = sizeof buffer_;
        continue;
      }
      if (!last && stream_.avail_in == 0) return true;
      if (last && result == Z_STREAM_END) {
        const size_t used = sizeof buffer_ - stream_.avail_out;
        if (used > 0) PutChunk(png_, "IDAT", buffer_, used);
        return true;
      }
      if (result == Z_BUF_ERROR) return false;
    }
  }

 private:
  std::vector<uint8_t>& png_;
  z_stream stream_{};
  bool open_ = false;
  uint8_t buffer_[kIdatBytes];
};

bool Encode(const uint32_t* argb, int32_t width, int32_t height, std::vector<uint8_t>& png) {
  static const uint8_t kSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  png.assign(kSignature, kSignature + sizeof kSignature);
  uint8_t header[13] = {};
  const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    header[4 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per sample
  header[9] = 6;  // RGBA; compression, filter method and interlace stay 0
  PutChunk(png, "IHDR", header, sizeof header);
  const uint8_t intent = 0;  // perceptual
  PutChunk(png, "sRGB", &intent, 1);

  const size_t rowBytes = size_t{w} * kBytesPerPixel;
  const size_t streamBytes = (rowBytes + 1) * h;
  const size_t firstIdat = png.size();
  auto idat = std::make_unique<IdatWriter>(png);
  if (!idat->Open(streamBytes)) return false;
  std::vector<uint8_t> raw(rowBytes), above(rowBytes, 0), best(rowBytes + 1), trial(rowBytes + 1);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* words = argb + size_t{y} * w;
    for (uint32_t x = 0; x < w; ++x) {
      raw[4 * x] = static_cast<uint8_t>(words[x] >> 16);
      raw[4 * x + 1] = static_cast<uint8_t>(words[x] >> 8);
      raw[4 * x + 2] = static_cast<uint8_t>(words[x]);
      raw[4 * x + 3] = static_cast<uint8_t>(words[x] >> 24);
    }
    // Every filter is tried, the lightest row kept; on a tie the earlier
    // filter stays, in libpng's order: none, sub, up, average, Paeth.
    best[0] = kNone;
    std::memcpy(best.data() + 1, raw.data(), rowBytes);
    uint64_t lightest = Weight(raw.data(), rowBytes);
    for (Filter filter : {kSub, kUp, kAverage, kPaeth}) {
      trial[0] = filter;
      FilterRow(filter, raw.data(), above.data(), rowBytes, trial.data() + 1);
      const uint64_t weight = Weight(trial.data() + 1, rowBytes);
      if (weight < lightest) {
        lightest = weight;
        best.swap(trial);
      }
    }
    if (!idat->Write(best.data(), best.size(), y + 1 == h)) return false;
    above.swap(raw);
  }
  if (streamBytes <= 16384) NarrowWindow(png, firstIdat, streamBytes);
  PutChunk(png, "IEND", nullptr, 0);
  return true;
}

}  // namespace

bool EncodePng(const uint32_t* argb, int32_t width, int32_t height, std::vector<uint8_t>& png,
               std::string& why) {
  if (argb == nullptr || width <= 0 || height <= 0) {
    why = "no picture to write";
    return false;
  }
  try {
    if (Encode(argb, width, height, png)) return true;
    why = "cannot compress the picture";
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  png.clear();
  return false;
}

}  // namespace platform
