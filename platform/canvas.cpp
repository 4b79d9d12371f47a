// SPDX-License-Identifier: MIT
// The fast canvas's drawing calls. They must give exactly the pixels of
// canvas_reference.cpp: they precompute what the reference computes per
// pixel (which image column and row each frame pixel shows), keep with each
// image which runs of its rows need no mixing (and resampled copies for
// scaled drawings that recur), and leave the mixing of many pixels at once
// to the kernels (canvas_kernels.h).
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/canvas_kernels.h"

namespace canvas {

namespace {

// The covered pixels of a drawing that lie inside the frame: offsets i0..i1
// from the left of the covered area and j0..j1 from its top. Computed in 64
// bits, so coordinates near the ends of int32_t cannot overflow.
struct Clip {
  int64_t i0, i1, j0, j1;
  bool empty() const { return i0 >= i1 || j0 >= j1; }
};

// The clip cut to the frame.
Rect Bounded(const Rect& clip) {
  return Rect{std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, kFrameWidth),
              std::min(clip.y1, kFrameHeight)};
}

// The covered offsets of an n x m drawing at (x, y) that lie inside the clip.
Clip ClipTo(const Rect& clip, int32_t x, int32_t y, int64_t n, int64_t m) {
  const Rect r = Bounded(clip);
  return Clip{std::max<int64_t>(0, int64_t{r.x0} - x), std::min<int64_t>(n, int64_t{r.x1} - x),
              std::max<int64_t>(0, int64_t{r.y0} - y), std::min<int64_t>(m, int64_t{r.y1} - y)};
}

}  // namespace

void Clear(Frame& frame, uint32_t argb, const Rect& clip) {
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  if (r.x0 == 0 && r.x1 == kFrameWidth) {  // whole rows lie end to end
    Active().fill(frame.pixels + r.y0 * kFrameWidth, argb, (r.y1 - r.y0) * kFrameWidth);
    return;
  }
  for (int32_t y = r.y0; y < r.y1; ++y) {
    Active().fill(frame.pixels + y * kFrameWidth + r.x0, argb, r.x1 - r.x0);
  }
}

void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb,
          const Rect& clip) {
  const uint32_t a = argb >> 24;
  if (w <= 0 || h <= 0 || a == 0) return;
  const Clip c = ClipTo(clip, x, y, w, h);
  if (c.empty()) return;
  const Kernels& k = Active();
  int64_t rows = c.j1 - c.j0;
  int32_t width = static_cast<int32_t>(c.i1 - c.i0);
  // Full-width rows lie end to end: one span for all of them.
  if (width == kFrameWidth) {
    width *= static_cast<int32_t>(rows);
    rows = 1;
  }
  uint32_t* row = frame.pixels + (y + c.j0) * kFrameWidth + (x + c.i0);
  for (int64_t j = 0; j < rows; ++j, row += kFrameWidth) {
    if (a == 255) {
      k.fill(row, argb, width);
    } else {
      k.mixColorFrom(row, row, argb, width);
    }
  }
}

void FillOver(Frame& dst, const Frame& kept, uint32_t argb, const Rect& clip) {
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  const uint32_t a = argb >> 24;
  if (a == 0 && &dst == &kept) return;
  const Kernels& k = Active();
  int32_t rows = r.y1 - r.y0, width = r.x1 - r.x0;
  if (width == kFrameWidth) {  // whole rows lie end to end
    width *= rows;
    rows = 1;
  }
  const int32_t start = r.y0 * kFrameWidth + r.x0;
  uint32_t* out = dst.pixels + start;
  const uint32_t* in = kept.pixels + start;
  for (int32_t j = 0; j < rows; ++j, out += kFrameWidth, in += kFrameWidth) {
    if (a == 0) {
      std::memcpy(out, in, static_cast<size_t>(width) * 4);
    } else if (a == 255) {
      k.fill(out, argb, width);
    } else {
      k.mixColorFrom(out, in, argb, width);
    }
  }
}

// Magnified rows of more bytes than this are streamed to memory (the
// kernels' streamRow); fewer are written through the cache, where a small change
// is still found by whoever reads it next.
constexpr size_t kStreamBytes = size_t{1} << 20;

