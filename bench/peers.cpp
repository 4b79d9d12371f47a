// The benchmark's peers. Each keeps its images in the form its library wants
// (pixman premultiplied, SDL as textures), made once before any timing.
#include "bench/peers.h"

#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/compose.h"

namespace bench {

namespace {

constexpr int32_t kPixels = kFrameWidth * kFrameHeight;

// ---- Our canvas, and its slow reference.

// Our canvas, composing as the game composes a recorded frame (a clear held
// back until it shows, a picture over the whole frame written in one pass).
class CanvasPeer : public Peer {
 public:
  explicit CanvasPeer(const Art& art) {
    // The art outlives the peer: the operations only point at its images.
    for (const canvas::Image& image : art.images) {
      images_.emplace_back(std::shared_ptr<const void>(), &image);
    }
  }
  const char* Name() const override { return "canvas"; }
  void Compose(const Recipe& recipe) override {
    ops_.clear();
    for (const Op& op : recipe.ops) {
      switch (op.kind) {
        case Op::kClear: ops_.push_back(platform::DrawOp::Clear(op.argb)); break;
        case Op::kFill:
          ops_.push_back(platform::DrawOp::Fill(op.x, op.y, op.w, op.h, op.argb));
          break;
        case Op::kBlit:
          ops_.push_back(platform::DrawOp::Blit(
              op.image >= 0 && static_cast<size_t>(op.image) < images_.size() ? images_[op.image]
                                                                              : nullptr,
              op.x, op.y, op.sx, op.sy, op.w, op.h, op.scale));
          break;
      }
    }
    platform::ComposeOps(*frame_, ops_);
  }
  const uint32_t* Pixels() const override { return frame_->pixels; }

 private:
  std::vector<std::shared_ptr<const canvas::Image>> images_;
  std::vector<platform::DrawOp> ops_;
  std::unique_ptr<canvas::Frame> frame_ = std::make_unique<canvas::Frame>();
};

// The slow reference, one operation after another.
class ReferencePeer : public Peer {
 public:
  explicit ReferencePeer(const Art& art) : art_(art) {}
  const char* Name() const override { return "reference"; }
  void Compose(const Recipe& recipe) override {
    for (const Op& op : recipe.ops) {
      switch (op.kind) {
        case Op::kClear:
          std::fill(std::begin(frame_->pixels), std::end(frame_->pixels), op.argb);
          break;
        case Op::kFill: canvas::reference::Fill(*frame_, op.x, op.y, op.w, op.h, op.argb); break;
        case Op::kBlit:
          canvas::reference::Blit(*frame_, art_.images[op.image], op.x, op.y, op.sx, op.sy, op.w,
                                  op.h, op.scale);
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
  const uint32_t a = argb >> 24;
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) |
         channel(argb & 0xFF);
}

pixman_color_t PixmanColor(uint32_t argb) {
  const uint32_t p = Premultiply(argb);
  auto wide = [](uint32_t c) { return static_cast<uint16_t>(c * 0x101); };
  return pixman_color_t{wide((p >> 16) & 0xFF), wide((p >> 8) & 0xFF), wide(p & 0xFF),
                        wide(p >> 24)};
}

class PixmanPeer : public Peer {
 public:
  explicit PixmanPeer(const Art& art) : frame_(kPixels) {
    dst_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, kFrameWidth, kFrameHeight, frame_.data(),
                                    kFrameWidth * 4);
    for (const canvas::Image& image : art.images) {
      premultiplied_.emplace_back(image.pixels.size());
      std::transform(image.pixels.begin(), image.pixels.end(), premultiplied_.back().begin(),
                     Premultiply);
      pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height,
                                                     premultiplied_.back().data(), image.width * 4);
      pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
      pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
      images_.push_back(src);
    }
  }
  ~PixmanPeer() override {
    for (pixman_image_t* image : images_) pixman_image_unref(image);
    pixman_image_unref(dst_);
  }
  const char* Name() const override { return "pixman"; }
  void Compose(const Recipe& recipe) override {
    for (const Op& op : recipe.ops) {
      switch (op.kind) {
        case Op::kClear:
          pixman_fill(frame_.data(), kFrameWidth, 32, 0, 0, kFrameWidth, kFrameHeight,
                      Premultiply(op.argb));
          break;
        case Op::kFill: {
          const pixman_color_t colour = PixmanColor(op.argb);
          const pixman_rectangle16_t rect{static_cast<int16_t>(op.x), static_cast<int16_t>(op.y),
                                          static_cast<uint16_t>(op.w), static_cast<uint16_t>(op.h)};
          pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst_, &colour, 1, &rect);
          break;
        }
        case Op::kBlit: Blit(op); break;
      }
    }
  }
  const uint32_t* Pixels() const override { return frame_.data(); }

