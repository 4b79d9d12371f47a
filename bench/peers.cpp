// SPDX-License-Identifier: MIT
// The benchmark's peers. Each keeps its images in the form its library wants
// (pixman premultiplied, SDL as textures), made once before any timing; what
// a way caches (resampled copies, kept frames) is made on its first
// composing, which the accuracy pass does before any timing too.
#include "bench/peers.h"

#include <SDL.h>
#include <emmintrin.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "platform/compose.h"

namespace bench {

namespace {

// A count of pixels, not bytes: the byte-wise memcpy and memset below multiply it by 4.
constexpr int32_t kPixels = kFrameWidth * kFrameHeight;

// ---- Our canvas, and its slow reference.

using Images = std::vector<std::shared_ptr<const canvas::Image>>;

// Translates the half-open range first to end, so a recipe split at its kept count goes through
// two calls with no operation lost or doubled.
std::vector<platform::DrawOp> DrawOps(const std::vector<Op>& ops, size_t first, size_t end,
                                      const Images& images) {
  std::vector<platform::DrawOp> out;
  for (size_t i = first; i < end; ++i) {
    const Op& op = ops[i];
    switch (op.kind) {
      case Op::kClear: out.push_back(platform::DrawOp::Clear(op.argb)); break;
      case Op::kFill: out.push_back(platform::DrawOp::Fill(op.x, op.y, op.w, op.h, op.argb)); break;
      case Op::kBlit:
        // The sign is tested before the cast, since a negative index would turn into a huge
        // size_t. An index outside the images gives the operation a null picture instead of
        // reading past the vector.
        out.push_back(
            platform::DrawOp::Blit(op.image >= 0 && static_cast<size_t>(op.image) < images.size()
                                       ? images[static_cast<size_t>(op.image)]
                                       : nullptr,
                                   op.x, op.y, op.sx, op.sy, op.w, op.h, op.scale));
        break;
    }
  }
  return out;
}

// Our canvas, composing as the game composes a recorded frame (a clear held
// back until it shows, a picture over the whole frame written in one pass),
// and a fade on a kept frame in one pass, or (copyFill) as a copy of the
// kept frame with the fade composed on it.
class CanvasPeer : public Peer {
 public:
  CanvasPeer(const Art& art, bool copyFill) : copyFill_(copyFill) {
    // The art outlives the peer: the operations only point at its images.
    for (const canvas::Image& image : art.images) {
      // The aliasing constructor with an empty owner gives a pointer that deletes nothing and
      // counts no references, so copying it into each operation is cheap.
      images_.emplace_back(std::shared_ptr<const void>(), &image);
    }
  }
  const char* Name() const override { return copyFill_ ? "canvas-copy-fill" : "canvas"; }
  // With no kept frame, p.rest holds the whole recipe and is composed directly. With one, the
  // single-pass route needs exactly one remaining operation that fills the whole frame; anything
  // else takes the copy.
  void Compose(const Recipe& recipe) override {
    const Prepared& p = Prepare(recipe);
    if (p.kept == nullptr) {
      platform::ComposeOps(*frame_, p.rest);
    } else if (!copyFill_ && p.rest.size() == 1 && platform::FillsWholeFrame(p.rest[0])) {
      // Reads the kept frame and writes the blended result to frame_ in the same pass, so the kept
      // pixels stay as they were for the next call.
      canvas::FillOver(*frame_, *p.kept, p.rest[0].argb);
    } else {
      *frame_ = *p.kept;
      // The rest is drawn on the copy, never on p.kept, which later calls with this recipe start
      // from again.
      platform::ComposeOps(*frame_, p.rest);
    }
  }
  const uint32_t* Pixels() const override { return frame_->pixels; }

