// unibite: the game in a desktop window.
#include "platform/host.h"
#include "platform/sdl_backend.h"

int main() {
  std::unique_ptr<platform::Backend> backend = platform::MakeSdlBackend();
  return platform::RunHost(*backend);
}
