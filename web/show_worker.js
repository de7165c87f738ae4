// The machine's own thread: the show runs here, off the page's main thread,
// so that a busy page (a long script, a garbage collection, a slow phone's
// animation frames) cannot starve the sound. Each frame's samples go straight
// to the sound worklet over a port of its own, and its picture (palette
// indices and palette, the module's frame slot) to the page, which draws the
// frame whose sound is being heard.
//
// Two clocks pace the machine. On the sound clock it keeps `lead` samples
// queued ahead of the worklet, topping up whenever the worklet says how far
// it has played; the lead covers one device callback and a margin, not the
// page's pauses, so Escape is heard soon. When the worklet falls silent (the
// context suspended, the device taken) the machine goes on by the wall clock,
// its sound dropped, and back on the sound clock when the worklet plays again.
//
// Positions are counted on one timeline of samples for the page's life: a
// show starts where the last one ended, and samples dropped on the wall clock
// leave a gap in it, which the worklet skips.

import { Show, kChipRateHz, kVgaRefreshRate } from './machine.js';

const kSamplesPerFrame = (kChipRateHz * kVgaRefreshRate.denominator) / kVgaRefreshRate.numerator;
// On the wall clock, frames are made this far before their time, two at a
// wake-up.
const kWallLeadSamples = Math.round(2 * kSamplesPerFrame + 0.01 * kChipRateHz);
const kWallBatchSamples = 2 * kSamplesPerFrame;
// Behind by more than this, the wall clock starts afresh rather than racing.
const kMaxLagSamples = 4 * kSamplesPerFrame;
// No word from a worklet that should be playing for this long: it has stopped.
const kSilentWorkletMs = 300;
// A queue that ran dry grows by this much, up to the most: this thread was
// late (a slow or busy machine), and a gap is worse than a later Escape.
const kLeadStepSamples = Math.round(0.02 * kChipRateHz);
const kMostLeadSamples = Math.round(0.15 * kChipRateHz);

let show = null;
let soundPort = null;
let leadSamples = 0;
let timeline = 0; // where the next frame's samples go
let run = null; // the current show: { id, over }
let clock = 'wall';
let wall = null; // { origin (ms since the epoch), start (timeline) }
let wallTimer = 0;
let report = null; // the worklet's latest: { position, received, ... }
let reportAt = 0;
let soundFrom = 0; // timeline where the sound clock last took over
const pool = []; // slot buffers the page has given back
let made = []; // frames made since the last post to the page
let madeBuffers = [];

function nowMs() {
  return performance.timeOrigin + performance.now();
}

// What happened goes to the page at the end of each wake-up, in one message.
function post(message, transfer = []) {
  flush();
  self.postMessage(message, transfer);
}

function flush() {
  if (made.length === 0 && !report) return;
  self.postMessage({ type: 'frames', show: run ? run.id : 0, frames: made, report }, madeBuffers);
  made = [];
  madeBuffers = [];
}

// The samples the machine made in its last step go on the timeline (and to
// the worklet on the sound clock); returns where they start.
function queueSamples() {
  const samples = show.samples();
  const start = timeline;
  timeline += samples.length;
  if (clock === 'sound' && samples.length > 0) {
    const copy = new Float32Array(samples);
    soundPort.postMessage({ start, samples: copy }, [copy.buffer]);
  }
  return start;
}

function runFrame() {
  if (!show.runFrame()) {
    // The step that ends the show made the music's end: the voices dying
    // away. The show is over once it has been heard.
    queueSamples();
    run.over = true;
    post({ type: 'over', show: run.id, end: timeline });
    if (soundPort) soundPort.postMessage({ end: true });
    return false;
  }
  const start = queueSamples();
  const frame = show.framesDrawn;
  // Without a buffer given back (the page is behind) only the picture is
  // left out: the machine and its sound go on.
  const buffer = pool.pop() || null;
  if (buffer) new Uint8Array(buffer).set(show.frameSlot(frame));
  made.push({ frame, start, phase: show.phase, buffer });
  if (buffer) madeBuffers.push(buffer);
  return true;
}

function setClock(next, why) {
  if (clock === next) return;
  clock = next;
  if (next === 'wall') {
    if (soundPort) soundPort.postMessage({ flush: true });
    startWallClock(timeline - kWallLeadSamples, why);
  } else {
    clearTimeout(wallTimer);
    wall = null;
    soundFrom = timeline;
    post({ type: 'clock', clock: 'sound', why });
  }
}

// Sample `start` of the timeline is due now.
function startWallClock(start, why) {
  wall = { origin: nowMs(), start };
  post({ type: 'clock', clock: 'wall', why, wall });
  wallTick();
}

function wallTick() {
  clearTimeout(wallTimer);
  if (!run || run.over || clock !== 'wall') return;
  const due = wall.start + ((nowMs() - wall.origin) / 1000) * kChipRateHz;
  if (due - timeline > kMaxLagSamples) {
    // A stall (a sleeping machine, a hidden tab): go on from here.
    startWallClock(timeline, 'behind');
    return;
  }
  while (!run.over && timeline < due + kWallLeadSamples) runFrame();
  flush();
  if (run.over) return;
  const waitMs = ((timeline - kWallLeadSamples + kWallBatchSamples - due) / kChipRateHz) * 1000;
  wallTimer = setTimeout(wallTick, Math.max(1, waitMs));
}

function topUpSound() {
  if (!run || run.over || clock !== 'sound') return;
  const playedTo = report && report.position >= soundFrom ? report.position : soundFrom;
  while (!run.over && timeline - playedTo < leadSamples) runFrame();
}

function onReport({ data }) {
  if (report && data.silent > report.silent) leadSamples = Math.min(kMostLeadSamples, leadSamples + kLeadStepSamples);
  report = data;
  reportAt = performance.now();
  if (clock === 'wall' && run && !run.over) setClock('sound', 'the worklet plays');
  topUpSound();
  flush();
}

// The worklet stopped reporting: the context is suspended or its device gone.
setInterval(() => {
  if (clock === 'sound' && run && !run.over && performance.now() - reportAt > kSilentWorkletMs) {
    setClock('wall', 'the worklet is silent');
  }
}, 100);

const handlers = {
  async module({ module }) {
    show = await Show.create(module);
    post({ type: 'ready' });
  },
  sound({ port, lead }) {
    soundPort = port;
    soundPort.onmessage = onReport;
    leadSamples = lead;
  },
  // `withSound`: the worklet is playing (else the machine starts on the wall
  // clock, and the worklet's first report brings the sound in). `content`:
  // a remix's content block, or null for the built-in show.
  start({ id, synth, withSound, buffers, content }) {
    flush();
    pool.push(...buffers);
    show.start({ synth, content });
    run = { id, over: false };
    clearTimeout(wallTimer);
    if (soundPort) soundPort.postMessage({ flush: true });
    reportAt = performance.now();
    soundFrom = timeline;
    if (withSound && soundPort) {
      clock = 'sound';
      post({ type: 'clock', clock, why: 'start' });
      topUpSound();
    } else {
      clock = 'wall';
      startWallClock(timeline, 'start');
    }
  },
  key({ code }) {
    if (run && !run.over) show.key(code);
  },
  extendedKey({ scanCode }) {
    if (run && !run.over) show.extendedKey(scanCode);
  },
  buffers({ buffers }) {
    pool.push(...buffers);
  },
};

self.onmessage = ({ data }) => {
  handlers[data.type](data);
};
