// The game's entry points, called by the host (platform/host.cpp) in this
// order: ConfigureHost before the window exists, InitializeGame once the
// window, the drawing and the keyboard are ready, then StepFrame once per
// frame, 60 times a second.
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
