// SPDX-License-Identifier: MIT
// The ways of composing a frame that the benchmark compares: our canvas (as
// the game composes, and as it composed a fade before FillOver), its slow
// reference, pixman as a user would call it, pixman given the canvas's own
// advantages, and SDL2's software renderer.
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
  // Composes the whole frame, from its first operation (a clear) on; a way
  // that keeps frames starts from the recipe's kept frame instead (see
  // Recipe::kept), which it composes on first sight of the recipe.
  virtual void Compose(const Recipe& recipe) = 0;
  // The composed frame, 640 x 480 ARGB words, row-major.
  virtual const uint32_t* Pixels() const = 0;
};

// "canvas": composes as the game does (platform/compose), a kept frame's
// fade by FillOver in one pass.
std::unique_ptr<Peer> MakeCanvasPeer(const Art& art);
// "canvas-copy-fill": the same, but a kept frame is copied and the rest
// composed on the copy, as the game laid a fade before FillOver.
std::unique_ptr<Peer> MakeCanvasCopyFillPeer(const Art& art);
std::unique_ptr<Peer> MakeReferencePeer(const Art& art);
// "pixman": every operation as it stands, every time, scaled drawings
// sampled through a transform; kept frames are not kept.
std::unique_ptr<Peer> MakePixmanPeer(const Art& art);
// "pixman-cached": pixman given what the canvas gives itself: a resampled
// copy of each scaled drawing (made when first drawn, then drawn unscaled),
// a clear followed by an opaque fill over the whole frame written once as
// that fill, and kept frames (copied, the rest composed on the copy).
std::unique_ptr<Peer> MakePixmanCachedPeer(const Art& art);
// "fused": a straight-line AVX2 composer of the same rule, written for speed
// alone (fused_peer.cpp): each group of eight pixels through every drawing
// over it in registers, stored once.
std::unique_ptr<Peer> MakeFusedPeer(const Art& art);
// Null, with the reason in `why`, when SDL cannot make the renderer.
std::unique_ptr<Peer> MakeSdlSoftwarePeer(const Art& art, std::string& why);

// The one-frame floor: every byte of the frame written once, by memset and
// by non-temporal stores (which bypass the caches); the faster is the floor.
void FloorMemset(uint32_t* frame);
void FloorStream(uint32_t* frame);

}  // namespace bench
