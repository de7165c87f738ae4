// The page: a click (or a key) starts the show, Escape ends it, and "Play
// again" gives the same show once more. `?no-synth` runs it on a PC without
// the FM synthesizer.
//
// Time: the machine runs 70.086 frames a second of machine time whatever the
// display's rate. On each animation frame every machine frame now due is
// run, a little ahead of the sound device (so its queue never runs dry), and
// the frame whose time is being heard is drawn. The device's count of
// samples played is the clock; without sound the wall clock stands in.

import { Show, compileShowModule, kChipRateHz, kVgaRefreshRate } from './machine.js';
import { Picture } from './picture.js';
import { SoundOutput } from './sound.js';
import { dosKeyFor, isFullscreenToggle } from './keys.js';

const kSamplesPerFrame = (kChipRateHz * kVgaRefreshRate.denominator) / kVgaRefreshRate.numerator;
// Queued ahead of the device: more than an animation frame at 30 Hz.
const kLeadSamples = Math.round(0.05 * kChipRateHz);
// Behind by more than this, the wall clock starts afresh rather than racing.
const kMaxLagSamples = 4 * kSamplesPerFrame;

const page = {
  stage: document.getElementById('stage'),
  canvas: document.getElementById('screen'),
  start: document.getElementById('start'),
  startCover: document.getElementById('start-cover'),
  endCover: document.getElementById('end-cover'),
  again: document.getElementById('again'),
  status: document.getElementById('status'),
};

// Machine time by the wall clock, for a show without sound.
class WallClock {
  constructor() {
    this.queued = 0;
    this.restart();
  }

  restart() {
    this.origin = performance.now() - (this.queued / kChipRateHz) * 1000;
  }

  play(samples) {
    this.queued += samples.length;
  }

  playedNow() {
    const now = Math.floor(((performance.now() - this.origin) / 1000) * kChipRateHz);
    if (now - this.queued > kMaxLagSamples) {
      // A hidden tab or a stall: go on from here, not through what was missed.
      this.restart();
      return this.queued;
    }
    return now;
  }

  latencySamples() {
    return 0;
  }
}

class Player {
  constructor(show, picture) {
    this.show = show;
    this.picture = picture;
    // The frames the module keeps: the most that may wait to be seen.
    this.keptFrames = show.keptFrames;
    this.clock = null;
    this.running = false;
  }

  // Starts a show; `clock` is a SoundOutput or a WallClock.
  begin(clock, synth) {
    this.clock = clock;
    if (clock instanceof WallClock) clock.restart();
    this.show.start({ synth });
    this.produced = clock.queued;
    this.kept = []; // { frame, start }: the frames still kept, oldest first
    this.shownFrame = 0;
    this.over = false;
    this.running = true;
    this.tick = this.tick.bind(this);
    requestAnimationFrame(this.tick);
  }

  runDueFrames(now) {
    let ran = 0;
    while (!this.over && this.produced < now + kLeadSamples && ran < this.keptFrames) {
      const start = this.produced;
      if (!this.show.runFrame()) {
        this.over = true;
        break;
      }
      const samples = this.show.samples();
      this.clock.play(samples);
      this.produced += samples.length;
      this.kept.push({ frame: this.show.framesDrawn, start });
      if (this.kept.length > this.keptFrames) this.kept.shift();
      ran++;
    }
  }

  // The frame whose span of time is being heard (the oldest kept one if the
  // device is further behind than that).
  frameHeard(heard) {
    let pick = this.kept[0];
    for (const entry of this.kept) {
      if (entry.start <= heard) pick = entry;
    }
    return pick;
  }

  tick() {
    if (!this.running) return;
    const now = this.clock.playedNow();
    this.runDueFrames(now);
    const heard = now - this.clock.latencySamples();
    const pick = this.frameHeard(heard);
    if (pick && pick.frame !== this.shownFrame) {
      this.picture.draw(pick.frame);
      this.shownFrame = pick.frame;
    }
    if (this.over && now >= this.produced) {
      this.running = false;
      if (this.onEnd) this.onEnd();
      return;
    }
    requestAnimationFrame(this.tick);
  }

  // Escape and the other keys, as DOS would hand them to the intro.
  key(dosKey) {
    if (!this.running || this.over) return;
    if ('character' in dosKey) this.show.key(dosKey.character);
    else this.show.extendedKey(dosKey.scanCode);
  }
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

// What the page is doing, for whoever looks (its browser tests among them).
function publishState(player, synth) {
  window.intro = {
    get phase() {
      return player.show.phase;
    },
    get framesDrawn() {
      return player.show.framesDrawn;
    },
    get framesShown() {
      return player.shownFrame || 0;
    },
    get samplesPlayed() {
      return player.clock && player.clock.report ? player.clock.report.played : 0;
    },
    get sound() {
      return player.clock instanceof SoundOutput ? 'on' : 'off';
    },
    get running() {
      return player.running;
    },
    synth,
  };
}

async function main() {
  const params = new URLSearchParams(location.search);
  if (params.has('capture')) {
    page.startCover.hidden = true;
    document.getElementById('help').textContent = 'Capture mode: the page waits to be driven by capture.js.';
    return;
  }
  const synth = !params.has('no-synth');
  let player;
  try {
    const show = await Show.create(await compileShowModule());
    player = new Player(show, new Picture(page.canvas, page.stage, show));
  } catch (error) {
    page.start.textContent = 'The show could not be loaded';
    page.status.textContent = `${error.message}. Serve this folder over HTTP (./build.sh web) and reload.`;
    return;
  }
  publishState(player, synth);
  let sound = null;

  const begin = async () => {
    if (player.running) return;
    page.startCover.hidden = true;
    page.endCover.hidden = true;
    let clock = sound;
    if (!clock && synth) {
      try {
        clock = sound = await SoundOutput.open();
      } catch (error) {
        page.status.textContent = `No sound (${error.message}): the show runs silently at its tempo.`;
      }
    }
    if (!synth) page.status.textContent = 'A PC without the FM synthesizer: no music, and so no words.';
    player.begin(clock || new WallClock(), synth);
  };
  player.onEnd = () => {
    page.endCover.hidden = false;
    page.again.focus();
  };

  page.start.textContent = 'Click to start';
  page.start.disabled = false;
  page.start.addEventListener('click', begin, { once: true });
  page.again.addEventListener('click', begin);
  page.canvas.addEventListener('dblclick', toggleFullscreen);
  document.addEventListener('keydown', (event) => {
    if (isFullscreenToggle(event)) {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!page.startCover.hidden) {
      if (event.key.length === 1 || event.key === 'Enter' || event.key === 'Escape') {
        event.preventDefault();
        page.start.click();
      }
      return;
    }
    const dosKey = dosKeyFor(event);
    if (!dosKey || !player.running) return;
    // Keys that would move the page or its focus; the browser's own
    // function and control keys keep working.
    if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.key)) event.preventDefault();
    player.key(dosKey);
  });
}

main();