 private:
  // A recipe's operations in the composer's form, and its kept frame.
  struct Prepared {
    std::unique_ptr<canvas::Frame> kept;
    std::vector<platform::DrawOp> rest;
  };
  // The cache key is the recipe's address, not its content: a recipe must stay in place and
  // unchanged while the peer lives, or an old translation is used. References into a std::map
  // survive later insertions, so returning one is sound.
  const Prepared& Prepare(const Recipe& recipe) {
    Prepared& p = prepared_[&recipe];
    // Both members empty means not prepared yet. A recipe without operations looks the same on
    // each call and is simply prepared again, to the same empty result.
    if (p.kept == nullptr && p.rest.empty()) {
      if (recipe.kept > 0) {
        p.kept = std::make_unique<canvas::Frame>();
        platform::ComposeOps(*p.kept, DrawOps(recipe.ops, 0, recipe.kept, images_));
      }
      // Only operations from the kept count on. With 10 operations and kept at 9, one is left,
      // which Compose can do in a single pass if it fills the frame.
      p.rest = DrawOps(recipe.ops, recipe.kept, recipe.ops.size(), images_);
    }
    return p;
  }

  bool copyFill_;
  Images images_;
  std::map<const Recipe*, Prepared> prepared_;
  std::unique_ptr<canvas::Frame> frame_ = std::make_unique<canvas::Frame>();
};

// The slow reference, one operation after another.
class ReferencePeer : public Peer {
 public:
  explicit ReferencePeer(const Art& art) : art_(art) {}
  const char* Name() const override { return "reference"; }
  // Nothing is cached or folded, so each call redoes every operation in order. The image index is
  // used unchecked here and must be valid.
  void Compose(const Recipe& recipe) override {
    for (const Op& op : recipe.ops) {
      switch (op.kind) {
        case Op::kClear:
          std::fill(std::begin(frame_->pixels), std::end(frame_->pixels), op.argb);
          break;
        case Op::kFill: canvas::reference::Fill(*frame_, op.x, op.y, op.w, op.h, op.argb); break;
        case Op::kBlit:
          canvas::reference::Blit(*frame_, art_.images[static_cast<size_t>(op.image)], op.x, op.y,
                                  op.sx, op.sy, op.w, op.h, op.scale);
          break;
      }
    }
  }
  const uint32_t* Pixels() const override { return frame_->pixels; }

