// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window.
#include "host/host.h"
#include "host/window_backend.h"

int main() {
  std::unique_ptr<host::Backend> backend = host::MakeWindowBackend();
  return host::RunHost(*backend);
}
