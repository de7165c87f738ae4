// The show's sound in the page: an AudioContext at the chip's own rate and
// the worklet that plays the machine's samples (sound_worklet.js).

import { kChipRateHz } from './machine.js';

export class SoundOutput {
  // Opens the audio device. Call it from a user gesture (a click or a key):
  // browsers start sound only then. Throws when Web Audio is missing or the
  // device cannot be had.
  static async open(context = null) {
    if (!context) {
      if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') {
        throw new Error('this browser has no Web Audio');
      }
      // 'playback': larger device buffers, fewer wake-ups (measured cheaper); the
      // page shows the frame being heard, so the longer latency does not show.
      context = new AudioContext({ sampleRate: kChipRateHz, latencyHint: 'playback' });
    }
    const output = new SoundOutput(context);
    await output.connect();
    return output;
  }

  constructor(context) {
    this.context = context;
    this.queued = 0; // samples posted
    this.report = { played: 0, time: 0 };
  }

  async connect() {
    const { context } = this;
    await context.audioWorklet.addModule(new URL('sound_worklet.js', import.meta.url));
    this.node = new AudioWorkletNode(context, 'show-sound', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
    });
    this.node.port.onmessage = ({ data }) => {
      this.report = data;
      if (this.onReport) this.onReport(data);
    };
    this.node.connect(context.destination);
    if (context instanceof AudioContext && context.state !== 'running') {
      await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 1000))]);
      if (context.state !== 'running') throw new Error('the browser did not let the sound start');
    }
  }

  // Queues a frame's samples (copied: the view may be into the machine).
  play(samples) {
    const copy = new Float32Array(samples);
    this.queued += copy.length; // before the transfer empties it
    this.node.port.postMessage({ samples: copy }, [copy.buffer]);
  }

  // Samples the device has played by now: the worklet's last count, moved on
  // by the audio clock since, never past what was queued.
  playedNow() {
    const { played, time } = this.report;
    const since = Math.max(0, this.context.currentTime - time) * this.context.sampleRate;
    return Math.min(this.queued, played + Math.floor(since));
  }

  // Samples between being played and being heard.
  latencySamples() {
    const seconds = (this.context.outputLatency || 0) + (this.context.baseLatency || 0);
    return Math.round(seconds * this.context.sampleRate);
  }

  // What the worklet reports when asked: { played, received, time }.
  ask() {
    return new Promise((resolve) => {
      this.onReport = (data) => {
        this.onReport = null;
        resolve(data);
      };
      this.node.port.postMessage({ ask: true });
    });
  }

  close() {
    this.node.disconnect();
    if (this.context.close) return this.context.close();
    return Promise.resolve();
  }
}
