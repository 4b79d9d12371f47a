// SPDX-License-Identifier: MIT
// The window backend on the Win32 API (host/window.h): a window of its own
// class, GDI to show the composed frame, the keyboard by scan code from the
// window's key messages, XInput pads, waveOut sound and pacing on the
// performance counter. The canvas composes every frame; Windows only shows
// it.

// windows.h first: the headers of its parts build on it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host/frame_log.h"
#include "host/key_places.h"
#include "host/process.h"
#include "host/win32/keys.h"
#include "host/win32/pads.h"
#include "host/win32/sound.h"
#include "host/window.h"
#include "platform/services.h"
#include "win32_set1_codes.h"

namespace host {

namespace {

constexpr wchar_t kClassName[] = L"unibite";
// Since Windows 10 1803; older systems refuse the flag, and Sleep with a
// 1 ms timer period stands in.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// Whether the game counts the key of a set-1 code: those of the key table,
// as on Linux, where a key outside it is no key.
bool Counted(int32_t code) {
  static const auto* counted = [] {
    auto* table = new bool[kKeyCodeCount]();  // kept to the end
    for (int32_t c : kSet1Codes) {
      if (c >= 0 && c < kKeyCodeCount) table[c] = true;
    }
    return table;
  }();
  return code >= 0 && code < kKeyCodeCount && counted[code];
}

// The caption: Shift_JIS as the game set it, in Windows' own code page 932.
std::wstring Caption(const std::string& sjis) {
  const int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) {
    MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), wide.data(), n);
  }
  return wide;
}

std::string LastError() {
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  char utf8[512] = {};
  if (text != nullptr) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    LocalFree(text);
  }
  std::string message = utf8;
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

// Says why the window cannot be had: on stderr, and, for a player who
// started the game from Explorer (no console, nothing reads stderr), in a
// message box too.
void SayFatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
  const int n = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(n, 1)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), n);
  MessageBoxW(nullptr, wide.c_str(), L"unibite", MB_OK | MB_ICONERROR);
}

// The 16 x 16 icon built into the program, as a Windows icon.
HICON MakeIcon() {
  const canvas::Image& icon = platform::BuiltInIcon();
  if (icon.width <= 0 || icon.height <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = icon.width;
  header.bV5Height = -icon.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  std::copy(icon.pixels.begin(), icon.pixels.end(), static_cast<uint32_t*>(bits));
  HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON made = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return made;
}

// The place code of the key that types `letter` ('Z', 'M') in the layout.
int32_t Typer(UINT letter, int32_t fallback) {
  const UINT mapped = MapVirtualKeyExW(letter, MAPVK_VK_TO_VSC_EX, GetKeyboardLayout(0));
  const int32_t code = ScanCodeFromMapped(mapped);
  return code < 0 ? fallback : code;
}

// The window asks for the monitor's real pixels, as on Linux: without this
// Windows would scale the whole window up, blurred, on a HiDPI screen.
void AskForRealPixels() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  const auto set = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set != nullptr && set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return;
  SetProcessDPIAware();
}

class WindowBackend : public Backend {
 public:
  explicit WindowBackend(const WindowOptions& options) : options_(options) {}

  ~WindowBackend() override {
    sound_.Close();
    if (window_ != nullptr) DestroyWindow(window_);
    if (icon_ != nullptr) DestroyIcon(icon_);
    if (timer_ != nullptr) CloseHandle(timer_);
    if (coarseTimer_) timeEndPeriod(1);
  }

