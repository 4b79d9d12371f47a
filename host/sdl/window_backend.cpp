// SPDX-License-Identifier: MIT
// The window backend on SDL2 (window_backend.h). The canvas composes every
// frame; SDL only opens the window, reads the keyboard and shows the frame.
#include "host/sdl/window_backend.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "host/frame_log.h"
#include "host/sdl/gamepad.h"
#include "host/sdl/gpu_present.h"
#include "host/sdl/sdl_keymap.h"
#include "host/sdl/sound_player.h"
#include "host/sdl/video_driver.h"
#include "host/sdl/x11.h"
#include "platform/services.h"
#include "platform/sjis.h"

namespace host {

namespace {

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Writes frame rows [top, bottom) magnified by `scale` at `rect` straight
// into a surface of 32-bit pixels with 8-bit channels, with the canvas's
// own kernels: several times cheaper than SDL's scaled blit, which copies a
// pixel at a time, and no intermediate. False, writing nothing, for any
// other kind of surface, which SDL's blits convert to.
bool CopyScaled(const canvas::Frame& frame, int32_t top, int32_t bottom, int scale,
                const SDL_Rect& rect, SDL_Surface* surface) {
  canvas::PixelOrder order;
  switch (surface->format->format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_ARGB8888: order = canvas::PixelOrder::kXrgb8888; break;
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_ABGR8888: order = canvas::PixelOrder::kXbgr8888; break;
    default: return false;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const bool done = canvas::ScaleRows(frame, top, bottom, scale, surface->pixels, surface->pitch,
                                      surface->w, surface->h, rect.x, rect.y, order);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return done;
}

// Where the 640 x 480 frame lands in a surface of w x h pixels: the largest
// whole scale that fits (at least 1), centred, the rest left black.
SDL_Rect FrameRect(int w, int h) {
  const int scale = std::max(1, std::min(w / kFrameWidth, h / kFrameHeight));
  SDL_Rect rect;
  rect.w = kFrameWidth * scale;
  rect.h = kFrameHeight * scale;
  rect.x = (w - rect.w) / 2;
  rect.y = (h - rect.h) / 2;
  return rect;
}

// The keys the window takes for itself never reach the game: F11, the Enter
// of Alt+Enter (until it is let go, also when Alt is let go first), and M
// (mute) wherever the keyboard layout has it. `chordEnter` says that the
// Enter held is a chord's; it ends when Enter is up.
void DropWindowKeys(platform::KeySample& sample, bool& chordEnter) {
  const auto code = [](SDL_Scancode key) { return ScanCodeFromSdl(key); };
  const auto drop = [&sample](int32_t key) {
    if (key >= 0 && key < kKeyCodeCount) sample.down[key] = false;
  };
  drop(code(SDL_SCANCODE_F11));
  drop(code(SDL_GetScancodeFromKey(SDLK_m)));
  const int32_t enter = code(SDL_SCANCODE_RETURN), padEnter = code(SDL_SCANCODE_KP_ENTER);
  const bool enterDown = sample.down[enter] || sample.down[padEnter];
  const bool alt = sample.down[code(SDL_SCANCODE_LALT)] || sample.down[code(SDL_SCANCODE_RALT)];
  chordEnter = enterDown && (chordEnter || alt);
  if (chordEnter) {
    drop(enter);
    drop(padEnter);
  }
}

class WindowBackend : public Backend {
 public:
  explicit WindowBackend(const WindowOptions& options) : options_(options) {}

  ~WindowBackend() override {
    sound_.Close();
    ForgetSurface();
    gpu_.reset();  // before its window
    if (window_ != nullptr) DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open() override {
    std::string why;
    if (!InitVideo(why)) {
      std::fprintf(stderr, "unibite: cannot open a window: %s\n", why.c_str());
      return false;
    }
    // On X11 the window surface is a shared-memory image of the X server's;
    // left alone, SDL would route it through an OpenGL texture, which costs
    // many times more CPU without a GPU (see below). Presenting never waits
    // for the vertical retrace either way: the host paces.
    const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    if (x11) CatchX11Errors();
    const platform::WindowRequest& request = platform::Window();
    titleVersion_ = request.titleVersion;
    const std::string title = platform::SjisToUtf8(request.title.c_str());
    // Full screen is asked for as the window is made: a window that opens
    // small and then grows would be seen doing so. A GPU magnifies the
    // frame for next to nothing; a software rasterizer would cost far more
    // than the surface (gpu_present.h).
    GpuChoice gpu = ChooseGpu();
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (options_.fullscreen ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : Uint32{0});
    window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kFrameWidth,
                         kFrameHeight, flags | (gpu.use ? SDL_WINDOW_OPENGL : 0));
    if (window_ != nullptr && gpu.use) {
      gpu_ = std::make_unique<GpuPresenter>();
      if (!gpu_->Open(window_, why)) {
        gpu_.reset();
        gpu.described = "surface (the renderer could not be opened: " + why + ")";
        DestroyWindow(window_);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kFrameWidth, kFrameHeight, flags);
      }
    }
    if (window_ == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the window: %s\n", SDL_GetError());
      return false;
    }
    log_.Presenting(gpu.described);
    SetOldWindowName(window_, request.title);
    // Smaller than the frame, the picture would be cut off.
    SDL_SetWindowMinimumSize(window_, kFrameWidth, kFrameHeight);
    SetIcon();
    // Where the X server's pixels are of a kind SDL's shared-memory image
    // cannot hold (a 30-bit screen), SDL converts them through its renderer
    // instead, at some cost. Nothing in SDL draws on an 8-bit screen.
    const Uint32 format = SDL_GetWindowPixelFormat(window_);
    if (x11 && format != SDL_PIXELFORMAT_UNKNOWN) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (gpu_ == nullptr && SDL_GetWindowSurface(window_) == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the drawing surface: %s%s\n", SDL_GetError(),
                   format == SDL_PIXELFORMAT_UNKNOWN
                       ? " (the screen's pixel depth is not supported: use 16, 24 or 30 bits)"
                       : "");
      return false;
    }
    SDL_DisableScreenSaver();
    zTyper_ = ZTyper();
    if (!pads_.Open(why)) std::fprintf(stderr, "unibite: no gamepads: %s\n", why.c_str());
    return true;
  }