 private:
  void Blit(const Op& op) {
    pixman_image_t* src = images_[op.image];
    const int32_t n = canvas::CoveredLength(op.w, op.scale);
    const int32_t m = canvas::CoveredLength(op.h, op.scale);
    if (op.scale == 1.0) {
      pixman_image_set_transform(src, nullptr);
      pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst_, op.sx, op.sy, 0, 0, op.x, op.y,
                               n, m);
      return;
    }
    // pixman samples destination pixel i at the transformed centre i + 1/2
    // and its nearest filter takes the pixel below a point that lies exactly
    // on a boundary; our rule takes the one above. One fixed-point unit of
    // offset moves such points across, giving sx + floor((i + 1/2) / s).
    pixman_transform_t t;
    const pixman_fixed_t step = static_cast<pixman_fixed_t>(std::lround(65536.0 / op.scale));
    pixman_transform_init_scale(&t, step, step);
    t.matrix[0][2] = op.sx * 65536 + pixman_fixed_e;
    t.matrix[1][2] = op.sy * 65536 + pixman_fixed_e;
    pixman_image_set_transform(src, &t);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst_, 0, 0, 0, 0, op.x, op.y, n, m);
  }

  std::vector<uint32_t> frame_;
  pixman_image_t* dst_;
  std::vector<std::vector<uint32_t>> premultiplied_;
  std::vector<pixman_image_t*> images_;
};

// ---- SDL2's software renderer on an ARGB surface, blending, nearest.

