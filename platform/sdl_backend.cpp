// The window backend on SDL2. The canvas composes every frame; SDL only opens
// the window, reads the keyboard and shows the frame, scaled by whole steps
// so that its pixels stay sharp.
#include "platform/sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/sdl_keymap.h"
#include "platform/sjis.h"

namespace platform {

namespace {

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The window whose caption follows SetWindowTitle once it exists.
SDL_Window* gTitleWindow = nullptr;

void OnTitleChanged(const std::string& sjisTitle) {
  if (gTitleWindow != nullptr) {
    SDL_SetWindowTitle(gTitleWindow, SjisToUtf8(sjisTitle.c_str()).c_str());
  }
}

// Starts SDL's video on a driver that shows something. Left to itself, SDL
// falls back to its invisible offscreen driver when there is no display, and
// the game would run where nobody sees it; so unless the user chose a driver
// in SDL_VIDEODRIVER, only the real desktop drivers are tried.
bool InitVideo(std::string& why) {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    why = std::string("video driver \"") + chosen + "\": " + SDL_GetError();
    return false;
  }
  for (const char* driver : {"x11", "wayland"}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!why.empty()) why += "; ";
    why += std::string(driver) + ": " + SDL_GetError();
  }
  why = "no display (" + why + ")";
  return false;
}

// Where the 640 x 480 frame lands in a drawable of w x h pixels: the largest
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