  void PumpEvents(HostFlags& flags) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      const bool muted = sound_.muted();
      if (sound_.OnEvent(event)) {
        if (sound_.muted() != muted) Toggled();
        continue;
      }
      switch (event.type) {
        case SDL_QUIT: flags.running = false; break;
        case SDL_WINDOWEVENT: OnWindowEvent(event.window, flags); break;
        // The renderer's drawable or textures were lost: all is sent again.
        case SDL_RENDER_TARGETS_RESET: repaint_ = true; break;
        case SDL_RENDER_DEVICE_RESET:
          if (gpu_ != nullptr) gpu_->Restore();
          repaint_ = true;
          break;
        case SDL_KEYDOWN: OnKeyDown(event.key); break;
        case SDL_KEYMAPCHANGED: zTyper_ = ZTyper(); break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: pads_.OnEvent(event); break;
        default: break;
      }
    }
    // Destroyed by another client: as good as closed.
    if (X11WindowGone()) flags.running = false;
  }

  // Nothing drawn on the window surface outlives it, so making it again
  // only means asking for it. The host asks once a frame until it comes; a
  // failure is said once, and so is the recovery.
  bool RestoreSurface() override {
    if (gpu_ != nullptr) {
      repaint_ = true;
      return gpu_->Restore();
    }
    ForgetSurface();
    const bool ok = SDL_GetWindowSurface(window_) != nullptr;
    if (!ok && !surfaceFailureSaid_) {
      std::fprintf(stderr, "unibite: cannot get the window's surface: %s (trying again)\n",
                   SDL_GetError());
      surfaceFailureSaid_ = true;
    } else if (ok && surfaceFailureSaid_) {
      std::fprintf(stderr, "unibite: the window's surface is back\n");
      surfaceFailureSaid_ = false;
    }
    return ok;
  }

  bool SampleKeyboard(platform::KeySample& sample) override {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    sampled_ = state != nullptr;
    if (!sampled_) return false;
    sample = platform::KeySample();
    for (int i = 0; i < count; ++i) {
      if (!state[i]) continue;
      const int32_t code = InLayout(ScanCodeFromSdl(i), zTyper_);
      if (code >= 0 && code < kKeyCodeCount) sample.down[code] = true;
    }
    heldThroughPause_.Carry(window_, sample);
    DropWindowKeys(sample, chordEnter_);
    pads_.Sample(sample);
    lastSample_ = sample;
    return true;
  }

  bool Present(const platform::ComposedFrame& frame) override {
    FollowTitle();
    if (gpu_ != nullptr) return PresentOnGpu(frame);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    if (source_ == nullptr || source_->pixels != frame.pixels->pixels) {
      if (source_ != nullptr) SDL_FreeSurface(source_);
      // SDL only reads the source of a blit.
      source_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(frame.pixels->pixels),
                                                   kFrameWidth, kFrameHeight, 32, kFrameWidth * 4,
                                                   SDL_PIXELFORMAT_RGB888);
      if (source_ == nullptr) return false;
      SDL_SetSurfaceBlendMode(source_, SDL_BLENDMODE_NONE);
    }
    // A new surface (the window was made, resized or switched to full screen)
    // starts black; the bars around the picture are never drawn on after.
    bool whole = repaint_;
    if (surface != target_ || surface->w != targetW_ || surface->h != targetH_) {
      if (SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0)) != 0) return false;
      target_ = surface;
      targetW_ = surface->w;
      targetH_ = surface->h;
      whole = true;
    }
    // Most frames repeat most of the last one (a menu, a result screen, a
    // round between bites): only the band of rows that composing changed is
    // copied and sent to the display. A frame the game drew exactly as the
    // last one is not looked at again. Only when the window shows the frame
    // just before this one is the band enough; otherwise all rows go.
    if (!whole && frame.version == shownVersion_) return true;
    int32_t top = frame.changedTop, bottom = frame.changedBottom;
    if (whole || frame.version != shownVersion_ + 1) {
      top = 0;
      bottom = kFrameHeight;
    }
    shownVersion_ = frame.version;
    if (top >= bottom) return true;
    const SDL_Rect rect = FrameRect(surface->w, surface->h);
    const int scale = rect.w / kFrameWidth;
    SDL_Rect from = {0, top, kFrameWidth, bottom - top};
    SDL_Rect to = {rect.x, rect.y + top * scale, rect.w, (bottom - top) * scale};
    const int result = CopyScaled(*frame.pixels, top, bottom, scale, rect, surface) ? 0
                       : scale == 1 ? SDL_BlitSurface(source_, &from, surface, &to)
                                    : SDL_BlitScaled(source_, &from, surface, &to);
    if (result != 0) {
      repaint_ = true;
      return false;
    }
    repaint_ = false;
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    return SDL_UpdateWindowSurfaceRects(window_, &to, 1) == 0;
  }

  int64_t NowMs() override { return MonotonicNs() / 1000000; }

  void SleepUntilMs(int64_t deadlineMs) override {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadlineMs / 1000);
    ts.tv_nsec = static_cast<long>((deadlineMs % 1000) * 1000000);
    // An absolute deadline: a signal that interrupts the sleep does not
    // stretch it, and the time spent composing the frame is not added to it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    // The 10 ms naps of an inactive window are not pacing waits.
    if (active_) log_.Wait(deadlineMs, MonotonicNs());
  }

  void AfterInitialize() override {
    if (options_.seed) {
      std::srand(*options_.seed);
      log_.Seed(static_cast<long long>(*options_.seed));
    } else if (log_.enabled()) {
      // InitializeGame seeded rand() from this same second (or, rarely, the
      // one before).
      log_.Seed(static_cast<long long>(std::time(nullptr)));
    }
    // The sounds come from the same folder as the pictures just read.
    sound_.Open(options_.muted);
  }

  void StartSounds(int64_t step, const platform::FrameSounds& sounds) override {
    sound_.Play(step, sounds);
  }

  void BeforeStep(int64_t /*step*/) override { stepStartNs_ = MonotonicNs(); }

  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame&) override {
    if (log_.enabled()) {
      int64_t heardStep = 0, delayNs = 0;
      if (sound_.TakeDelay(heardStep, delayNs)) log_.Heard(heardStep, delayNs);
      log_.Mixed(step, sound_.MixedFrames());
    }
    log_.Step(step, stepStartNs_, result, sampled_ ? &lastSample_ : nullptr);
  }

 private:
  // As the surface path below, with the renderer's drawable for the
  // surface: a frame drawn exactly as the last one is not sent again, and
  // only the rows that changed are uploaded.
  bool PresentOnGpu(const platform::ComposedFrame& frame) {
    int w = 0, h = 0;
    gpu_->OutputSize(w, h);
    const bool resized = w != targetW_ || h != targetH_;
    targetW_ = w;
    targetH_ = h;
    if (!repaint_ && !resized && frame.version == shownVersion_) return true;
    int32_t top = frame.changedTop, bottom = frame.changedBottom;
    if (repaint_ || frame.version != shownVersion_ + 1) {
      top = 0;
      bottom = kFrameHeight;
    }
    if (frame.version == shownVersion_ && !repaint_) top = bottom = 0;  // only resized
    shownVersion_ = frame.version;
    const bool shown = gpu_->Present(*frame.pixels, top, bottom);
    repaint_ = !shown;
    return shown;
  }

  void SetIcon() {
    if (platform::Window().iconResource != "GAME_ICON") return;
    const canvas::Image& icon = platform::BuiltInIcon();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
      std::fprintf(stderr, "unibite: cannot make the window icon: %s\n", SDL_GetError());
      return;
    }
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
  }

  // The caption follows SetWindowTitle once the window exists.
  void FollowTitle() {
    const platform::WindowRequest& request = platform::Window();
    if (request.titleVersion == titleVersion_) return;
    titleVersion_ = request.titleVersion;
    SDL_SetWindowTitle(window_, platform::SjisToUtf8(request.title.c_str()).c_str());
    SetOldWindowName(window_, request.title);
  }

  void ForgetSurface() {
    if (source_ != nullptr) SDL_FreeSurface(source_);
    source_ = nullptr;
    target_ = nullptr;
  }

  void OnWindowEvent(const SDL_WindowEvent& event, HostFlags& flags) {
    switch (event.event) {
      case SDL_WINDOWEVENT_FOCUS_GAINED: SetActive(true, flags); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: SetActive(false, flags); break;
      case SDL_WINDOWEVENT_CLOSE: flags.running = false; break;
      // The display lost what was shown (uncovered, restored): send it all.
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN: repaint_ = true; break;
      default: break;
    }
  }

  void SetActive(bool active, HostFlags& flags) {
    if (active == active_) return;
    active_ = active;
    flags.active = active;
    if (active) heldThroughPause_.OnFocusGained(window_, lastSample_, zTyper_);
    log_.Focus(active, MonotonicNs());
  }

  // F11 and Alt+Enter switch between the window and borderless full screen.
  // The game reads the whole keyboard, so SampleKeyboard hides them.
  void OnKeyDown(const SDL_KeyboardEvent& event) {
    if (event.repeat) return;
    const SDL_Scancode code = event.keysym.scancode;
    const bool altEnter = (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) &&
                          (event.keysym.mod & KMOD_ALT) != 0;
    if (code != SDL_SCANCODE_F11 && !altEnter) return;
    // Alt may be let go before Enter, even before a sample sees them.
    if (altEnter) chordEnter_ = true;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "unibite: cannot switch full screen: %s\n", SDL_GetError());
      return;
    }
    Toggled();
  }

  void Toggled() {
    if (!options_.onToggle) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                      SDL_WINDOW_FULLSCREEN_DESKTOP;
    options_.onToggle(sound_.muted(), full);
  }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<GpuPresenter> gpu_;     // presenting on the GPU; null: the surface
  uint64_t titleVersion_ = 0;             // of the caption the window shows
  SDL_Surface* source_ = nullptr;         // the composer's frame, seen by SDL
  uint64_t shownVersion_ = ~uint64_t{0};  // version of the frame it shows
  bool repaint_ = true;                   // the whole frame must be sent again
  bool surfaceFailureSaid_ = false;       // a lost surface was reported
  SDL_Surface* target_ = nullptr;         // the window surface last drawn on
  int targetW_ = 0, targetH_ = 0;
  bool active_ = true;
  bool sampled_ = false;  // the last sample could be read
  platform::KeySample lastSample_;
  bool chordEnter_ = false;  // the Enter held went down with Alt
  KeysHeldThroughPause heldThroughPause_;
  Gamepads pads_;           // read into the keyboard's sample
  int32_t zTyper_ = kKeyZ;  // the place of the key that types z (InLayout)
  int64_t stepStartNs_ = 0;
  FrameLog log_;
  WindowOptions options_;
  SoundPlayer sound_;
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(const WindowOptions& options) {
  return std::make_unique<WindowBackend>(options);
}

}  // namespace host
