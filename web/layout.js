// SPDX-License-Identifier: MIT
// Where the 640 x 480 picture goes in the page: always whole, centred, as
// large as the window allows.
//
// It is magnified by whole steps of device pixels when that fills at least
// 80 % of the window's width or height: every pixel of the frame is then a
// sharp square of the screen's pixels (drawn "pixelated", nearest
// neighbour), as in the desktop's window. Where the best whole step would
// leave more than that empty (a phone in portrait: 1170 device pixels wide,
// so one step is 640 of them; a laptop's 1707 x 821: one step again; any
// window smaller than the frame), the picture takes the largest size of its
// shape that fits, and the browser scales it smoothly (bilinear). The art is
// drawn smooth, with soft edges and lettering: between whole steps nearest
// neighbour would make some pixels a screen pixel wider than the others,
// which shows as jagged edges and uneven strokes, where smooth scaling only
// softens what is soft already.

export const FRAME_WIDTH = 640;
export const FRAME_HEIGHT = 480;

// The share of the width or height that whole steps must fill.
export const WHOLE_STEP_FILL = 0.8;

// The picture's place for a window of `width` x `height` CSS pixels at
// device pixel ratio `ratio`: {whole, scale (device pixels per frame pixel),
// left, top, width, height (device pixels)}.
export function fit(width, height, ratio) {
  const w = Math.max(1, Math.floor(width * ratio));
  const h = Math.max(1, Math.floor(height * ratio));
  const steps = Math.min(Math.floor(w / FRAME_WIDTH), Math.floor(h / FRAME_HEIGHT));
  let scale, pictureWidth, pictureHeight;
  const whole = steps >= 1 &&
      (FRAME_WIDTH * steps >= WHOLE_STEP_FILL * w || FRAME_HEIGHT * steps >= WHOLE_STEP_FILL * h);
  if (whole) {
    scale = steps;
    pictureWidth = FRAME_WIDTH * steps;
    pictureHeight = FRAME_HEIGHT * steps;
  } else {
    scale = Math.min(w / FRAME_WIDTH, h / FRAME_HEIGHT);
    pictureWidth = Math.min(w, Math.round(FRAME_WIDTH * scale));
    pictureHeight = Math.min(h, Math.round(FRAME_HEIGHT * scale));
  }
  return {
    whole, scale, width: pictureWidth, height: pictureHeight,
    left: Math.floor((w - pictureWidth) / 2), top: Math.floor((h - pictureHeight) / 2),
  };
}

// Lays `canvas` out for the window as it is now; returns the fit.
export function place(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const at = fit(window.innerWidth, window.innerHeight, ratio);
  const style = canvas.style;
  style.width = `${at.width / ratio}px`;
  style.height = `${at.height / ratio}px`;
  style.left = `${at.left / ratio}px`;
  style.top = `${at.top / ratio}px`;
  style.imageRendering = at.whole ? 'pixelated' : 'auto';
  document.documentElement.dataset.fit = at.whole ? 'whole' : 'smooth';
  document.documentElement.dataset.orientation =
      window.innerWidth >= window.innerHeight ? 'landscape' : 'portrait';
  return at;
}
