// SPDX-License-Identifier: MIT
// The game's entry points, called by the host (host/host.cpp) in this order:
// ConfigureHost before the window exists, InitializeGame once the window,
// the drawing and the keyboard are ready, then StepFrame once per frame, 60
// times a second.
//
// What the game owns. All of its state is the one record GameState
// (state.h: every field, its start value and what ResetRound does to it, in
// one list), plus rand()'s seed. It reads no clock and no file but its
// pictures and font at start-up; it counts time in frames. It reaches the
// world only through the operations of platform/ops.h: key counts,
// drawing, texture and font slots, the caption. It never looks at their
// results (but for the key counts and the width of the score, which places
// its counter word) and knows nothing of SDL, windows or the host.
//
// How a frame flows. StepFrame clears the frame to opaque black and runs the
// routine of the current scene: the opening (opening.cpp), the mode menu
// (menu.cpp), a round (play.cpp, with the PlayMode of its scene: tempo,
// target, cloche and poses), or a result screen (result.cpp). A routine
// first updates the state from the key counts, then draws the whole frame
// from the state; it changes the screen only by writing `scene`, and the new
// scene's routine first runs on the next frame. Then StepFrame looks at
// Escape and quitRequested. The drawing is recorded by the platform and
// composed once the frame is done, so the order of the calls is the order
// of the layers on the picture.
#pragma once

#include <cstdint>

// Sets the window caption and icon; runs before the window is made.
void ConfigureHost();

// Loads the pictures (kPictures, in order) and the two fonts, seeds rand()
// from the clock and sets the start values of the game state.
void InitializeGame();

// Runs one frame: clears to opaque black, runs the current scene, then
// returns -1 to end the program (Escape held, or quit chosen) or 0 to go on.
int32_t StepFrame();