 private:
  const Art& art_;
  std::unique_ptr<canvas::Frame> frame_ = std::make_unique<canvas::Frame>();
};

// ---- pixman: premultiplied ARGB, OVER, nearest filter, normal repeat.

uint32_t Premultiply(uint32_t argb) {
  // Adding 127 before dividing by 255 rounds to nearest. With c = 200 and a = 128, (25600 + 127) /
  // 255 gives 100. The largest case, 255 and 255, gives 255, so a channel never spills into its
  // neighbour.
  const uint32_t a = argb >> 24;
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) |
         channel(argb & 0xFF);
}

// pixman colours have 16 bits a channel and are premultiplied as well. Multiplying by 0x101
// repeats the byte, so 0xFF becomes 0xFFFF and 0x80 becomes 0x8080; a plain shift would leave full
// opacity short of the maximum.
pixman_color_t PixmanColor(uint32_t argb) {
  const uint32_t p = Premultiply(argb);
  auto wide = [](uint32_t c) { return static_cast<uint16_t>(c * 0x101); };
  return pixman_color_t{wide((p >> 16) & 0xFF), wide((p >> 8) & 0xFF), wide(p & 0xFF),
                        wide(p >> 24)};
}

// The cached flag turns on three shortcuts: starting from a kept frame, folding a clear into an
// opaque fill that hides it, and drawing scaled images from resampled copies. Without it each call
// goes through the whole recipe.
class PixmanPeer : public Peer {
 public:
  PixmanPeer(const Art& art, bool cached) : cached_(cached), art_(art), frame_(kPixels) {
    // dst_ points straight into frame_, so the vector must never be resized or replaced while the
    // peer lives.
    dst_ = Wrap(frame_.data(), kFrameWidth, kFrameHeight);
    for (const canvas::Image& image : art.images) {
      premultiplied_.emplace_back(image.pixels.size());
      std::transform(image.pixels.begin(), image.pixels.end(), premultiplied_.back().begin(),
                     Premultiply);
      // pixman borrows this buffer. When premultiplied_ grows, its inner vectors are moved and
      // their heap storage stays put, so the earlier pointers hold.
      pixman_image_t* src = Wrap(premultiplied_.back().data(), image.width, image.height);
      // Normal repeat makes source coordinates past an edge wrap round, so a blit may start or run
      // outside the image.
      pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
      pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
      images_.push_back(src);
    }
  }
  // The images go first, while the vectors they point into still exist; pixman does not free
  // pixels it was handed, and the members release those after this body.
  ~PixmanPeer() override {
    for (pixman_image_t* image : images_) pixman_image_unref(image);
    for (auto& entry : copies_) pixman_image_unref(entry.second.image);
    pixman_image_unref(dst_);
  }
  const char* Name() const override { return cached_ ? "pixman-cached" : "pixman"; }
  void Compose(const Recipe& recipe) override {
    size_t first = 0;
    if (cached_ && recipe.kept > 0) {
      const std::vector<uint32_t>& kept = Kept(recipe);
      // Strides are in 32-bit units here, not bytes. pixman_blt returns false when it has no fast
      // routine for the case, and then the memcpy does the copy. The const_cast only meets the
      // signature, as the source is just read.
      if (!pixman_blt(const_cast<uint32_t*>(kept.data()), frame_.data(), kFrameWidth, kFrameWidth,
                      32, 32, 0, 0, 0, 0, kFrameWidth, kFrameHeight)) {
        std::memcpy(frame_.data(), kept.data(), kPixels * 4);
      }
      first = recipe.kept;
    }
    ComposeRange(recipe.ops, first, recipe.ops.size());
  }
  const uint32_t* Pixels() const override { return frame_.data(); }

 private:
  static pixman_image_t* Wrap(uint32_t* pixels, int32_t width, int32_t height) {
    // The last argument is the row stride in bytes, so rows are packed without padding.
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels, width * 4);
  }

