// SPDX-License-Identifier: MIT
// unibite-present-bench: what showing one 640 x 480 frame costs on this
// display, for each way SDL can show it, at scales 1 to 4 (scale 2 is a
// window of 1280 x 960, as in full screen on a common monitor; 4 is full
// screen on a 3840 x 2160 one).
//
//   streaming texture + SDL_Renderer (the driver SDL picks, then "software")
//   the window surface + SDL_BlitSurface / SDL_BlitScaled
//   the window surface + canvas::ScaleRows (the canvas's own magnifying)
//
// Each way presents the same changing frame N times back to back and reports
// the wall time and the process's CPU time per frame (CPU includes the
// threads a driver starts, such as Mesa's llvmpipe; the X server's own time
// is not in it). Needs a display.
#include <SDL.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace {

constexpr int kW = 640, kH = 480;

double Seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Compose(uint32_t* frame, int n) {
  // A frame that changes every time, so that nothing can be cached.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      frame[y * kW + x] =
          0xFF000000u | static_cast<uint32_t>(static_cast<uint32_t>(x + n) * 2654435761u >> 8);
    }
  }
}

struct Result {
  std::string name;
  double wallMs = 0, cpuMs = 0;
};

SDL_Rect Centred(int w, int h) {
  int s = std::min(w / kW, h / kH);
  if (s < 1) s = 1;
  return SDL_Rect{(w - kW * s) / 2, (h - kH * s) / 2, kW * s, kH * s};
}

bool RunRenderer(const char* driver, int scale, int frames, Result& out) {
  if (driver != nullptr) SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  SDL_Window* window = SDL_CreateWindow("present", 0, 0, kW * scale, kH * scale, 0);
  if (window == nullptr) return false;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    SDL_DestroyWindow(window);
    return false;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kW, kH);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  std::vector<uint32_t> frame(kW * kH);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  const SDL_Rect rect = Centred(w, h);
  double wall = 0, cpu = 0;
  for (int i = 0; i < frames + 10; ++i) {
    Compose(frame.data(), i);
    SDL_PumpEvents();
    const double w0 = Seconds(CLOCK_MONOTONIC), c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    SDL_UpdateTexture(texture, nullptr, frame.data(), kW * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &rect);
    SDL_RenderPresent(renderer);
    if (i >= 10) {  // the first presents set things up
      wall += Seconds(CLOCK_MONOTONIC) - w0;
      cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    }
  }
  out.name = std::string("texture+renderer(") + info.name + ")";
  out.wallMs = wall * 1000 / frames;
  out.cpuMs = cpu * 1000 / frames;
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return true;
}

// With `canvas`, the frame is magnified by canvas::ScaleRows straight into
// the window surface, where its pixel layout allows.
bool RunSurface(int scale, int frames, bool canvas, Result& out) {
  SDL_Window* window = SDL_CreateWindow("present", 0, 0, kW * scale, kH * scale, 0);
  if (window == nullptr) return false;
  auto frame = std::make_unique<canvas::Frame>();
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormatFrom(frame->pixels, kW, kH, 32, kW * 4, SDL_PIXELFORMAT_RGB888);
  double wall = 0, cpu = 0;
  bool ok = source != nullptr;
  for (int i = 0; ok && i < frames + 10; ++i) {
    Compose(frame->pixels, i);
    SDL_PumpEvents();
    const double w0 = Seconds(CLOCK_MONOTONIC), c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
      ok = false;
      break;
    }
    SDL_Rect rect = Centred(surface->w, surface->h);
    const Uint32 format = surface->format->format;
    if (canvas) {
      if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_BGR888) {
        ok = false;
        break;
      }
      ok = canvas::ScaleRows(*frame, 0, kH, rect.w / kW, surface->pixels, surface->pitch,
                             surface->w, surface->h, rect.x, rect.y,
                             format == SDL_PIXELFORMAT_RGB888 ? canvas::PixelOrder::kXrgb8888
                                                              : canvas::PixelOrder::kXbgr8888);
    } else if (scale == 1) {
      SDL_BlitSurface(source, nullptr, surface, &rect);
    } else {
      SDL_BlitScaled(source, nullptr, surface, &rect);
    }
    SDL_UpdateWindowSurface(window);
    if (i >= 10) {
      wall += Seconds(CLOCK_MONOTONIC) - w0;
      cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    }
  }
  out.name = canvas ? "window surface+canvas::ScaleRows" : "window surface+blit";
  out.wallMs = wall * 1000 / frames;
  out.cpuMs = cpu * 1000 / frames;
  if (source != nullptr) SDL_FreeSurface(source);
  SDL_DestroyWindow(window);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: unibite-present-bench [FRAMES]\n");
    return 2;
  }
  // The window surface is SDL's own framebuffer, not a texture in disguise.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "unibite-present-bench: no display: %s\n", SDL_GetError());
    return 1;
  }
  std::printf("%-34s %5s %10s %10s\n", "way", "scale", "wall ms", "cpu ms");
  for (int scale : {1, 2, 3, 4}) {
    Result r;
    if (RunRenderer(nullptr, scale, frames, r)) {
      std::printf("%-34s %5d %10.3f %10.3f\n", r.name.c_str(), scale, r.wallMs, r.cpuMs);
    }
    if (RunRenderer("software", scale, frames, r)) {
      std::printf("%-34s %5d %10.3f %10.3f\n", r.name.c_str(), scale, r.wallMs, r.cpuMs);
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    for (bool canvas : {false, true}) {
      if (RunSurface(scale, frames, canvas, r)) {
        std::printf("%-34s %5d %10.3f %10.3f\n", r.name.c_str(), scale, r.wallMs, r.cpuMs);
      }
    }
  }
  SDL_Quit();
  return 0;
}