bool ScaleRows(const Frame& frame, int32_t top, int32_t bottom, int32_t scale, void* dst,
               int64_t pitch, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y,
               PixelOrder order) {
  if (scale < 1 || scale > kMaxScale || top < 0 || bottom > kFrameHeight || top > bottom) {
    return false;
  }
  if (dst == nullptr || dstWidth < 0 || dstHeight < 0 || pitch < int64_t{dstWidth} * 4)
    return false;
  const int64_t width = int64_t{kFrameWidth} * scale;
  if (x < 0 || y < 0 || x + width > dstWidth || y + int64_t{bottom} * scale > dstHeight) {
    return false;
  }
  const Kernels& k = Active();
  const bool swap = order == PixelOrder::kXbgr8888;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  uint8_t* const base = static_cast<uint8_t*>(dst) + int64_t{x} * 4;
  if (rowBytes * static_cast<size_t>(scale) * static_cast<size_t>(bottom - top) < kStreamBytes) {
    for (int32_t r = top; r < bottom; ++r) {
      uint8_t* first = base + (y + int64_t{r} * scale) * pitch;
      k.scaleRow(frame.pixels + r * kFrameWidth, first, kFrameWidth, scale, swap);
      for (int32_t j = 1; j < scale; ++j) std::memcpy(first + j * pitch, first, rowBytes);
    }
    return true;
  }
  // Much more than the caches hold: each row is made once in a buffer that
  // stays in the cache, and streamed from there to its `scale` rows.
  alignas(64) uint8_t row[kFrameWidth * kMaxScale * 4];
  for (int32_t r = top; r < bottom; ++r) {
    k.scaleRow(frame.pixels + r * kFrameWidth, row, kFrameWidth, scale, swap);
    for (int32_t j = 0; j < scale; ++j) {
      k.streamRow(base + (y + int64_t{r} * scale + j) * pitch, row, rowBytes);
    }
  }
  EndStreaming();  // the streamed stores are seen before whatever the caller does next
  return true;
}

namespace {

// ---- What is derived from an image and kept with it.

enum class RunKind : uint8_t { kTransparent, kOpaque, kMixed };

// Columns [start, end) of one image row, all transparent, all opaque, or
// neither. Runs of the first two kinds shorter than kMinRun are counted as
// mixed: the kernels skip and copy such short stretches well enough, and
// fewer runs keep the list small.
struct RowRun {
  int32_t start, end;
  RunKind kind;
};
constexpr int32_t kMinRun = 16;

// A scaled drawing's source region, with its origin wrapped into the image.
struct ScaledKey {
  int32_t sx, sy, w, h;
  double scale;
  bool operator==(const ScaledKey&) const = default;
};

// The whole covered area of a scaled drawing, resampled: drawing it at
// scale 1 from its origin gives exactly the pixels the scaled drawing
// gives, with half the reading or less when the drawing shrinks the image.
struct ScaledCopy {
  ScaledKey key;
  Image image;
  uint64_t lastUse;
};

// A copy is made the second time a drawing recurs (the game draws the same
// few every frame), and at most this many, of at most one frame's worth of
// pixels each, are kept per image.
constexpr size_t kMaxScaledCopies = 8;
constexpr int64_t kMaxScaledPixels = 3 * int64_t{kFrameWidth} * kFrameHeight;
constexpr size_t kRecentMisses = 4;

}  // namespace

struct ImageDerived {
  // The image the runs were derived from; a change of any means new runs.
  const uint32_t* data;
  size_t size;
  int32_t width, height;

  std::vector<RowRun> runs;
  std::vector<uint32_t> rowFirst;  // row r's runs: [rowFirst[r], rowFirst[r + 1])

  // The first of row r's runs; the runs of r + 1 follow them.
  const RowRun* RowRuns(int32_t r) const { return runs.data() + rowFirst[static_cast<size_t>(r)]; }

  std::vector<ScaledCopy> scaled;
  int64_t scaledPixels = 0;
  ScaledKey recent[kRecentMisses] = {};
  size_t recentNext = 0;
  uint64_t clock = 0;
};