  void ComposeRange(const std::vector<Op>& ops, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      const Op& op = ops[i];
      switch (op.kind) {
        case Op::kClear:
          // The next operation is looked up only inside the range, so a clear that ends the kept
          // part is never folded into the first operation after it.
          if (cached_ && i + 1 < end && ops[i + 1].kind == Op::kFill &&
              ops[i + 1].argb >> 24 == 0xFF && CoversFrame(ops[i + 1])) {
            // The clear folded into the opaque fill over it: one write.
            ++i;
            // No premultiplying is needed: at alpha 0xFF, Premultiply returns its argument
            // unchanged.
            pixman_fill(frame_.data(), kFrameWidth, 32, 0, 0, kFrameWidth, kFrameHeight,
                        ops[i].argb);
            break;
          }
          // pixman_fill writes the raw value without converting or blending, so the clear colour
          // has to be in the buffer's premultiplied form already.
          pixman_fill(frame_.data(), kFrameWidth, 32, 0, 0, kFrameWidth, kFrameHeight,
                      Premultiply(op.argb));
          break;
        case Op::kFill: {
          const pixman_color_t colour = PixmanColor(op.argb);
          // This rectangle type has 16-bit members: positions must lie in -32768..32767 and sizes
          // in 0..65535 to survive the casts.
          const pixman_rectangle16_t rect{static_cast<int16_t>(op.x), static_cast<int16_t>(op.y),
                                          static_cast<uint16_t>(op.w), static_cast<uint16_t>(op.h)};
          pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst_, &colour, 1, &rect);
          break;
        }
        case Op::kBlit: Blit(op); break;
      }
    }
  }

  static bool CoversFrame(const Op& op) {
    // The sums are made in 64 bits so that a large position plus size cannot overflow. A fill at x
    // = -10 must be at least kFrameWidth + 10 wide to pass.
    return op.x <= 0 && op.y <= 0 && int64_t{op.x} + op.w >= kFrameWidth &&
           int64_t{op.y} + op.h >= kFrameHeight;
  }

  // pixman's own composition of a recipe's kept frame, made once.
  const std::vector<uint32_t>& Kept(const Recipe& recipe) {
    // Keyed by the recipe's address, so the recipe must not move or change. The first call
    // composes into frame_ itself and then copies it; the kept operations start from whatever
    // frame_ holds, so they have to set every pixel themselves.
    std::vector<uint32_t>& kept = kept_[&recipe];
    if (kept.empty()) {
      ComposeRange(recipe.ops, 0, recipe.kept);
      kept = frame_;
    }
    return kept;
  }

  void Blit(const Op& op) {
    pixman_image_t* src = images_[static_cast<size_t>(op.image)];
    const int32_t n = canvas::CoveredLength(op.w, op.scale);
    const int32_t m = canvas::CoveredLength(op.h, op.scale);
    if (op.scale == 1.0) {
      // The source image is shared by all blits of that picture, and an earlier scaled one may
      // have left its transform on it.
      pixman_image_set_transform(src, nullptr);
      pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst_, op.sx, op.sy, 0, 0, op.x, op.y,
                               n, m);
      return;
    }
    if (cached_) {
      pixman_image_composite32(PIXMAN_OP_OVER, ScaledCopy(op, n, m), nullptr, dst_, 0, 0, 0, 0,
                               op.x, op.y, n, m);
      return;
    }
    // pixman samples destination pixel i at the transformed centre i + 1/2
    // and its nearest filter takes the pixel below a point that lies exactly
    // on a boundary; our rule takes the one above. One fixed-point unit of
    // offset moves such points across, giving sx + floor((i + 1/2) / s).
    pixman_transform_t t;
    // A step in 16.16 fixed point, source pixels per destination pixel: scale 2 gives 32768, scale
    // 1.5 gives 43691.
    const pixman_fixed_t step = static_cast<pixman_fixed_t>(std::lround(65536.0 / op.scale));
    pixman_transform_init_scale(&t, step, step);
    // At scale 0.5 the first centre lands on 0.5 * 2 = 1.0, exactly a boundary; the extra unit
    // makes the filter take pixel 1, as floor(0.5 / 0.5) does. The product must fit 32 bits, so sx
    // and sy have to stay in -32768..32767.
    t.matrix[0][2] = op.sx * 65536 + pixman_fixed_e;
    t.matrix[1][2] = op.sy * 65536 + pixman_fixed_e;
    pixman_image_set_transform(src, &t);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst_, 0, 0, 0, 0, op.x, op.y, n, m);
  }

  // The covered area of a scaled drawing resampled by the canvas's rule and
  // premultiplied, made the first time the drawing is met.
  pixman_image_t* ScaledCopy(const Op& op, int32_t n, int32_t m) {
    // The position x, y is left out on purpose, so the same drawing moved over the frame reuses
    // its copy. n and m follow from w, h and scale and need no place in the key.
    const auto key = std::make_tuple(op.image, op.sx, op.sy, op.w, op.h, op.scale);
    auto it = copies_.find(key);
    if (it != copies_.end()) return it->second.image;
    const canvas::Image& image = art_.images[static_cast<size_t>(op.image)];
    const std::vector<uint32_t>& from = premultiplied_[static_cast<size_t>(op.image)];
    Copy copy;
    copy.pixels =
        std::make_unique<std::vector<uint32_t>>(static_cast<size_t>(n) * static_cast<size_t>(m));
    for (int32_t j = 0; j < m; ++j) {
      // The canvas:: prefix matters: a bare Wrap would name this class's own function, which makes
      // a pixman image. The row depends only on j, so it is worked out once per line.
      const int32_t row = canvas::Wrap(canvas::SampledIndex(op.sy, j, op.scale), image.height);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t col = canvas::Wrap(canvas::SampledIndex(op.sx, i, op.scale), image.width);
        (*copy.pixels)[static_cast<size_t>(j * n + i)] =
            from[static_cast<size_t>(row * image.width + col)];
      }
    }
    // The image points into the vector's storage, which keeps its address when the Copy is moved
    // into the map.
    copy.image = Wrap(copy.pixels->data(), n, m);
    return copies_.emplace(key, std::move(copy)).first->second.image;
  }

  // Has no destructor of its own: the peer's destructor unreferences the image, and the pixels
  // must live until then.
  struct Copy {
    std::unique_ptr<std::vector<uint32_t>> pixels;
    pixman_image_t* image = nullptr;
  };
  bool cached_;
  const Art& art_;
  std::vector<uint32_t> frame_;
  pixman_image_t* dst_;
  std::vector<std::vector<uint32_t>> premultiplied_;
  std::vector<pixman_image_t*> images_;
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, double>, Copy> copies_;
  std::map<const Recipe*, std::vector<uint32_t>> kept_;
};

