// SPDX-License-Identifier: MIT
// Presenting through SDL's renderer (gpu_present.h).
#include "host/sdl/gpu_present.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// The name an OpenGL renderer's driver gives itself (GL_RENDERER), read in
// the renderer's own context; empty for other renderers.
std::string GlRendererName(const SDL_RendererInfo& info) {
  if (std::strncmp(info.name, "opengl", 6) != 0) return {};
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get != nullptr ? get(kGlRenderer) : nullptr;
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

// Mesa's rasterizers that run on the CPU, by the names they give.
bool SoftwareRasterizer(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (name.find(cpu) != std::string::npos) return true;
  }
  return false;
}

// Whether the machine has a graphics device a driver could accelerate
// with: a DRM node (Mesa's drivers, and most others) or NVIDIA's own.
// Without one, asking SDL for an OpenGL window only loads the GL library
// and its software rasterizer, some 60 to 80 ms of start-up for nothing.
bool HasGraphicsDevice() {
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0 ||
        std::strncmp(entry->d_name, "card", 4) == 0) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}

SDL_Rect FrameRect(int w, int h) {
  const int scale = std::max(1, std::min(w / kFrameWidth, h / kFrameHeight));
  return SDL_Rect{(w - kFrameWidth * scale) / 2, (h - kFrameHeight * scale) / 2,
                  kFrameWidth * scale, kFrameHeight * scale};
}

}  // namespace

GpuChoice ChooseGpu() {
  const char* asked = std::getenv("UNIBITE_PRESENT_GPU");
  const bool forced = asked != nullptr && std::strcmp(asked, "1") == 0;
  GpuChoice choice;
  if (!forced && !HasGraphicsDevice()) {
    choice.described = "surface (no graphics device)";
    return choice;
  }
  SDL_Window* probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  SDL_Renderer* renderer =
      probe != nullptr ? SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  SDL_RendererInfo info{};
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) {
    choice.described = std::string("surface (no accelerated renderer: ") + SDL_GetError() + ")";
  } else {
    const std::string gl = GlRendererName(info);
    const bool software = (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
                          std::strcmp(info.name, "software") == 0 || SoftwareRasterizer(gl);
    const std::string named = std::string(info.name) + (gl.empty() ? "" : " (" + gl + ")");
    choice.use = !software || forced;
    choice.described = !software ? "gpu " + named
                       : forced  ? "gpu " + named +
                                      ", a software rasterizer, asked for by "
                                      "UNIBITE_PRESENT_GPU"
                                : "surface (the renderer is " + named + ", a software rasterizer)";
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (probe != nullptr) SDL_DestroyWindow(probe);
  return choice;
}

GpuPresenter::~GpuPresenter() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool GpuPresenter::Open(SDL_Window* window, std::string& why) {
  // The host paces the frames: presenting never waits for the retrace.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_ == nullptr || !Restore()) {
    why = SDL_GetError();
    return false;
  }
  return true;
}

bool GpuPresenter::Restore() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  // The frame's words are 0xAARRGGBB, as ARGB8888 reads them; its alpha is
  // not shown (no blending), and magnifying takes the nearest texel.
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kFrameWidth, kFrameHeight);
  if (texture_ == nullptr) return false;
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  return true;
}

void GpuPresenter::OutputSize(int& w, int& h) const {
  w = h = 0;
  if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &w, &h);
}

bool GpuPresenter::Present(const canvas::Frame& frame, int32_t top, int32_t bottom) {
  if (texture_ == nullptr) return false;
  if (top < bottom) {
    const SDL_Rect rows{0, top, kFrameWidth, bottom - top};
    if (SDL_UpdateTexture(texture_, &rows, frame.pixels + top * kFrameWidth, kFrameWidth * 4) !=
        0) {
      return false;
    }
  }
  int w = 0, h = 0;
  OutputSize(w, h);
  const SDL_Rect to = FrameRect(w, h);
  // What a present leaves in the drawable is not kept: all of it is drawn.
  return SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) == 0 && SDL_RenderClear(renderer_) == 0 &&
         SDL_RenderCopy(renderer_, texture_, nullptr, &to) == 0 &&
         (SDL_RenderPresent(renderer_), true);
}

}  // namespace host
