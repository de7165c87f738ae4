// The live show on the page's side: the machine runs in a worker
// (show_worker.js); its frames come here with their place on the timeline of
// samples, and on each animation frame the one whose span of time is being
// heard is drawn. Heard time comes from the sound (the worklet's reports and
// the context's audible time) or, with the sound stopped or absent, from the
// wall clock the worker keeps.

import { kChipRateHz, kVgaRefreshRate } from './machine.js';

const kSamplesPerFrame = (kChipRateHz * kVgaRefreshRate.denominator) / kVgaRefreshRate.numerator;
// Buffers for frames on their way: the device's queue and latency (up to a
// few hundred ms) and a stalled page's backlog.
const kFrameBuffers = 40;
const kPhaseOver = 4;
const kBuffersReturnedTogether = 8;
const kMostFramesKept = 4 * kFrameBuffers;

export class Player {
  // `module`: the compiled show.wasm; `picture`: where frames are drawn.
  static async create(module, picture) {
    const worker = new Worker(new URL('show_worker.js', import.meta.url), { type: 'module' });
    const player = new Player(worker, picture);
    await new Promise((resolve, reject) => {
      player.onReady = resolve;
      worker.onerror = (event) => reject(new Error(event.message || 'the show\'s worker did not start'));
      worker.postMessage({ type: 'module', module });
    });
    worker.onerror = (event) => console.error(`show_worker.js: ${event.message}`);
    return player;
  }

  constructor(worker, picture) {
    this.worker = worker;
    this.picture = picture;
    this.sound = null;
    this.showId = 0;
    this.running = false;
    this.frames = []; // frames of this show not yet drawn, in order
    this.shown = null; // the frame on the canvas
    this.latest = { frame: 0, phase: 0 }; // the machine's last frame
    this.clock = 'wall';
    this.wall = null;
    this.end = Infinity;
    this.pictures = 0; // new pictures drawn
    this.released = []; // buffers on their way back
    this.ticking = false; // an animation frame is asked for
    this.tick = this.tick.bind(this);
    worker.onmessage = ({ data }) => this.receive(data);
  }

  // The sound from now on (a SoundOutput): the worker gets its own port to
  // the worklet.
  useSound(sound) {
    this.sound = sound;
    const port = sound.machinePort();
    this.worker.postMessage({ type: 'sound', port, lead: sound.leadSamples() }, [port]);
  }

  // `content`: a remix's content block, or null for the built-in show.
  begin({ synth, content = null }) {
    this.showId += 1;
    this.release(this.frames);
    this.frames = [];
    this.latest = { frame: 0, phase: 0 };
    this.end = Infinity;
    this.running = true;
    // The buffers go round between the worker and the page for the page's life.
    const buffers = this.showId > 1 ? [] : Array.from({ length: kFrameBuffers }, () => new ArrayBuffer(this.picture.slotSize));
    const withSound = !!(this.sound && synth && this.sound.running);
    this.clock = withSound ? 'sound' : 'wall';
    this.wall = null;
    this.worker.postMessage({ type: 'start', id: this.showId, synth, withSound, buffers, content }, buffers);
    // A show begun over a running one: its tick goes on.
    if (!this.ticking) requestAnimationFrame(this.tick);
    this.ticking = true;
  }

  receive(data) {
    if (data.type === 'ready') {
      if (this.onReady) this.onReady();
      return;
    }
    if (data.show !== undefined && (data.show !== this.showId || !this.running)) {
      if (data.frames) this.release(data.frames);
      if (data.report && this.sound) this.sound.report = data.report;
      return;
    }
    if (data.type === 'frames') {
      if (data.frames.length) this.latest = data.frames[data.frames.length - 1];
      this.frames.push(...data.frames);
      // A hidden page draws nothing: keep the newest frames only.
      if (this.frames.length > kMostFramesKept) this.release(this.frames.splice(0, this.frames.length - kFrameBuffers));
      if (data.report && this.sound) this.sound.report = data.report;
    } else if (data.type === 'clock') {
      this.clock = data.clock;
      if (data.wall) this.wall = data.wall;
      if (this.onClock) this.onClock(data.clock, data.why);
    } else if (data.type === 'over') {
      this.end = data.end;
      this.latest = { ...this.latest, phase: kPhaseOver };
    }
  }

  // Buffers of frames done with go back to the worker, a few at a time (each
  // message wakes its thread).
  release(frames) {
    for (const entry of frames) {
      if (entry.buffer) this.released.push(entry.buffer);
      entry.buffer = null;
    }
    if (this.released.length >= kBuffersReturnedTogether) {
      this.worker.postMessage({ type: 'buffers', buffers: this.released }, this.released);
      this.released = [];
    }
  }

  // The timeline's sample being heard (or due, on the wall clock) now.
  heardNow() {
    const now = performance.now();
    if (this.clock === 'sound' && this.sound) return this.sound.heardAt(now);
    if (!this.wall) return null;
    return this.wall.start + ((performance.timeOrigin + now - this.wall.origin) / 1000) * kChipRateHz;
  }

  tick() {
    this.ticking = this.running;
    if (!this.running) return;
    const heard = this.heardNow();
    if (heard !== null) {
      // The last frame that has begun; the ones before it are done with.
      let pick = -1;
      for (let i = 0; i < this.frames.length && this.frames[i].start <= heard; i++) {
        if (this.frames[i].buffer) pick = i;
      }
      if (pick >= 0) {
        const entry = this.frames[pick];
        const done = this.frames.splice(0, pick + 1);
        done.pop();
        this.release(done);
        if (this.shown) this.release([this.shown]);
        this.shown = entry;
        this.picture.drawSlot(new Uint8Array(entry.buffer), entry.frame);
        this.pictures += 1;
      }
      if (heard >= this.end) {
        this.running = false;
        this.release(this.frames);
        this.frames = [];
        this.ticking = false;
        if (this.onEnd) this.onEnd();
        return;
      }
    }
    requestAnimationFrame(this.tick);
  }

  key(dosKey) {
    if (!this.running || this.end !== Infinity) return;
    if ('character' in dosKey) this.worker.postMessage({ type: 'key', code: dosKey.character });
    else this.worker.postMessage({ type: 'extendedKey', scanCode: dosKey.scanCode });
  }

  // The frame being heard now, as far as the frames here tell.
  get framesHeard() {
    const heard = this.heardNow();
    if (heard === null) return 0;
    let frame = this.shown ? this.shown.frame : 0;
    for (const entry of this.frames) if (entry.start <= heard) frame = entry.frame;
    return frame;
  }
}

export { kSamplesPerFrame };
