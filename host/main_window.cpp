// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window.
#include "host/host.h"
#include "host/window_backend.h"

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads to talk to the desktop, keeps a few allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main() {
  std::unique_ptr<host::Backend> backend = host::MakeWindowBackend();
  return host::RunHost(*backend);
}