ImageCache::ImageCache() = default;
ImageCache::~ImageCache() = default;
ImageCache::ImageCache(const ImageCache&) {}
ImageCache& ImageCache::operator=(const ImageCache& other) {
  if (this != &other) data_.reset();
  return *this;
}
ImageCache::ImageCache(ImageCache&&) noexcept = default;
ImageCache& ImageCache::operator=(ImageCache&&) noexcept = default;
void ImageCache::Forget() { data_.reset(); }

namespace {

// The pixels the image's size calls for.
size_t PixelCount(const Image& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

// Row y of the image (0 <= y < height).
const uint32_t* RowOf(const Image& image, int32_t y) {
  return image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
}

RunKind KindOf(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  return a == 0 ? RunKind::kTransparent : a == 255 ? RunKind::kOpaque : RunKind::kMixed;
}

// The image's derived data, started afresh when the image has changed.
ImageDerived& Derived(const Image& image) {
  std::unique_ptr<ImageDerived>& slot = image.cache.data();
  if (!slot || slot->data != image.pixels.data() || slot->size != image.pixels.size() ||
      slot->width != image.width || slot->height != image.height) {
    slot = std::make_unique<ImageDerived>();
    slot->data = image.pixels.data();
    slot->size = image.pixels.size();
    slot->width = image.width;
    slot->height = image.height;
  }
  return *slot;
}

// The image's row runs, found on first need: a sheet that is only ever
// drawn scaled never needs its own.
const ImageDerived& WithRuns(const Image& image) {
  ImageDerived& d = Derived(image);
  if (!d.rowFirst.empty()) return d;
  d.rowFirst.reserve(static_cast<size_t>(image.height) + 1);
  for (int32_t y = 0; y < image.height; ++y) {
    d.rowFirst.push_back(static_cast<uint32_t>(d.runs.size()));
    const uint32_t* row = RowOf(image, y);
    const size_t rowStart = d.runs.size();
    for (int32_t x = 0; x < image.width;) {
      RunKind kind = KindOf(row[x]);
      int32_t end = x + 1;
      while (end < image.width && KindOf(row[end]) == kind) ++end;
      if (kind != RunKind::kMixed && end - x < kMinRun) kind = RunKind::kMixed;
      if (d.runs.size() > rowStart && kind == RunKind::kMixed &&
          d.runs.back().kind == RunKind::kMixed) {
        d.runs.back().end = end;
      } else {
        d.runs.push_back(RowRun{x, end, kind});
      }
      x = end;
    }
  }
  d.rowFirst.push_back(static_cast<uint32_t>(d.runs.size()));
  d.runs.shrink_to_fit();
  return d;
}

// The resampled copy for a scaled drawing of n x m covered pixels, or null
// when there is none (yet) and the drawing must sample the image itself.
const Image* ScaledCopyFor(const Image& image, int32_t sx, int32_t sy, int32_t w, int32_t h,
                           double scale, int32_t n, int32_t m) {
  const int64_t pixels = int64_t{n} * m;
  if (pixels > int64_t{kFrameWidth} * kFrameHeight) return nullptr;
  ImageDerived& d = Derived(image);
  const ScaledKey key{Wrap(sx, image.width), Wrap(sy, image.height), w, h, scale};
  for (ScaledCopy& copy : d.scaled) {
    if (copy.key == key) {
      copy.lastUse = ++d.clock;
      return &copy.image;
    }
  }
  if (std::find(std::begin(d.recent), std::end(d.recent), key) == std::end(d.recent)) {
    d.recent[d.recentNext++ % kRecentMisses] = key;
    return nullptr;
  }
  while (!d.scaled.empty() &&
         (d.scaled.size() >= kMaxScaledCopies || d.scaledPixels + pixels > kMaxScaledPixels)) {
    auto oldest = std::min_element(
        d.scaled.begin(), d.scaled.end(),
        [](const ScaledCopy& a, const ScaledCopy& b) { return a.lastUse < b.lastUse; });
    d.scaledPixels -= int64_t{oldest->image.width} * oldest->image.height;
    d.scaled.erase(oldest);
  }
  Image copy;
  copy.width = n;
  copy.height = m;
  copy.pixels.resize(static_cast<size_t>(pixels));
  std::vector<int32_t> columnList(static_cast<size_t>(n));
  int32_t* const columns = columnList.data();
  for (int32_t i = 0; i < n; ++i) columns[i] = Wrap(SampledIndex(key.sx, i, scale), image.width);
  uint32_t* out = copy.pixels.data();
  for (int32_t j = 0; j < m; ++j, out += n) {
    const int32_t row = Wrap(SampledIndex(key.sy, j, scale), image.height);
    const uint32_t* src = RowOf(image, row);
    for (int32_t i = 0; i < n; ++i) out[i] = src[columns[i]];
  }
  d.scaledPixels += pixels;
  d.scaled.push_back(ScaledCopy{key, std::move(copy), ++d.clock});
  return &d.scaled.back().image;
}

// Mixes `length` pixels of image row `row` from column `column` on (all
// inside the row) onto dst, run by run: transparent runs are not touched,
// opaque ones copied.
void MixRowByRuns(const ImageDerived& d, const uint32_t* row, int32_t r, int32_t column,
                  int32_t length, uint32_t* dst, const Kernels& kernels) {
  const RowRun* first = d.RowRuns(r);
  const RowRun* last = d.RowRuns(r + 1);
  const int32_t end = column + length;
  const RowRun* run =
      std::partition_point(first, last, [column](const RowRun& x) { return x.end <= column; });
  for (; run != last && run->start < end; ++run) {
    const int32_t a = std::max(run->start, column), b = std::min(run->end, end);
    uint32_t* out = dst + (a - column);
    switch (run->kind) {
      case RunKind::kTransparent: break;
      case RunKind::kOpaque: std::memcpy(out, row + a, static_cast<size_t>(b - a) * 4); break;
      case RunKind::kMixed: kernels.mix(out, row + a, b - a); break;
    }
  }
}

}  // namespace

void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale, const Rect& clip) {
  if (image.empty() || w <= 0 || h <= 0) return;
  if (image.pixels.size() < PixelCount(image)) return;
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const int32_t n = CoveredLength(w, scale), m = CoveredLength(h, scale);
  const Clip c = ClipTo(clip, dx, dy, n, m);
  if (c.empty()) return;
  if (scale != 1.0) {
    if (const Image* copy = ScaledCopyFor(image, sx, sy, w, h, scale, n, m)) {
      Blit(frame, *copy, dx, dy, 0, 0, n, m, 1.0, clip);
      return;
    }
  }
  const int32_t width = static_cast<int32_t>(c.i1 - c.i0);
  const int32_t iw = image.width, ih = image.height;

  // Stretches of consecutive image columns are mixed straight from the
  // image row. When they are short (a shrunk or magnified image, or a
  // narrow one repeating), the row's pixels are gathered first, by the
  // image column each visible frame column shows.
  struct Stretch {
    int32_t offset, column, length;
  };
  Stretch stretches[kFrameWidth];
  int32_t count = 0;
  int32_t columns[kFrameWidth];
  if (scale == 1.0) {
    // Up to the image's right edge, then again from its left.
    int32_t col = Wrap(static_cast<int64_t>(sx) + c.i0, iw);
    for (int32_t k = 0; k < width; col = 0) {
      const int32_t length = std::min(width - k, iw - col);
      stretches[count++] = Stretch{k, col, length};
      k += length;
    }
  } else {
    for (int32_t k = 0; k < width; ++k) {
      columns[k] = Wrap(SampledIndex(sx, static_cast<int32_t>(c.i0 + k), scale), iw);
      if (count > 0 && columns[k] == columns[k - 1] + 1) {
        ++stretches[count - 1].length;
      } else {
        stretches[count++] = Stretch{k, columns[k], 1};
      }
    }
  }
  const bool gather = count * 8 > width;
  if (gather && scale == 1.0) {
    for (int32_t k = 0; k < count; ++k) {
      for (int32_t i = 0; i < stretches[k].length; ++i) {
        columns[stretches[k].offset + i] = stretches[k].column + i;
      }
    }
  }
  // At scale 1 the rows' runs tell which stretches need no reading at all.
  const ImageDerived* derived = !gather && scale == 1.0 ? &WithRuns(image) : nullptr;

  const Kernels& kernels = Active();
  uint32_t gathered[kFrameWidth];
  int32_t gatheredRow = -1;
  uint32_t* dst = frame.pixels + (dy + c.j0) * kFrameWidth + (dx + c.i0);
  int32_t row = Wrap(static_cast<int64_t>(sy) + c.j0, ih);
  for (int64_t j = c.j0; j < c.j1; ++j, dst += kFrameWidth) {
    if (scale != 1.0) row = Wrap(SampledIndex(sy, static_cast<int32_t>(j), scale), ih);
    const uint32_t* src = RowOf(image, row);
    if (gather) {
      if (row != gatheredRow) {
        for (int32_t k = 0; k < width; ++k) gathered[k] = src[columns[k]];
        gatheredRow = row;
      }
      kernels.mix(dst, gathered, width);
    } else if (derived != nullptr) {
      for (int32_t k = 0; k < count; ++k) {
        const Stretch& st = stretches[k];
        MixRowByRuns(*derived, src, row, st.column, st.length, dst + st.offset, kernels);
      }
    } else {
      for (int32_t k = 0; k < count; ++k) {
        const Stretch& st = stretches[k];
        kernels.mix(dst + st.offset, src + st.column, st.length);
      }
    }
    if (scale == 1.0 && ++row == ih) row = 0;
  }
}