class SdlSoftwarePeer : public Peer {
 public:
  const char* Name() const override { return "sdl-software"; }
  bool Init(const Art& art, std::string& why) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    target_ =
        SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth, kFrameHeight, 32, SDL_PIXELFORMAT_ARGB8888);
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
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(image.pixels.data()), image.width, image.height, 32,
          image.width * 4, SDL_PIXELFORMAT_ARGB8888);
      SDL_Texture* texture =
          surface == nullptr ? nullptr : SDL_CreateTextureFromSurface(renderer_, surface);
      SDL_FreeSurface(surface);
      if (texture == nullptr) {
        why = SDL_GetError();
        return false;
      }
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      textures_.push_back(texture);
      sizes_.push_back({image.width, image.height});
    }
    return true;
  }
  ~SdlSoftwarePeer() override {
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
          SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
          const SDL_Rect rect{op.x, op.y, op.w, op.h};
          SDL_RenderFillRect(renderer_, &rect);
          break;
        }
        case Op::kBlit: Blit(op); break;
      }
    }
    SDL_RenderFlush(renderer_);
  }
  const uint32_t* Pixels() const override { return static_cast<const uint32_t*>(target_->pixels); }

 private:
  void SetColour(uint32_t argb) {
    SDL_SetRenderDrawColor(renderer_, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                           argb >> 24);
  }
  // SDL does not wrap source coordinates: the region is cut where it
  // crosses the image's edges and each piece copied on its own.
  void Blit(const Op& op) {
    const int32_t width = sizes_[op.image].w, height = sizes_[op.image].h;
    auto at = [&](int64_t offset) { return static_cast<int32_t>(std::lround(offset * op.scale)); };
    for (int64_t u = 0; u < op.w;) {
      const int32_t c = canvas::Wrap(static_cast<int64_t>(op.sx) + u, width);
      const int64_t pw = std::min<int64_t>(width - c, op.w - u);
      for (int64_t v = 0; v < op.h;) {
        const int32_t r = canvas::Wrap(static_cast<int64_t>(op.sy) + v, height);
        const int64_t ph = std::min<int64_t>(height - r, op.h - v);
        const SDL_Rect src{c, r, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
        const SDL_Rect dst{op.x + at(u), op.y + at(v), at(u + pw) - at(u), at(v + ph) - at(v)};
        SDL_RenderCopy(renderer_, textures_[op.image], &src, &dst);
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

// ---- The memory bound: every byte a drawing covers written once (memset),
// and for an image every covered byte read from it once (memcpy).

class BoundPeer : public Peer {
 public:
  explicit BoundPeer(const Art& art) : art_(art), frame_(kPixels) {}
  const char* Name() const override { return "bound"; }
  void Compose(const Recipe& recipe) override {
    for (const Op& op : recipe.ops) {
      switch (op.kind) {
        case Op::kClear:
          std::memset(frame_.data(), static_cast<int>(op.argb & 0xFF), kPixels * 4);
          break;
        case Op::kFill: Fill(op); break;
        case Op::kBlit: Blit(op); break;
      }
    }
  }
  const uint32_t* Pixels() const override { return frame_.data(); }

 private:
  struct Span {
    int32_t x0, x1, y0, y1;
  };
  static Span Clip(int32_t x, int32_t y, int64_t n, int64_t m) {
    return Span{static_cast<int32_t>(std::max<int64_t>(x, 0)),
                static_cast<int32_t>(std::min<int64_t>(x + n, kFrameWidth)),
                static_cast<int32_t>(std::max<int64_t>(y, 0)),
                static_cast<int32_t>(std::min<int64_t>(y + m, kFrameHeight))};
  }
  void Fill(const Op& op) {
    const Span s = Clip(op.x, op.y, op.w, op.h);
    for (int32_t y = s.y0; y < s.y1; ++y) {
      std::memset(frame_.data() + y * kFrameWidth + s.x0, static_cast<int>(op.argb & 0xFF),
                  static_cast<size_t>(s.x1 - s.x0) * 4);
    }
  }
  void Blit(const Op& op) {
    const canvas::Image& image = art_.images[op.image];
    const Span s = Clip(op.x, op.y, canvas::CoveredLength(op.w, op.scale),
                        canvas::CoveredLength(op.h, op.scale));
    for (int32_t y = s.y0; y < s.y1; ++y) {
      const int32_t row =
          canvas::Wrap(canvas::SampledIndex(op.sy, y - op.y, op.scale), image.height);
      const uint32_t* src = image.pixels.data() + static_cast<size_t>(row) * image.width;
      uint32_t* dst = frame_.data() + y * kFrameWidth;
      for (int32_t x = s.x0; x < s.x1;) {
        const int32_t c = canvas::Wrap(static_cast<int64_t>(op.sx) + (x - op.x), image.width);
        const int32_t piece = std::min(image.width - c, s.x1 - x);
        std::memcpy(dst + x, src + c, static_cast<size_t>(piece) * 4);
        x += piece;
      }
    }
  }

  const Art& art_;
  std::vector<uint32_t> frame_;
};

}  // namespace

std::unique_ptr<Peer> MakeCanvasPeer(const Art& art) { return std::make_unique<CanvasPeer>(art); }
std::unique_ptr<Peer> MakeReferencePeer(const Art& art) {
  return std::make_unique<ReferencePeer>(art);
}
std::unique_ptr<Peer> MakePixmanPeer(const Art& art) { return std::make_unique<PixmanPeer>(art); }
std::unique_ptr<Peer> MakeSdlSoftwarePeer(const Art& art, std::string& why) {
  auto peer = std::make_unique<SdlSoftwarePeer>();
  if (!peer->Init(art, why)) return nullptr;
  return peer;
}
std::unique_ptr<Peer> MakeBoundPeer(const Art& art) { return std::make_unique<BoundPeer>(art); }

}  // namespace bench
