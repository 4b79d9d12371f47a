// SPDX-License-Identifier: MIT
// The game's sound effects through Web Audio, as the desktop plays them: the
// same seven files (the module names them, from the game's table of
// sounds), decoded before the game starts, each started on the frame that
// asks for it, in the same call as that frame (the module hands each effect
// over as the frame has run), at the desktop's low volume.
//
// Browsers let a page make sound only after a gesture of the player (a key,
// a click, a tap). The audio context is made at once, so that the effects
// can be decoded, and stays suspended until then; every key, tap and button
// of the page asks it to resume. An effect asked for while it is still
// suspended is started all the same when a gesture came within the last
// second: it sounds as soon as the context runs, so the bite or the step of
// the menu that the first key makes is heard. Effects asked for with no
// gesture near (a gamepad's buttons are no gesture to most browsers) are
// left out, rather than kept to sound all at once later.
//
// Muted, no effect starts, and those playing stop. Without Web Audio, or
// for an effect that cannot be loaded, the game plays on without it, with
// a line on the console.

// The desktop's volume (its mixer's channels at 40 %).
const VOLUME = 0.4;

// How long after a gesture an effect may wait for the context to run.
const GESTURE_MS = 1000;

export class Sound {
  constructor(muted) {
    this.muted = muted;
    this.buffers = [];  // by effect number; undefined for one not loaded
    this.names = [];
    this.playing = new Set();
    this.gestureAt = -Infinity;
    this.context = null;
    const Context = window.AudioContext ?? window.webkitAudioContext;
    if (Context === undefined) {
      console.warn('unibite: this browser has no Web Audio; playing without sound');
      return;
    }
    try {
      this.context = new Context({latencyHint: 'interactive'});
      this.gain = this.context.createGain();
      this.gain.gain.value = VOLUME;
      this.gain.connect(this.context.destination);
    } catch (error) {
      console.warn(`unibite: playing without sound: ${error.message}`);
      this.context = null;
    }
  }

  // Fetches and decodes the effects: `files` by effect number, each
  // {name, url, label}; `fetch(url, label)` fetches one (load.js). An effect
  // that fails is left out with a line on the console.
  async load(files, fetchOne) {
    this.names = files.map((f) => f.name);
    if (this.context === null) return;
    await Promise.all(files.map(async (file, effect) => {
      try {
        const bytes = await fetchOne(file.url, file.label);
        this.buffers[effect] = await this.context.decodeAudioData(bytes);
      } catch (error) {
        console.warn(`unibite: cannot load sound "${file.label}": ${error.message}`);
      }
    }));
  }

  // A key, tap or click of the player: the moment browsers let the context
  // run. `gesture` false for an input that may not count as one (a
  // gamepad's button): the context is asked all the same.
  unlock(gesture = true) {
    if (this.context === null) return;
    if (gesture) this.gestureAt = performance.now();
    if (this.context.state !== 'running') this.context.resume().catch(() => {});
  }

  // Starts effect number `effect` now.
  play(effect) {
    const buffer = this.buffers[effect];
    if (this.muted || buffer === undefined) return;
    if (this.context.state !== 'running' && performance.now() - this.gestureAt > GESTURE_MS) return;
    const source = this.context.createBufferSource();
    source.buffer = buffer;
    source.connect(this.gain);
    source.addEventListener('ended', () => this.playing.delete(source));
    this.playing.add(source);
    source.start();
  }

  setMuted(muted) {
    this.muted = muted;
    if (!muted) return;
    for (const source of this.playing) source.stop();
    this.playing.clear();
  }

  // The effect's name for one of the buffers (for the tests' trace).
  nameOf(buffer) {
    const effect = this.buffers.indexOf(buffer);
    return effect >= 0 ? this.names[effect] : null;
  }

  // The context's latency figures, seconds: the output's processing
  // (baseLatency) and the way to the speaker (outputLatency).
  latency() {
    if (this.context === null) return null;
    return {base: this.context.baseLatency ?? null, output: this.context.outputLatency ?? null,
            rate: this.context.sampleRate, state: this.context.state};
  }
}