void ClearAndBlit(Frame& frame, uint32_t argb, const Image& image, const Rect& clip) {
  if (image.width < kFrameWidth || image.height < kFrameHeight ||
      image.pixels.size() < PixelCount(image)) {
    Clear(frame, argb, clip);
    Blit(frame, image, 0, 0, 0, 0, kFrameWidth, kFrameHeight, 1.0, clip);
    return;
  }
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  const ImageDerived& d = WithRuns(image);
  const Kernels& kernels = Active();
  for (int32_t y = r.y0; y < r.y1; ++y) {
    const uint32_t* src = RowOf(image, y);
    uint32_t* dst = frame.pixels + y * kFrameWidth;
    const RowRun* last = d.RowRuns(y + 1);
    const RowRun* run =
        std::partition_point(d.RowRuns(y), last, [&r](const RowRun& x) { return x.end <= r.x0; });
    for (; run != last && run->start < r.x1; ++run) {
      const int32_t a = std::max(run->start, r.x0), b = std::min(run->end, r.x1);
      switch (run->kind) {
        case RunKind::kTransparent: kernels.fill(dst + a, argb, b - a); break;
        case RunKind::kOpaque: std::memcpy(dst + a, src + a, static_cast<size_t>(b - a) * 4); break;
        case RunKind::kMixed:
          kernels.fill(dst + a, argb, b - a);
          kernels.mix(dst + a, src + a, b - a);
          break;
      }
    }
  }
}

