#include "platform/sdl_backend.h"

#include <SDL.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "platform/runtime.h"
#include "platform/sjis.h"

namespace platform {

namespace {

// SDL scancodes (USB HID usages) to the PC set-1 scan codes the game uses.
int32_t ToScanCode(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_ESCAPE: return kKeyEscape;
    case SDL_SCANCODE_Z: return kKeyZ;
    case SDL_SCANCODE_UP: return kKeyUp;
    case SDL_SCANCODE_DOWN: return kKeyDown;
    default: return -1;
  }
}

class SdlBackend : public Backend {
 public:
  ~SdlBackend() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open() override {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "unibite: cannot open a window: %s\n", SDL_GetError());
      return false;
    }
    const std::string title = SjisToUtf8(Window().title.c_str());
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kFrameWidth, kFrameHeight, 0);
    if (window_ == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the window: %s\n", SDL_GetError());
      return false;
    }
    if (Window().iconResource == "GAME_ICON") {
      const canvas::Image& icon = BuiltInIcon();
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32,
          icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
      if (surface != nullptr) {
        SDL_SetWindowIcon(window_, surface);
        SDL_FreeSurface(surface);
      }
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the drawing device: %s\n", SDL_GetError());
      return false;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    if (texture_ == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the frame texture: %s\n", SDL_GetError());
      return false;
    }
    SDL_DisableScreenSaver();
    return true;
  }

  void PumpEvents(HostFlags& flags) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) flags.running = false;
      if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) flags.active = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) flags.active = false;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) flags.running = false;
      }
      if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        flags.deviceLost = true;
      }
    }
  }

  bool RestoreDevice() override { return true; }

  bool SampleKeyboard(KeySample& sample) override {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) return false;
    sample = KeySample();
    for (int i = 0; i < count; ++i) {
      if (!state[i]) continue;
      const int32_t code = ToScanCode(static_cast<SDL_Scancode>(i));
      if (code >= 0) sample.down[code] = true;
    }
    return true;
  }

  bool Present(const canvas::Frame& frame) override {
    if (SDL_UpdateTexture(texture_, nullptr, frame.pixels, kFrameWidth * 4) != 0) return false;
    if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
    SDL_RenderPresent(renderer_);
    return true;
  }

  int64_t NowMs() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void SleepUntilMs(int64_t deadlineMs) override {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadlineMs / 1000);
    ts.tv_nsec = static_cast<long>((deadlineMs % 1000) * 1000000);
    // An absolute deadline: a signal that interrupts the sleep does not
    // stretch it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace platform