  bool Open() override {
    AskForRealPixels();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_ = MakeIcon();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &WindowBackend::Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = icon_;
    windowClass.hIconSm = icon_;
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0) {
      SayFatal("unibite: cannot open a window: " + LastError());
      return false;
    }
    // 640 x 480 inside the frame, centred in the work area of the main
    // monitor.
    RECT frame = {0, 0, kFrameWidth, kFrameHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    minTrackW_ = static_cast<int>(frame.right - frame.left);
    minTrackH_ = static_cast<int>(frame.bottom - frame.top);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int workW = static_cast<int>(work.right - work.left);
    const int workH = static_cast<int>(work.bottom - work.top);
    const int x = static_cast<int>(work.left) + std::max(0, (workW - minTrackW_) / 2);
    const int y = static_cast<int>(work.top) + std::max(0, (workH - minTrackH_) / 2);
    const platform::WindowRequest& request = platform::Window();
    titleVersion_ = request.titleVersion;
    window_ = CreateWindowExW(0, kClassName, Caption(request.title).c_str(), kWindowStyle, x, y,
                              minTrackW_, minTrackH_, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
      SayFatal("unibite: cannot create the window: " + LastError());
      return false;
    }
    dc_ = GetDC(window_);
    SetStretchBltMode(dc_, COLORONCOLOR);  // whole steps: each pixel repeated
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    zTyper_ = Typer('Z', kKeyZ);
    mTyper_ = Typer('M', 0x32);
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) coarseTimer_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    std::string why;
    if (!pads_.Open(why)) std::fprintf(stderr, "unibite: no gamepads: %s\n", why.c_str());
    return true;
  }

  void PumpEvents(HostFlags& flags) override {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) closed_ = true;
      DispatchMessageW(&message);
    }
    if (closed_) flags.running = false;
    flags.active = active_;
  }

  // GDI draws on the window itself: there is no surface to lose.
  bool RestoreSurface() override { return true; }

  bool SampleKeyboard(platform::KeySample& sample) override {
    sample = platform::KeySample();
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      if (!held_.down[code]) continue;
      const int32_t counted = InLayout(code, zTyper_);
      if (counted >= 0 && counted < kKeyCodeCount) sample.down[counted] = true;
    }
    // The keys the window takes for itself never reach the game: F11, the
    // Enter of Alt+Enter until it is let go, and M wherever the layout has
    // it.
    sample.down[0x57] = false;
    if (mTyper_ >= 0 && mTyper_ < kKeyCodeCount) sample.down[InLayout(mTyper_, zTyper_)] = false;
    const bool enter = held_.down[0x1C] || held_.down[0x9C];
    chordEnter_ = enter && chordEnter_;
    if (chordEnter_) sample.down[0x1C] = sample.down[0x9C] = false;
    pads_.Sample(sample);
    lastSample_ = sample;
    return true;
  }

  bool Present(const platform::ComposedFrame& frame) override {
    FollowTitle();
    shown_ = frame.pixels->pixels;
    RECT client{};
    GetClientRect(window_, &client);
    const int w = client.right, h = client.bottom;
    if (w <= 0 || h <= 0) return true;  // minimised
    bool whole = repaint_ || w != clientW_ || h != clientH_;
    if (!whole && frame.version == shownVersion_) return true;
    int32_t top = frame.changedTop, bottom = frame.changedBottom;
    if (whole || frame.version != shownVersion_ + 1) {
      top = 0;
      bottom = kFrameHeight;
    }
    shownVersion_ = frame.version;
    if (whole && !PaintBars(w, h)) return Failed();
    clientW_ = w;
    clientH_ = h;
    if (top < bottom && !PaintRows(top, bottom)) return Failed();
    repaint_ = false;
    return true;
  }

  int64_t NowMs() override { return MonotonicNs() / 1000000; }

  void SleepUntilMs(int64_t deadlineMs) override {
    const int64_t deadlineNs = deadlineMs * 1000000;
    for (;;) {
      const int64_t left = deadlineNs - MonotonicNs();
      if (left <= 0) break;
      if (timer_ != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -std::max<int64_t>(1, left / 100);  // relative, in 100 ns
        if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
          WaitForSingleObject(timer_, INFINITE);
          continue;
        }
      }
      Sleep(static_cast<DWORD>((left + 999999) / 1000000));
    }
    // The 10 ms naps of an inactive window are not pacing waits.
    if (active_) log_.Wait(deadlineMs, MonotonicNs());
  }

  void AfterInitialize() override {
    if (options_.seed) {
      std::srand(*options_.seed);
      log_.Seed(static_cast<long long>(*options_.seed));
    } else if (log_.enabled()) {
      log_.Seed(static_cast<long long>(std::time(nullptr)));
    }
    sound_.Open(options_.muted);
    if (options_.fullscreen) ToggleFullScreen();  // as the settings or --fullscreen ask
  }

  void StartSounds(int64_t step, const platform::FrameSounds& sounds) override {
    sound_.Play(step, sounds);
  }

  void BeforeStep(int64_t /*step*/) override { stepStartNs_ = MonotonicNs(); }

  void AfterStep(int64_t step, int32_t result, const platform::ComposedFrame&) override {
    if (log_.enabled()) log_.Mixed(step, sound_.MixedFrames());
    log_.Step(step, stepStartNs_, result, &lastSample_);
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowBackend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      LRESULT result = 0;
      if (self->OnMessage(window, message, w, l, result)) return result;
    }
    return DefWindowProcW(window, message, w, l);
  }

  // True when the message was handled here, with its `result`.
  bool OnMessage(HWND window, UINT message, WPARAM w, LPARAM l, LRESULT& result) {
    switch (message) {
      case WM_CLOSE: closed_ = true; return true;
      case WM_SETFOCUS: SetActive(true); return false;
      case WM_KILLFOCUS: SetActive(false); return false;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: return OnKey(message, w, static_cast<uint32_t>(l), true);
      case WM_KEYUP:
      case WM_SYSKEYUP: return OnKey(message, w, static_cast<uint32_t>(l), false);
      case WM_SYSCHAR: return w == VK_RETURN;  // no beep for Alt+Enter
      case WM_SYSCOMMAND:
        // Alt alone (or F10) would hand the keyboard to the window menu.
        return (w & 0xFFF0) == SC_KEYMENU && l == 0;
      case WM_INPUTLANGCHANGE:
        zTyper_ = Typer('Z', kKeyZ);
        mTyper_ = Typer('M', 0x32);
        return false;
      case WM_DEVICECHANGE: pads_.Rescan(); return false;
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize.x = minTrackW_;
        info->ptMinTrackSize.y = minTrackH_;
        return true;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(l);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
      }
      case WM_ERASEBKGND: result = 1; return true;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        // What was uncovered is drawn again at once when a frame is there,
        // and in full with the next frame.
        repaint_ = true;
        RECT client{};
        GetClientRect(window, &client);
        if (shown_ != nullptr && client.right > 0 && client.bottom > 0 &&
            PaintBars(client.right, client.bottom)) {
          PaintRows(0, kFrameHeight);
        }
        return true;
      }
      default: return false;
    }
  }

  bool OnKey(UINT message, WPARAM virtualKey, uint32_t lParam, bool down) {
    int32_t code = ScanCodeFromKeyMessage(lParam);
    if (!Counted(code)) code = -1;
    if (code >= 0) held_.down[code] = down;
    const bool repeat = down && (lParam & (1u << 30)) != 0;
    if (down && !repeat) {
      const bool altEnter = virtualKey == VK_RETURN && (lParam & (1u << 29)) != 0;
      if (virtualKey == VK_F11 || altEnter) {
        if (altEnter) chordEnter_ = true;  // Alt may be let go before Enter
        ToggleFullScreen();
        Toggled();
        return true;
      }
      if (code >= 0 && code == mTyper_) {
        sound_.ToggleMute();
        Toggled();
      }
    }
    // Alt+F4 and the rest of the system's keys go on to Windows.
    return message == WM_KEYDOWN || message == WM_KEYUP || virtualKey == VK_MENU ||
           virtualKey == VK_F10;
  }

  void SetActive(bool active) {
    if (active == active_) return;
    active_ = active;
    held_ = platform::KeySample();
    // Keys held while the window was away count from now on, as on Linux:
    // a key pressed during the pause and still held is a new press.
    if (active) {
      const HKL layout = GetKeyboardLayout(0);
      for (UINT key = 8; key < 256; ++key) {
        if ((GetAsyncKeyState(static_cast<int>(key)) & 0x8000) == 0) continue;
        const int32_t code = ScanCodeFromMapped(MapVirtualKeyExW(key, MAPVK_VK_TO_VSC_EX, layout));
        if (Counted(code)) held_.down[code] = true;
      }
    }
    log_.Focus(active, MonotonicNs());
  }

  // The player switched the sound or full screen: said to whoever keeps the
  // settings for the next run.
  void Toggled() {
    if (!options_.onToggle) return;
    const bool fullScreen = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == 0;
    options_.onToggle(sound_.muted(), fullScreen);
  }

  // Borderless full screen on the window's monitor, and back to the window
  // as it was.
  void ToggleFullScreen() {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    if ((style & WS_OVERLAPPEDWINDOW) != 0) {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      placement_.length = sizeof placement_;
      if (!GetWindowPlacement(window_, &placement_) ||
          !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        std::fprintf(stderr, "unibite: cannot switch full screen: %s\n", LastError().c_str());
        return;
      }
      SetWindowLongPtrW(window_, GWL_STYLE, (style & ~LONG_PTR{WS_OVERLAPPEDWINDOW}) | WS_POPUP);
      const RECT& r = monitor.rcMonitor;
      SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
      SetWindowLongPtrW(window_, GWL_STYLE, (style & ~LONG_PTR{WS_POPUP}) | kWindowStyle);
      SetWindowPlacement(window_, &placement_);
      SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    repaint_ = true;
  }

  // Where the frame lands in a client area of w x h: the largest whole
  // scale that fits (at least 1), centred; the rest is black.
  RECT FrameRect(int w, int h) const {
    const int scale = std::max(1, std::min(w / kFrameWidth, h / kFrameHeight));
    RECT r;
    r.left = (w - kFrameWidth * scale) / 2;
    r.top = (h - kFrameHeight * scale) / 2;
    r.right = r.left + kFrameWidth * scale;
    r.bottom = r.top + kFrameHeight * scale;
    return r;
  }

  // The black bars around the picture, drawn once for each size.
  bool PaintBars(int w, int h) {
    const RECT f = FrameRect(w, h);
    const RECT bars[] = {{0, 0, w, f.top},
                         {0, f.bottom, w, h},
                         {0, f.top, f.left, f.bottom},
                         {f.right, f.top, w, f.bottom}};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (const RECT& bar : bars) {
      if (bar.right > bar.left && bar.bottom > bar.top && FillRect(dc_, &bar, black) == 0) {
        return false;
      }
    }
    return true;
  }

  // Frame rows [top, bottom), magnified by the scale, as a top-down DIB of
  // their own (the frame's words are B, G, R, X bytes, as GDI reads them).
  bool PaintRows(int32_t top, int32_t bottom) {
    RECT client{};
    GetClientRect(window_, &client);
    const RECT f = FrameRect(client.right, client.bottom);
    const int scale = (f.right - f.left) / kFrameWidth;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kFrameWidth;
    info.bmiHeader.biHeight = -(bottom - top);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const uint32_t* rows = shown_ + static_cast<size_t>(top) * kFrameWidth;
    const int lines =
        StretchDIBits(dc_, f.left, f.top + top * scale, kFrameWidth * scale, (bottom - top) * scale,
                      0, 0, kFrameWidth, bottom - top, rows, &info, DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    return lines > 0;
  }

  bool Failed() {
    repaint_ = true;
    return false;
  }

  // The caption follows SetWindowTitle once the window exists.
  void FollowTitle() {
    const platform::WindowRequest& request = platform::Window();
    if (request.titleVersion == titleVersion_) return;
    titleVersion_ = request.titleVersion;
    SetWindowTextW(window_, Caption(request.title).c_str());
  }

  WindowOptions options_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HICON icon_ = nullptr;
  HANDLE timer_ = nullptr;    // the high-resolution waitable timer
  bool coarseTimer_ = false;  // else timeBeginPeriod(1) is in force
  int minTrackW_ = 0, minTrackH_ = 0;
  WINDOWPLACEMENT placement_{};  // of the window before full screen
  uint64_t titleVersion_ = 0;
  const uint32_t* shown_ = nullptr;       // the frame's pixels last presented
  uint64_t shownVersion_ = ~uint64_t{0};  // version of the frame shown
  bool repaint_ = true;                   // the whole client area must be drawn
  int clientW_ = 0, clientH_ = 0;
  bool closed_ = false;
  bool active_ = true;
  platform::KeySample held_;  // by place, as the key messages left them
  platform::KeySample lastSample_;
  bool chordEnter_ = false;  // the Enter held went down with Alt
  int32_t zTyper_ = kKeyZ;   // the place of the key that types z (InLayout)
  int32_t mTyper_ = 0x32;    // and of the one that types m
  int64_t stepStartNs_ = 0;
  XInputPads pads_;
  WaveSound sound_;
  FrameLog log_;
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(const WindowOptions& options) {
  return std::make_unique<WindowBackend>(options);
}

}  // namespace host
