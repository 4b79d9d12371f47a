// SPDX-License-Identifier: MIT
// unibite: the game in a desktop window.
//
//   unibite [--mute]
//
// --mute starts with the sound muted (M mutes and unmutes while playing).
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/window_backend.h"

int main(int argc, char** argv) {
  host::WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mute") == 0) {
      options.muted = true;
    } else {
      std::fprintf(stderr, "unibite: unknown argument \"%s\" (usage: unibite [--mute])\n", argv[i]);
      return 2;
    }
  }
  std::unique_ptr<host::Backend> backend = host::MakeWindowBackend(options);
  return host::RunHost(*backend);
}
