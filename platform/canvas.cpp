// SPDX-License-Identifier: MIT
// The fast canvas's drawing calls. They must give exactly the pixels of
// canvas_reference.cpp: they precompute what the reference computes per
// pixel (which image column and row each frame pixel shows), keep with each
// image which runs of its rows need no mixing (and resampled copies for
// scaled drawings that recur), and leave the mixing of many pixels at once
// to the kernels (canvas_kernels.h).
//
// A list of drawings (Compose) is drawn row by row: every drawing is made
// ready once (its clip, its stretches of image columns, its runs, its
// resampled copy), then each row of the frame is taken through all the
// drawings that reach it in a buffer of one row, which stays in the first
// level cache however many drawings there are, and is written to the frame
// once. The frame's memory is then written once a frame and the images read
// once, which is what composing costs when the caches have been emptied by
// the time the next frame comes.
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

// The covered offsets of an n x m drawing at (x, y) that lie inside the
// clip, which lies inside the frame.
Clip ClipTo(const Rect& r, int64_t x, int64_t y, int64_t n, int64_t m) {
  return Clip{std::max<int64_t>(0, int64_t{r.x0} - x), std::min<int64_t>(n, int64_t{r.x1} - x),
              std::max<int64_t>(0, int64_t{r.y0} - y), std::min<int64_t>(m, int64_t{r.y1} - y)};
}

}  // namespace

// ---- The kernels for destinations without room past a short span: such a
// span is mixed in a buffer of its own and copied back.

void MixAnywhere(const Kernels& k, uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n >= kSpanSlack) {
    k.mix(dst, src, n);
    return;
  }
  uint32_t room[2 * kSpanSlack] = {};
  std::memcpy(room, dst, static_cast<size_t>(std::max(n, 0)) * 4);
  k.mix(room, src, n);
  std::memcpy(dst, room, static_cast<size_t>(std::max(n, 0)) * 4);
}

void MixColorFromAnywhere(const Kernels& k, uint32_t* dst, const uint32_t* src, uint32_t argb,
                          int32_t n) {
  if (n >= kSpanSlack) {
    k.mixColorFrom(dst, src, argb, n);
    return;
  }
  uint32_t room[2 * kSpanSlack] = {};
  k.mixColorFrom(room, src, argb, n);
  std::memcpy(dst, room, static_cast<size_t>(std::max(n, 0)) * 4);
}

void MixCoverageAnywhere(const Kernels& k, uint32_t* dst, const uint8_t* coverage, uint32_t argb,
                         int32_t n) {
  const int32_t whole = n / kSpanSlack * kSpanSlack;
  k.mixCoverage(dst, coverage, argb, whole);
  if (whole == n) return;
  uint32_t room[2 * kSpanSlack] = {};
  std::memcpy(room, dst + whole, static_cast<size_t>(n - whole) * 4);
  k.mixCoverage(room, coverage + whole, argb, n - whole);
  std::memcpy(dst + whole, room, static_cast<size_t>(n - whole) * 4);
}

void FillAnywhere(const Kernels& k, uint32_t* dst, uint32_t argb, int32_t n) {
  if (n >= kSpanSlack) {
    k.fill(dst, argb, n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = argb;
}

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return "scalar";
    case Isa::kSse2: return "sse2";
    case Isa::kAvx2: return "avx2";
    case Isa::kSimd128: return "simd128";
  }
  return "?";
}

void CopyAnywhere(const Kernels& k, uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n >= kSpanSlack) {
    k.copy(dst, src, n);
    return;
  }
  std::memcpy(dst, src, static_cast<size_t>(std::max(n, 0)) * 4);
}

void MixSpan(uint32_t* dst, const uint32_t* src, int32_t n) { MixAnywhere(Active(), dst, src, n); }

void MixColorSpan(uint32_t* dst, uint32_t argb, int32_t n) {
  MixColorFromAnywhere(Active(), dst, dst, argb, n);
}

void Clear(Frame& frame, uint32_t argb, const Rect& clip) {
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  const Kernels& k = Active();
  if (r.x0 == 0 && r.x1 == kFrameWidth) {  // whole rows lie end to end
    FillAnywhere(k, frame.pixels + r.y0 * kFrameWidth, argb, (r.y1 - r.y0) * kFrameWidth);
    return;
  }
  for (int32_t y = r.y0; y < r.y1; ++y) {
    FillAnywhere(k, frame.pixels + y * kFrameWidth + r.x0, argb, r.x1 - r.x0);
  }
}

