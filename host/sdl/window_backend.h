// SPDX-License-Identifier: MIT
// The window backend on SDL2: an SDL2 window and its surface, the keyboard,
// and presenting the composed frame (its interface is host/window.h).
#pragma once

#include "host/window.h"