// ---- SDL2's software renderer on an ARGB surface, blending, nearest.

class SdlSoftwarePeer : public Peer {
 public:
  const char* Name() const override { return "sdl-software"; }
  // Has to succeed before Compose or Pixels is used. After a failure the peer can still be
  // destroyed, since the destructor frees only what was made.
  bool Init(const Art& art, std::string& why) {
    // SDL applies this hint to textures created after it is set, so it comes before the loop
    // below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    target_ =
        SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth, kFrameHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    // Callers of Pixels get a bare pointer without a stride, so rows with padding are refused.
    if (target_ == nullptr || target_->pitch != kFrameWidth * 4) {
      why = SDL_GetError();
      return false;
    }
    renderer_ = SDL_CreateSoftwareRenderer(target_);
    if (renderer_ == nullptr) {
      why = SDL_GetError();
      return false;
    }
    for (const canvas::Image& image : art.images) {
      // The surface only borrows the art's pixels, hence the const_cast; they are read when the
      // texture is made.
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(image.pixels.data()), image.width, image.height, 32,
          image.width * 4, SDL_PIXELFORMAT_ARGB8888);
      SDL_Texture* texture =
          surface == nullptr ? nullptr : SDL_CreateTextureFromSurface(renderer_, surface);
      // The texture has its own copy by now. SDL_FreeSurface accepts null, so the failed case
      // needs no branch here.
      SDL_FreeSurface(surface);
      if (texture == nullptr) {
        why = SDL_GetError();
        return false;
      }
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      // textures_ and sizes_ grow together, so one image index serves both.
      textures_.push_back(texture);
      sizes_.push_back({image.width, image.height});
    }
    return true;
  }
  ~SdlSoftwarePeer() override {
    // Textures belong to the renderer and the renderer draws into the surface, so they are
    // released in that order; destroying the renderer first would leave the texture pointers
    // dangling.
    for (SDL_Texture* texture : textures_) SDL_DestroyTexture(texture);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (target_ != nullptr) SDL_FreeSurface(target_);
  }
  void Compose(const Recipe& recipe) override {
    for (const Op& op : recipe.ops) {
      switch (op.kind) {
        case Op::kClear:
          SetColour(op.argb);
          SDL_RenderClear(renderer_);
          break;
        case Op::kFill: {
          SetColour(op.argb);
          // Fills ignore alpha in SDL's default draw mode, so blending is asked for. The clear
          // above is not affected by this mode and overwrites every pixel.
          SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
          const SDL_Rect rect{op.x, op.y, op.w, op.h};
          SDL_RenderFillRect(renderer_, &rect);
          break;
        }
        case Op::kBlit: Blit(op); break;
      }
    }
    // SDL may queue drawing commands; without the flush the surface could still lack some of them
    // when Pixels is read.
    SDL_RenderFlush(renderer_);
  }
  const uint32_t* Pixels() const override { return static_cast<const uint32_t*>(target_->pixels); }

 private:
  void SetColour(uint32_t argb) {
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                           static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24));
  }
  // SDL does not wrap source coordinates: the region is cut where it
  // crosses the image's edges and each piece copied on its own.
  void Blit(const Op& op) {
    const int32_t width = sizes_[static_cast<size_t>(op.image)].w,
                  height = sizes_[static_cast<size_t>(op.image)].h;
    // Maps an offset in the source region to a rounded destination offset. Sizes are taken as
    // differences of such edges, so neighbouring pieces meet without gap or overlap: at scale 1.5,
    // pieces of 3 and 3 get widths 5 and 4, total 9, where rounding each alone would give 10.
    auto at = [&](int64_t offset) {
      return static_cast<int32_t>(std::lround(static_cast<double>(offset) * op.scale));
    };
    for (int64_t u = 0; u < op.w;) {
      // With width 10, sx = 8 and w = 5, the first piece takes columns 8 and 9 and the second
      // columns 0 to 2. A region crossing an edge on both axes becomes four pieces, and an empty
      // one draws nothing.
      const int32_t c = canvas::Wrap(static_cast<int64_t>(op.sx) + u, width);
      const int64_t pw = std::min<int64_t>(width - c, op.w - u);
      for (int64_t v = 0; v < op.h;) {
        const int32_t r = canvas::Wrap(static_cast<int64_t>(op.sy) + v, height);
        const int64_t ph = std::min<int64_t>(height - r, op.h - v);
        const SDL_Rect src{c, r, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
        const SDL_Rect dst{op.x + at(u), op.y + at(v), at(u + pw) - at(u), at(v + ph) - at(v)};
        SDL_RenderCopy(renderer_, textures_[static_cast<size_t>(op.image)], &src, &dst);
        v += ph;
      }
      u += pw;
    }
  }

  SDL_Surface* target_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::vector<SDL_Texture*> textures_;
  struct Size {
    int32_t w, h;
  };
  std::vector<Size> sizes_;
};

}  // namespace

