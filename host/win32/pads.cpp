// SPDX-License-Identifier: MIT
// XInput's pads (pads.h).
// windows.h first: the headers of its parts build on it.
// clang-format off
#include <windows.h>
#include <xinput.h>
// clang-format on

#include "host/win32/pads.h"

namespace host {

namespace {

using GetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

// The empty slots are asked again once a second of samples.
constexpr int kScanEvery = 60;

}  // namespace

XInputPads::~XInputPads() {
  if (library_ != nullptr) FreeLibrary(static_cast<HMODULE>(library_));
}

bool XInputPads::Open(std::string& why) {
  for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
    HMODULE library = LoadLibraryW(name);
    if (library == nullptr) continue;
    FARPROC get = GetProcAddress(library, "XInputGetState");
    if (get == nullptr) {
      FreeLibrary(library);
      continue;
    }
    library_ = library;
    getState_ = reinterpret_cast<void*>(get);
    return true;
  }
  why = "XInput is not installed";
  return false;
}

void XInputPads::Sample(platform::KeySample& sample) {
  if (getState_ == nullptr) return;
  const auto get = reinterpret_cast<GetState>(getState_);
  const bool scan = untilScan_-- <= 0;
  if (scan) untilScan_ = kScanEvery;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!connected_[slot] && !scan) continue;
    XINPUT_STATE state{};
    connected_[slot] = get(static_cast<DWORD>(slot), &state) == ERROR_SUCCESS;
    if (!connected_[slot]) {
      readers_[slot].Reset();  // pulled out, mid-press or not: let go
      continue;
    }
    const WORD buttons = state.Gamepad.wButtons;
    PadInput reading;
    reading.south = (buttons & XINPUT_GAMEPAD_A) != 0;
    reading.start = (buttons & XINPUT_GAMEPAD_START) != 0;
    reading.back = (buttons & XINPUT_GAMEPAD_BACK) != 0;
    reading.dpadUp = (buttons & XINPUT_GAMEPAD_DPAD_UP) != 0;
    reading.dpadDown = (buttons & XINPUT_GAMEPAD_DPAD_DOWN) != 0;
    // XInput's stick counts up as positive; the shared mapping, down.
    const int32_t y = state.Gamepad.sThumbLY;
    reading.stickY = y == -32768 ? 32767 : -y;
    readers_[slot].Sample(reading, sample);
  }
}

int XInputPads::Count() const {
  int count = 0;
  for (bool connected : connected_) count += connected ? 1 : 0;
  return count;
}

}  // namespace host
