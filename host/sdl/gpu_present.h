// SPDX-License-Identifier: MIT
// Presenting on the GPU: the 640 x 480 frame uploaded to a streaming texture
// (only the rows that changed) and magnified by SDL's renderer, by whole
// steps with nearest filtering, where that renderer runs on a GPU. Without
// one, SDL's OpenGL renderer runs on a software rasterizer (Mesa's
// llvmpipe, softpipe or swrast) and costs many times the window surface's
// CPU (docs/performance.md): there the window backend keeps to the surface.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/canvas.h"

namespace host {

// What SDL's renderer would run on, asked in a hidden window of its own.
struct GpuChoice {
  bool use = false;       // present through the renderer
  std::string described;  // the renderer and why, for the frame log
};

// `use` when SDL's renderer is accelerated and not a software rasterizer
// (its OpenGL renderer's name is read); or, whatever it runs on, when the
// environment sets UNIBITE_PRESENT_GPU=1 (the window test that holds this
// path to the replay's pixels on llvmpipe asks for it so). Where the
// machine has no graphics device at all, SDL is not asked.
GpuChoice ChooseGpu();

class GpuPresenter {
 public:
  GpuPresenter() = default;
  GpuPresenter(const GpuPresenter&) = delete;
  GpuPresenter& operator=(const GpuPresenter&) = delete;
  ~GpuPresenter();

  // The renderer and its texture on `window`, which was made with
  // SDL_WINDOW_OPENGL; false (with SDL's reason in `why`) when either
  // cannot be made.
  bool Open(SDL_Window* window, std::string& why);

  // Uploads frame rows [top, bottom) and shows the whole texture in the
  // window's drawable, at the largest whole scale that fits, centred on
  // black. False when SDL fails; the next call should then upload every row.
  bool Present(const canvas::Frame& frame, int32_t top, int32_t bottom);

  // The drawable's size in pixels, which a frame not changed since it was
  // last shown must be shown again for when it changes.
  void OutputSize(int& w, int& h) const;

  // The renderer lost its textures (a device reset): made again.
  bool Restore();

 private:
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace host
