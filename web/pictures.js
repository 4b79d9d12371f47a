// SPDX-License-Identifier: MIT
// The game's pictures, fetched and decoded by the browser before the game
// starts, to straight 8-bit R, G, B, A as the files hold them.
//
// The browser decodes without colour conversion and without premultiplying
// (createImageBitmap with colorSpaceConversion and premultiplyAlpha 'none');
// the pixels are read back through a WebGL texture, which keeps them as they
// are. A 2D canvas would not: it keeps premultiplied pixels, and reading its
// translucent ones back changes many of them by a step (the sparkle sheet
// alone by some 25 000). Without WebGL the 2D canvas stands in, and the page
// says so.

let gl = null;  // one WebGL context for all the pictures
let glTried = false;

function webgl() {
  if (glTried) return gl;
  glTried = true;
  try {
    const canvas = new OffscreenCanvas(1, 1);
    gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
  } catch (e) {
    gl = null;
  }
  if (gl) {
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
  }
  return gl;
}

function readWithWebGL(bitmap) {
  const g = webgl();
  if (!g) return null;
  const limit = g.getParameter(g.MAX_TEXTURE_SIZE);
  if (bitmap.width > limit || bitmap.height > limit) return null;
  const texture = g.createTexture();
  const framebuffer = g.createFramebuffer();
  try {
    g.bindTexture(g.TEXTURE_2D, texture);
    g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, bitmap);
    g.bindFramebuffer(g.FRAMEBUFFER, framebuffer);
    g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, texture, 0);
    if (g.checkFramebufferStatus(g.FRAMEBUFFER) !== g.FRAMEBUFFER_COMPLETE) return null;
    const rgba = new Uint8Array(bitmap.width * bitmap.height * 4);
    g.readPixels(0, 0, bitmap.width, bitmap.height, g.RGBA, g.UNSIGNED_BYTE, rgba);
    return g.getError() === g.NO_ERROR ? rgba : null;
  } finally {
    g.bindFramebuffer(g.FRAMEBUFFER, null);
    g.deleteFramebuffer(framebuffer);
    g.deleteTexture(texture);
  }
}

let without = false;

// Whether a picture had to be read without WebGL.
export function readsWithoutWebGL() {
  return without;
}

function readWith2d(bitmap) {
  if (!without) {
    console.warn('unibite: pictures read without WebGL; translucent edges may be a step off');
    without = true;
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

// Fetches and decodes one picture: {path, width, height, rgba} or
// {path, why} (a short reason). `fetchOne(url, name)` fetches it and its
// body, as load.js's fetchWithin does: {response, body}; by default without
// a time limit.
export async function decodePicture(base, path, fetchOne = plainFetch) {
  let response, blob;
  try {
    ({response, body: blob} = await fetchOne(new URL(path, base), path));
  } catch (e) {
    return {path, why: e.reason ?? (e.message || 'cannot be fetched')};
  }
  if (response.status === 404) return {path, why: 'HTTP 404, no such file'};
  if (!response.ok) return {path, why: `cannot be fetched (HTTP ${response.status})`};
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
  } catch (e) {
    return {path, why: 'not a PNG file, or a damaged one'};
  }
  try {
    const rgba = readWithWebGL(bitmap) ?? readWith2d(bitmap);
    return {path, width: bitmap.width, height: bitmap.height, rgba};
  } finally {
    bitmap.close();
  }
}

async function plainFetch(url) {
  const response = await fetch(url);
  return {response, body: response.ok ? await response.blob() : null};
}