// Frame log (UNIBITE_FRAME_LOG=FILE): one line per event of the frame loop,
// for the real-window test and the pacing report. Lines:
//   seed S            the calendar second InitializeGame seeded rand() from
//   step N T R KEYS   StepFrame call N began its frame at monotonic T ns and
//                     returned R; KEYS is the sample's held scan codes in hex
//                     ("-" none, "unreadable" when the sample failed)
//   wait D T          a pacing sleep to D ms (monotonic) woke at T ns
//   pause T / resume T   the window lost / regained the focus
class FrameLog {
 public:
  FrameLog() {
    const char* path = std::getenv("UNIBITE_FRAME_LOG");
    if (path == nullptr || *path == '\0') return;
    file_ = std::fopen(path, "w");
    if (file_ == nullptr) {
      std::fprintf(stderr, "unibite: cannot write the frame log \"%s\"\n", path);
      return;
    }
    // Written out once per frame (at its step line) rather than per line:
    // the log must not cost the game a system call for each wait.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~FrameLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  FILE* file() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

class SdlBackend : public Backend {
 public:
  ~SdlBackend() override {
    SetTitleListener(nullptr);
    gTitleWindow = nullptr;
    DestroyDevice();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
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
    // many times more CPU without a GPU. Presentation never waits for the
    // vertical retrace either way: the host paces.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    const std::string title = SjisToUtf8(Window().title.c_str());
    window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kFrameWidth,
                         kFrameHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the window: %s\n", SDL_GetError());
      return false;
    }
    // Smaller than the frame, the picture would be cut off.
    SDL_SetWindowMinimumSize(window_, kFrameWidth, kFrameHeight);
    SetIcon();
    if (!CreateDevice()) return false;
    gTitleWindow = window_;
    SetTitleListener(&OnTitleChanged);
    SDL_DisableScreenSaver();
    return true;
  }

  void PumpEvents(HostFlags& flags) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT: flags.running = false; break;
        case SDL_WINDOWEVENT: OnWindowEvent(event.window, flags); break;
        case SDL_KEYDOWN: OnKeyDown(event.key); break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: flags.deviceLost = true; break;
        default: break;
      }
    }
  }

  bool RestoreDevice() override {
    DestroyDevice();
    return CreateDevice();
  }

  bool SampleKeyboard(KeySample& sample) override {
    int count = 0;
    stepStartNs_ = MonotonicNs();
    const Uint8* state = SDL_GetKeyboardState(&count);
    sampled_ = state != nullptr;
    if (!sampled_) return false;
    sample = KeySample();
    for (int i = 0; i < count; ++i) {
      if (!state[i]) continue;
      const int32_t code = ScanCodeFromSdl(i);
      if (code >= 0 && code < kKeyCodeCount) sample.down[code] = true;
    }
    CarryHeldKeys(sample);
    lastSample_ = sample;
    return true;
  }

  bool Present(const canvas::Frame& frame) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    if (source_ == nullptr || source_->pixels != frame.pixels) {
      if (source_ != nullptr) SDL_FreeSurface(source_);
      // SDL only reads the source of a blit.
      source_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(frame.pixels), kFrameWidth,
                                                   kFrameHeight, 32, kFrameWidth * 4,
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
    const uint64_t version = FrameVersion();
    if (!whole && version == shownVersion_) return true;
    int32_t top = 0, bottom = kFrameHeight;
    if (whole || version != shownVersion_ + 1 || !ChangedRows(version, top, bottom)) {
      top = 0;
      bottom = kFrameHeight;
    }
    shownVersion_ = version;
    if (top >= bottom) return true;
    const SDL_Rect rect = FrameRect(surface->w, surface->h);
    const int scale = rect.w / kFrameWidth;
    SDL_Rect from = {0, top, kFrameWidth, bottom - top};
    SDL_Rect to = {rect.x, rect.y + top * scale, rect.w, (bottom - top) * scale};
    const int result = scale == 1 ? SDL_BlitSurface(source_, &from, surface, &to)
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
    if (log_.file() != nullptr && active_) {
      std::fprintf(log_.file(), "wait %lld %lld\n", static_cast<long long>(deadlineMs),
                   static_cast<long long>(MonotonicNs()));
    }
  }

  void AfterInitialize() override {
    // InitializeGame seeded rand() from this same second (or, rarely, the one
    // before).
    if (log_.file() != nullptr) {
      std::fprintf(log_.file(), "seed %lld\n", static_cast<long long>(time(nullptr)));
      std::fflush(log_.file());
    }
  }

  void AfterStep(int64_t step, int32_t result, const canvas::Frame&) override {
    FILE* f = log_.file();
    if (f == nullptr) return;
    std::string keys;
    if (!sampled_) {
      keys = "unreadable";
    } else {
      char hex[8];
      for (int32_t code = 0; code < kKeyCodeCount; ++code) {
        if (!lastSample_.down[code]) continue;
        std::snprintf(hex, sizeof hex, "%s%x", keys.empty() ? "" : ",", code);
        keys += hex;
      }
      if (keys.empty()) keys = "-";
    }
    std::fprintf(f, "step %lld %lld %d %s\n", static_cast<long long>(step),
                 static_cast<long long>(stepStartNs_), result, keys.c_str());
    std::fflush(f);
  }

 private:
  void SetIcon() {
    if (Window().iconResource != "GAME_ICON") return;
    const canvas::Image& icon = BuiltInIcon();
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

  // The frame is shown through the window's own surface: measured against a
  // streaming texture and SDL_Renderer, it costs the least CPU time per
  // frame, scaled or not (bench/present). Nothing on it outlives a reset, so
  // restoring the device only means asking for the surface again.
  bool CreateDevice() {
    if (SDL_GetWindowSurface(window_) == nullptr) {
      std::fprintf(stderr, "unibite: cannot create the drawing surface: %s\n", SDL_GetError());
      return false;
    }
    target_ = nullptr;
    return true;
  }

  void DestroyDevice() {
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

  // SDL forgets every held key when the window loses the focus, and on X11
  // it learns again only of the modifiers when the focus comes back: a key
  // held through the pause would read as released. Frames run only while the
  // window is active, so the keyboard is, as far as the game can tell, read
  // at the last frame before the pause and the first one after it: a key down
  // at both counts on. Such keys are asked of the X server itself until they
  // are let go. (A key pressed and released during the pause is never seen.)
  void OnFocusGained() {
    carried_.clear();
    Display* display = X11Display();
    if (display == nullptr) return;
    char keys[32];
    XQueryKeymap(display, keys);
    for (int keycode = 8; keycode < 256; ++keycode) {
      if ((keys[keycode / 8] & (1 << (keycode % 8))) == 0) continue;
      const int32_t code = ScanCodeFromEvdev(keycode - 8);
      if (code >= 0 && code < kKeyCodeCount && lastSample_.down[code]) {
        carried_.push_back({code, keycode});
      }
    }
  }

  void CarryHeldKeys(KeySample& sample) {
    if (carried_.empty()) return;
    Display* display = X11Display();
    if (display == nullptr) return;
    char keys[32];
    XQueryKeymap(display, keys);
    std::erase_if(carried_, [&](const Carried& key) {
      // Let go, or pressed again where SDL sees it: SDL takes over.
      if ((keys[key.keycode / 8] & (1 << (key.keycode % 8))) == 0) return true;
      if (sample.down[key.code]) return true;
      sample.down[key.code] = true;
      return false;
    });
  }

  Display* X11Display() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
  }

  void SetActive(bool active, HostFlags& flags) {
    if (active == active_) return;
    active_ = active;
    flags.active = active;
    if (active) OnFocusGained();
    if (log_.file() != nullptr) {
      std::fprintf(log_.file(), "%s %lld\n", active ? "resume" : "pause",
                   static_cast<long long>(MonotonicNs()));
      std::fflush(log_.file());
    }
  }

  // F11 and Alt+Enter switch between the window and borderless full screen.
  // They stay ordinary keys for the game, which reads the whole keyboard.
  void OnKeyDown(const SDL_KeyboardEvent& event) {
    if (event.repeat) return;
    const SDL_Scancode code = event.keysym.scancode;
    const bool altEnter = (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) &&
                          (event.keysym.mod & KMOD_ALT) != 0;
    if (code != SDL_SCANCODE_F11 && !altEnter) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "unibite: cannot switch full screen: %s\n", SDL_GetError());
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Surface* source_ = nullptr;         // the canvas's frame, seen by SDL
  uint64_t shownVersion_ = ~uint64_t{0};  // FrameVersion() of what it shows
  bool repaint_ = true;                   // the whole frame must be sent again
  SDL_Surface* target_ = nullptr;         // the window surface last drawn on
  int targetW_ = 0, targetH_ = 0;
  bool active_ = true;
  bool sampled_ = false;
  KeySample lastSample_;
  struct Carried {
    int32_t code;  // set-1 scan code
    int keycode;   // X key code
  };
  std::vector<Carried> carried_;  // held through a pause, unknown to SDL
  int64_t stepStartNs_ = 0;
  FrameLog log_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace platform