// Every byte is the same, so each pixel becomes 0x5A5A5A5A, the value FloorStream writes too.
void FloorMemset(uint32_t* frame) { std::memset(frame, 0x5A, kPixels * 4); }

// Writes past the cache, 16 bytes at a time. The frame must be aligned to 16 bytes, and kPixels
// must be a multiple of 4 or the last store would run over the end.
void FloorStream(uint32_t* frame) {
  const __m128i v = _mm_set1_epi32(0x5A5A5A5A);
  for (int32_t i = 0; i < kPixels; i += 4) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(frame + i), v);
  }
  // Streaming stores are weakly ordered and may wait in write-combining buffers; the fence orders
  // them before any later store.
  _mm_sfence();
}

// The peer points into the art instead of copying it, so the art must outlive it; the same holds
// for the reference and pixman peers.
std::unique_ptr<Peer> MakeCanvasPeer(const Art& art) {
  return std::make_unique<CanvasPeer>(art, false);
}
std::unique_ptr<Peer> MakeCanvasCopyFillPeer(const Art& art) {
  return std::make_unique<CanvasPeer>(art, true);
}
std::unique_ptr<Peer> MakeReferencePeer(const Art& art) {
  return std::make_unique<ReferencePeer>(art);
}
std::unique_ptr<Peer> MakePixmanPeer(const Art& art) {
  return std::make_unique<PixmanPeer>(art, false);
}
std::unique_ptr<Peer> MakePixmanCachedPeer(const Art& art) {
  return std::make_unique<PixmanPeer>(art, true);
}
// Returns null with the reason in why if SDL cannot be set up. The art is needed only during this
// call, as the textures hold their own pixels.
std::unique_ptr<Peer> MakeSdlSoftwarePeer(const Art& art, std::string& why) {
  auto peer = std::make_unique<SdlSoftwarePeer>();
  if (!peer->Init(art, why)) return nullptr;
  return peer;
}

}  // namespace bench