void MixCoverage(Frame& frame, const uint8_t* coverage, int32_t w, int32_t rows, int64_t x,
                 int64_t y, uint32_t argb, const Rect& clip) {
  const int64_t left = std::max(clip.x0, 0), right = std::min(clip.x1, kFrameWidth);
  const int64_t upper = std::max(clip.y0, 0), lower = std::min(clip.y1, kFrameHeight);
  const int64_t c0 = std::max<int64_t>(0, left - x);
  const int64_t c1 = std::min<int64_t>(w, right - x);
  const int64_t r0 = std::max<int64_t>(0, upper - y);
  const int64_t r1 = std::min<int64_t>(rows, lower - y);
  if (coverage == nullptr || c0 >= c1 || r0 >= r1) return;
  const uint32_t alpha = argb >> 24;
  const uint32_t colour = argb & 0x00FFFFFF;
  for (int64_t r = r0; r < r1; ++r) {
    const uint8_t* cover = coverage + r * w;
    uint32_t* out = frame.pixels + (y + r) * kFrameWidth + x;
    for (int64_t c = c0; c < c1; ++c) {
      if (cover[c] == 0) continue;
      // 255 is odd, so the quotient is never an exact half: + 127 rounds it
      // to nearest.
      const uint32_t a = (alpha * cover[c] + 127) / 255;
      out[c] = MixPixel((a << 24) | colour, out[c]);
    }
  }
}

}  // namespace canvas