void Fill(Frame& frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb,
          const Rect& clip) {
  const uint32_t a = argb >> 24;
  if (w <= 0 || h <= 0 || a == 0) return;
  const Clip c = ClipTo(Bounded(clip), x, y, w, h);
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
      FillAnywhere(k, row, argb, width);
    } else {
      MixColorFromAnywhere(k, row, row, argb, width);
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
      FillAnywhere(k, out, argb, width);
    } else {
      MixColorFromAnywhere(k, out, in, argb, width);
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

// Runs (canvas_kernels.h) of the transparent or opaque kinds shorter than
// this are counted as mixed: the kernels skip and copy such short stretches
// well enough, and fewer runs keep the list small.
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
// Held by pointer, so that one stays put while others come and go.
struct ScaledCopy {
  ScaledKey key;
  Image image;
  uint64_t lastUse;
  uint64_t composition;  // the last Compose that drew it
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

  std::vector<std::unique_ptr<ScaledCopy>> scaled;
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
// A copy drawn by composition `now` is never let go for another one: the
// drawings of one Compose are made ready before any is drawn.
const Image* ScaledCopyFor(const Image& image, int32_t sx, int32_t sy, int32_t w, int32_t h,
                           double scale, int32_t n, int32_t m, uint64_t now) {
  const int64_t pixels = int64_t{n} * m;
  if (pixels > int64_t{kFrameWidth} * kFrameHeight) return nullptr;
  ImageDerived& d = Derived(image);
  const ScaledKey key{Wrap(sx, image.width), Wrap(sy, image.height), w, h, scale};
  for (const std::unique_ptr<ScaledCopy>& copy : d.scaled) {
    if (copy->key == key) {
      copy->lastUse = ++d.clock;
      copy->composition = now;
      return &copy->image;
    }
  }
  if (std::find(std::begin(d.recent), std::end(d.recent), key) == std::end(d.recent)) {
    d.recent[d.recentNext++ % kRecentMisses] = key;
    return nullptr;
  }
  while (d.scaled.size() >= kMaxScaledCopies || d.scaledPixels + pixels > kMaxScaledPixels) {
    auto oldest = d.scaled.end();
    for (auto it = d.scaled.begin(); it != d.scaled.end(); ++it) {
      if ((*it)->composition != now &&
          (oldest == d.scaled.end() || (*it)->lastUse < (*oldest)->lastUse)) {
        oldest = it;
      }
    }
    if (oldest == d.scaled.end()) return nullptr;  // all in use by this composition
    d.scaledPixels -= int64_t{(*oldest)->image.width} * (*oldest)->image.height;
    d.scaled.erase(oldest);
  }
  auto copy = std::make_unique<ScaledCopy>();
  copy->key = key;
  copy->lastUse = ++d.clock;
  copy->composition = now;
  copy->image.width = n;
  copy->image.height = m;
  copy->image.pixels.resize(static_cast<size_t>(pixels));
  std::vector<int32_t> columnList(static_cast<size_t>(n));
  int32_t* const columns = columnList.data();
  for (int32_t i = 0; i < n; ++i) columns[i] = Wrap(SampledIndex(key.sx, i, scale), image.width);
  uint32_t* out = copy->image.pixels.data();
  for (int32_t j = 0; j < m; ++j, out += n) {
    const int32_t row = Wrap(SampledIndex(key.sy, j, scale), image.height);
    const uint32_t* src = RowOf(image, row);
    for (int32_t i = 0; i < n; ++i) out[i] = src[columns[i]];
  }
  d.scaledPixels += pixels;
  d.scaled.push_back(std::move(copy));
  return &d.scaled.back()->image;
}

// Mixes `length` pixels of image row `row` from column `column` on (all
// inside the row) onto dst, run by run (Kernels::runs).
void MixRowByRuns(const ImageDerived& d, const uint32_t* row, int32_t r, int32_t column,
                  int32_t length, uint32_t* dst, const Kernels& k, bool onColour, uint32_t colour) {
  const RowRun* first = d.RowRuns(r);
  const RowRun* last = d.RowRuns(r + 1);
  if (column != 0) {
    first =
        std::partition_point(first, last, [column](const RowRun& x) { return x.end <= column; });
  }
  k.runs(dst, row, first, last, column, column + length, onColour, colour);
}

// ---- Composing row by row.

// A stretch of consecutive image columns shown by consecutive frame
// columns: frame columns from `offset` (counted from the drawing's first
// column inside the clip) show image columns from `column` on.
struct Stretch {
  int32_t offset, column, length;
};

// A layer made ready: what it draws on each row it reaches.
struct Ready {
  enum Mode : uint8_t {
    kClear,      // the row becomes argb
    kFill,       // argb over the columns
    kRuns,       // an unscaled image, run by run
    kStretches,  // an image, stretch by stretch
    kGather,     // an image's pixels gathered column by column, then mixed
    kCover,      // coverage in argb
  };
  Mode mode;
  int32_t x0, x1, y0, y1;  // the frame columns and rows it reaches, inside the clip
  uint32_t argb;
  // Images: the one drawn (a resampled copy or the image itself) and how
  // frame rows map to its rows.
  const Image* image;
  const ImageDerived* derived;  // kRuns
  int64_t top;                  // the frame row of covered row 0
  int32_t sy;
  double scale;
  int32_t nextRow;  // the image row of the next frame row, when unscaled
  int32_t stretch0, stretchCount;
  int32_t column0;      // kGather: the image column of each of x1 - x0 columns
  int32_t gathered0;    // kGather: where its gathered row is kept
  int32_t gatheredRow;  // the image row gathered there, -1 for none
  // kCover: the coverage of the mask's first row, its left column and width.
  const uint8_t* coverage;
  int64_t maskX;
  int32_t maskWidth;
  bool last;  // made from the last layer given
};

// Rows are composed in bands of this many: each drawing goes over the
// band's rows one after another, so that what it reads, and at last the
// frame's rows written, are long runs of memory that the processor fetches
// ahead, while the band (30 KiB) stays in the first-level cache. A band of
// one row costs a quarter more, warm or cold; beyond 12 rows nothing more
// is gained.
constexpr int32_t kBandRows = 12;
constexpr int32_t kRowStride = kFrameWidth + kSpanSlack;

// What composing keeps between calls, so that a frame asks for no memory
// once the first frames have been drawn.
struct Scratch {
  std::vector<Ready> ready;
  std::vector<Stretch> stretches;
  std::vector<int32_t> columns;
  std::vector<uint32_t> gathered;
  uint64_t composition = 0;
  // The rows being composed: frame column x of the band's row j at
  // rows[j][x], with room for the kernels past the end of each.
  alignas(64) uint32_t rows[kBandRows][kRowStride];
};

Scratch& TheScratch() {
  static thread_local Scratch scratch;
  return scratch;
}

// Makes a blit ready, or returns false when it draws nothing.
bool ReadyBlit(const Layer& layer, const Rect& r, Scratch& s, Ready& out) {
  const Image* image = layer.image;
  if (image == nullptr || image->empty() || layer.w <= 0 || layer.h <= 0) return false;
  if (image->pixels.size() < PixelCount(*image)) return false;
  if (!(layer.scale > 0.0) || !std::isfinite(layer.scale)) return false;
  int32_t sx = layer.sx, sy = layer.sy;
  double scale = layer.scale;
  const int32_t n = CoveredLength(layer.w, scale), m = CoveredLength(layer.h, scale);
  const Clip c = ClipTo(r, layer.x, layer.y, n, m);
  if (c.empty()) return false;
  if (scale != 1.0) {
    if (const Image* copy =
            ScaledCopyFor(*image, sx, sy, layer.w, layer.h, scale, n, m, s.composition)) {
      image = copy;
      sx = sy = 0;
      scale = 1.0;
    }
  }
  const int32_t width = static_cast<int32_t>(c.i1 - c.i0);
  const int32_t iw = image->width, ih = image->height;
  out.x0 = static_cast<int32_t>(layer.x + c.i0);
  out.x1 = static_cast<int32_t>(layer.x + c.i1);
  out.y0 = static_cast<int32_t>(layer.y + c.j0);
  out.y1 = static_cast<int32_t>(layer.y + c.j1);
  out.image = image;
  out.derived = nullptr;
  out.top = layer.y;
  out.sy = sy;
  out.scale = scale;
  out.nextRow = scale == 1.0 ? Wrap(static_cast<int64_t>(sy) + c.j0, ih) : 0;
  out.gatheredRow = -1;

  // Stretches of consecutive image columns are mixed straight from the
  // image row. When they are short (a shrunk or magnified image, or a
  // narrow one repeating), the row's pixels are gathered first, by the
  // image column each visible frame column shows.
  const size_t first = s.stretches.size();
  out.stretch0 = static_cast<int32_t>(first);
  out.column0 = static_cast<int32_t>(s.columns.size());
  if (scale == 1.0) {
    // Up to the image's right edge, then again from its left.
    int32_t col = Wrap(static_cast<int64_t>(sx) + c.i0, iw);
    for (int32_t k = 0; k < width; col = 0) {
      const int32_t length = std::min(width - k, iw - col);
      s.stretches.push_back(Stretch{k, col, length});
      k += length;
    }
  } else {
    s.columns.resize(s.columns.size() + static_cast<size_t>(width));
    int32_t* columns = s.columns.data() + out.column0;
    for (int32_t k = 0; k < width; ++k) {
      columns[k] = Wrap(SampledIndex(sx, static_cast<int32_t>(c.i0 + k), scale), iw);
      if (s.stretches.size() > first && columns[k] == columns[k - 1] + 1) {
        ++s.stretches.back().length;
      } else {
        s.stretches.push_back(Stretch{k, columns[k], 1});
      }
    }
  }
  out.stretchCount = static_cast<int32_t>(s.stretches.size() - first);
  if (out.stretchCount * 8 > width) {
    out.mode = Ready::kGather;
    if (scale == 1.0) {
      s.columns.resize(s.columns.size() + static_cast<size_t>(width));
      int32_t* columns = s.columns.data() + out.column0;
      for (size_t k = first; k < s.stretches.size(); ++k) {
        for (int32_t i = 0; i < s.stretches[k].length; ++i) {
          columns[s.stretches[k].offset + i] = s.stretches[k].column + i;
        }
      }
    }
    out.gathered0 = static_cast<int32_t>(s.gathered.size());
    s.gathered.resize(s.gathered.size() + static_cast<size_t>(width));
  } else if (scale == 1.0) {
    // At scale 1 the rows' runs tell which stretches need no reading at all.
    out.mode = Ready::kRuns;
    out.derived = &WithRuns(*image);
  } else {
    out.mode = Ready::kStretches;
  }
  return true;
}

// Makes a layer ready, or returns false when it draws nothing.
bool MakeReady(const Layer& layer, const Rect& r, Scratch& s, Ready& out) {
  out.argb = layer.argb;
  switch (layer.kind) {
    case Layer::kClear:
      out.mode = Ready::kClear;
      out.x0 = r.x0;
      out.x1 = r.x1;
      out.y0 = r.y0;
      out.y1 = r.y1;
      return true;
    case Layer::kFill: {
      if (layer.w <= 0 || layer.h <= 0 || (layer.argb >> 24) == 0) return false;
      const Clip c = ClipTo(r, layer.x, layer.y, layer.w, layer.h);
      if (c.empty()) return false;
      out.mode = Ready::kFill;
      out.x0 = static_cast<int32_t>(layer.x + c.i0);
      out.x1 = static_cast<int32_t>(layer.x + c.i1);
      out.y0 = static_cast<int32_t>(layer.y + c.j0);
      out.y1 = static_cast<int32_t>(layer.y + c.j1);
      return true;
    }
    case Layer::kBlit: return ReadyBlit(layer, r, s, out);
    case Layer::kCoverage: {
      if (layer.coverage == nullptr || layer.w <= 0 || layer.h <= 0) return false;
      const Clip c = ClipTo(r, layer.x, layer.y, layer.w, layer.h);
      if (c.empty()) return false;
      out.mode = Ready::kCover;
      out.x0 = static_cast<int32_t>(layer.x + c.i0);
      out.x1 = static_cast<int32_t>(layer.x + c.i1);
      out.y0 = static_cast<int32_t>(layer.y + c.j0);
      out.y1 = static_cast<int32_t>(layer.y + c.j1);
      out.coverage = layer.coverage;
      out.top = layer.y;
      out.maskX = layer.x;
      out.maskWidth = layer.w;
      return true;
    }
  }
  return false;
}

// Draws a ready image on frame row y of the row buffer; with `onColour`
// the buffer's columns of the drawing are taken to be all `colour` (only
// for a drawing of runs in one stretch).
void DrawImageRow(Ready& d, int32_t y, uint32_t* buf, Scratch& s, const Kernels& k, bool onColour,
                  uint32_t colour) {
  const Image& image = *d.image;
  int32_t row;
  if (d.scale == 1.0) {
    row = d.nextRow;
    if (++d.nextRow == image.height) d.nextRow = 0;
  } else {
    row = Wrap(SampledIndex(d.sy, static_cast<int32_t>(y - d.top), d.scale), image.height);
  }
  const uint32_t* src = RowOf(image, row);
  uint32_t* dst = buf + d.x0;
  const Stretch* stretches = s.stretches.data() + d.stretch0;
  switch (d.mode) {
    case Ready::kGather: {
      uint32_t* gathered = s.gathered.data() + d.gathered0;
      const int32_t width = d.x1 - d.x0;
      if (row != d.gatheredRow) {
        const int32_t* columns = s.columns.data() + d.column0;
        for (int32_t i = 0; i < width; ++i) gathered[i] = src[columns[i]];
        d.gatheredRow = row;
      }
      k.mix(dst, gathered, width);
      break;
    }
    case Ready::kRuns:
      for (int32_t i = 0; i < d.stretchCount; ++i) {
        const Stretch& st = stretches[i];
        MixRowByRuns(*d.derived, src, row, st.column, st.length, dst + st.offset, k, onColour,
                     colour);
      }
      break;
    default:
      for (int32_t i = 0; i < d.stretchCount; ++i) {
        const Stretch& st = stretches[i];
        k.mix(dst + st.offset, src + st.column, st.length);
      }
      break;
  }
}

// Where a row's pixels are while it is composed.
enum class RowState : uint8_t {
  kInFrame,   // still the frame's: nothing has drawn on the row yet
  kUniform,   // all one colour, not yet written anywhere
  kBuffered,  // in the row buffer
  kWritten,   // written to the frame, finished
};

// One row of a band while it is composed.
struct BandRow {
  RowState state = RowState::kInFrame;
  uint32_t colour = 0;       // kUniform: the colour
  size_t lastLayer = 0;      // the last ready layer that reaches it
  bool keptWritten = false;  // written to beforeLast
};

// Composes frame rows [y0, y1) (at most kBandRows) from the ready layers.
void ComposeBand(Frame& frame, int32_t y0, int32_t y1, const Rect& r, Scratch& s, const Kernels& k,
                 Frame* beforeLast) {
  BandRow band[kBandRows];
  for (size_t i = 0; i < s.ready.size(); ++i) {
    const Ready& d = s.ready[i];
    for (int32_t y = std::max(d.y0, y0); y < std::min(d.y1, y1); ++y) band[y - y0].lastLayer = i;
  }
  const int32_t x0 = r.x0, width = r.x1 - r.x0;
  // Row y as it now is, written to `to` (the frame, or the kept frame).
  const auto writeTo = [&](int32_t y, uint32_t* to) {
    const BandRow& row = band[y - y0];
    uint32_t* const out = frame.pixels + y * kFrameWidth;
    switch (row.state) {
      case RowState::kInFrame:
      case RowState::kWritten:
        if (to != out) CopyAnywhere(k, to + x0, out + x0, width);
        break;
      case RowState::kUniform: FillAnywhere(k, to + x0, row.colour, width); break;
      case RowState::kBuffered: CopyAnywhere(k, to + x0, s.rows[y - y0] + x0, width); break;
    }
  };
  for (size_t i = 0; i < s.ready.size(); ++i) {
    Ready& d = s.ready[i];
    const int32_t from = std::max(d.y0, y0), to = std::min(d.y1, y1);
    if (from >= to) continue;
    const bool wholeRow = d.x0 == x0 && d.x1 == r.x1;
    const int32_t w = d.x1 - d.x0;
    for (int32_t y = from; y < to; ++y) {
      BandRow& row = band[y - y0];
      uint32_t* const out = frame.pixels + y * kFrameWidth;
      uint32_t* const buf = s.rows[y - y0];
      // The row's pixels in the buffer, for a drawing that needs them there.
      const auto buffered = [&] {
        if (row.state == RowState::kInFrame) {
          k.copy(buf + x0, out + x0, width);
        } else if (row.state == RowState::kUniform) {
          k.fill(buf + x0, row.colour, width);
        }
        row.state = RowState::kBuffered;
      };
      if (d.last && beforeLast != nullptr) {
        writeTo(y, beforeLast->pixels + y * kFrameWidth);
        row.keptWritten = true;
      }
      switch (d.mode) {
        case Ready::kClear:
          row.state = RowState::kUniform;
          row.colour = d.argb;
          break;
        case Ready::kFill: {
          const bool opaque = (d.argb >> 24) == 255;
          if (wholeRow && row.state == RowState::kUniform) {
            row.colour = opaque ? d.argb : MixPixel(d.argb, row.colour);
          } else if (wholeRow && opaque) {
            row.state = RowState::kUniform;
            row.colour = d.argb;
          } else if (wholeRow && row.lastLayer == i) {
            // The last drawing of the row: mixed straight into the frame.
            const uint32_t* source = row.state == RowState::kBuffered ? buf : out;
            MixColorFromAnywhere(k, out + x0, source + x0, d.argb, width);
            row.state = RowState::kWritten;
          } else if (wholeRow && row.state == RowState::kInFrame) {
            k.mixColorFrom(buf + x0, out + x0, d.argb, width);
            row.state = RowState::kBuffered;
          } else {
            buffered();
            if (opaque) {
              k.fill(buf + d.x0, d.argb, w);
            } else {
              k.mixColorFrom(buf + d.x0, buf + d.x0, d.argb, w);
            }
          }
          break;
        }
        case Ready::kRuns:
        case Ready::kStretches:
        case Ready::kGather:
          if (row.state == RowState::kUniform && d.mode == Ready::kRuns && wholeRow &&
              d.stretchCount == 1) {
            // A picture on one colour: the colour is only written where the
            // picture lets it show.
            DrawImageRow(d, y, buf, s, k, true, row.colour);
            row.state = RowState::kBuffered;
          } else {
            buffered();
            DrawImageRow(d, y, buf, s, k, false, 0);
          }
          break;
        case Ready::kCover:
          buffered();
          k.mixCoverage(buf + d.x0, d.coverage + (y - d.top) * d.maskWidth + (d.x0 - d.maskX),
                        d.argb, w);
          break;
      }
    }
  }
  for (int32_t y = y0; y < y1; ++y) {
    if (beforeLast != nullptr && !band[y - y0].keptWritten) {
      writeTo(y, beforeLast->pixels + y * kFrameWidth);
    }
    writeTo(y, frame.pixels + y * kFrameWidth);
  }
}

}  // namespace

void Compose(Frame& frame, const Layer* layers, size_t count, const Rect& clip, Frame* beforeLast) {
  const Rect r = Bounded(clip);
  if (r.empty()) return;
  Scratch& s = TheScratch();
  s.ready.clear();
  s.stretches.clear();
  s.columns.clear();
  s.gathered.clear();
  ++s.composition;
  for (size_t i = 0; i < count; ++i) {
    Ready ready{};
    if (!MakeReady(layers[i], r, s, ready)) continue;
    ready.last = i + 1 == count;
    s.ready.push_back(ready);
  }
  const Kernels& k = Active();
  for (int32_t y = r.y0; y < r.y1; y += kBandRows) {
    ComposeBand(frame, y, std::min(y + kBandRows, r.y1), r, s, k, beforeLast);
  }
}

void Blit(Frame& frame, const Image& image, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
          int32_t w, int32_t h, double scale, const Rect& clip) {
  Layer layer;
  layer.kind = Layer::kBlit;
  layer.x = dx;
  layer.y = dy;
  layer.sx = sx;
  layer.sy = sy;
  layer.w = w;
  layer.h = h;
  layer.scale = scale;
  layer.image = &image;
  Compose(frame, &layer, 1, clip);
}

void ClearAndBlit(Frame& frame, uint32_t argb, const Image& image, const Rect& clip) {
  Layer layers[2];
  layers[0].argb = argb;
  layers[1].kind = Layer::kBlit;
  layers[1].w = kFrameWidth;
  layers[1].h = kFrameHeight;
  layers[1].image = &image;
  Compose(frame, layers, 2, clip);
}

void MixCoverage(Frame& frame, const uint8_t* coverage, int32_t w, int32_t rows, int64_t x,
                 int64_t y, uint32_t argb, const Rect& clip) {
  if (coverage == nullptr || w <= 0 || rows <= 0) return;
  const Clip c = ClipTo(Bounded(clip), x, y, w, rows);
  if (c.empty()) return;
  const Kernels& k = Active();
  for (int64_t r = c.j0; r < c.j1; ++r) {
    MixCoverageAnywhere(k, frame.pixels + (y + r) * kFrameWidth + x + c.i0, coverage + r * w + c.i0,
                        argb, static_cast<int32_t>(c.i1 - c.i0));
  }
}

}  // namespace canvas
