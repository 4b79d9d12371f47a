// The ways of composing a frame that the benchmark compares: our canvas, its
// slow reference, pixman, SDL2's software renderer, and the memory bound
// (memset and memcpy of the same bytes, which mixes nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/scene.h"

namespace bench {

class Peer {
 public:
  virtual ~Peer() = default;
  virtual const char* Name() const = 0;
  // Composes the whole frame, from its first operation (a clear) on.
  virtual void Compose(const Recipe& recipe) = 0;
  // The composed frame, 640 x 480 ARGB words, row-major.
  virtual const uint32_t* Pixels() const = 0;
};

std::unique_ptr<Peer> MakeCanvasPeer(const Art& art);
std::unique_ptr<Peer> MakeReferencePeer(const Art& art);
std::unique_ptr<Peer> MakePixmanPeer(const Art& art);
// Null, with the reason in `why`, when SDL cannot make the renderer.
std::unique_ptr<Peer> MakeSdlSoftwarePeer(const Art& art, std::string& why);
std::unique_ptr<Peer> MakeBoundPeer(const Art& art);

}  // namespace bench
