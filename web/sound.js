// The show's sound in the page: one AudioContext at the chip's own rate for
// the page's life, the worklet that plays the machine's samples
// (sound_worklet.js), and the context's audible time on the page's clock.

import { kChipRateHz } from './machine.js';

// How far the machine keeps its sound ahead of the worklet beyond one
// device callback: enough for the machine's thread to answer a report.
const kLeadMarginSeconds = 0.04;

export class SoundOutput {
  // Opens the audio device. Call it from a user gesture (a click or a key):
  // browsers start sound only then. Throws when Web Audio is missing or the
  // device cannot be had; a context the browser keeps suspended is no error
  // (resume() tries again, from the next gesture).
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
    try {
      await output.connect();
    } catch (error) {
      output.close();
      throw error;
    }
    return output;
  }

  constructor(context) {
    this.context = context;
    this.queued = 0; // the timeline's end of what play() posted
    // The worklet's latest report: from the page's own port in capture mode,
    // passed on by the machine's worker in the live show.
    this.report = { frame: 0, position: -1, received: 0, played: 0, silent: 0 };
    this.offset = null; // audible context seconds minus page seconds, smoothed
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
      this.reportAt = performance.now();
      if (this.onReport) this.onReport(data);
    };
    this.node.connect(context.destination);
    if (context instanceof AudioContext) this.resume();
  }

  get running() {
    return this.context.state === 'running';
  }

  // Asks the browser to let the sound run; true once it does. From a user
  // gesture this is allowed; without one the context may stay suspended.
  async resume() {
    if (this.context.state === 'closed') return false;
    if (this.context.state !== 'running') {
      await Promise.race([this.context.resume().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 1000))]);
    }
    return this.running;
  }

  // A port on which another thread (the machine's) posts samples and hears
  // the worklet's reports.
  machinePort() {
    const channel = new MessageChannel();
    this.node.port.postMessage({ port: channel.port1 }, [channel.port1]);
    return channel.port2;
  }

  // Samples the machine keeps queued ahead of the worklet.
  leadSamples() {
    const callback = this.context.baseLatency || 0.02;
    return Math.round((callback + kLeadMarginSeconds) * this.context.sampleRate);
  }

  // Queues samples at the end of the timeline (the page's own machine, in
  // capture mode). Copied: the view may be into the machine.
  play(samples) {
    const copy = new Float32Array(samples);
    const start = this.queued;
    this.queued += copy.length; // before the transfer empties it
    this.node.port.postMessage({ start, samples: copy }, [copy.buffer]);
  }

  // The sample frame of the context being heard at `now` (performance.now()).
  // The context's clock moves in device-callback steps; its output time stamp
  // is followed smoothly, so that a display frame sees the time move on by a
  // display frame's length.
  audibleFrame(now) {
    const { context } = this;
    const stamp = typeof context.getOutputTimestamp === 'function' ? context.getOutputTimestamp() : null;
    let offset;
    if (stamp && stamp.performanceTime > 0) {
      offset = stamp.contextTime - stamp.performanceTime / 1000;
    } else {
      offset = context.currentTime - (context.outputLatency || 0) - (context.baseLatency || 0) - now / 1000;
    }
    if (this.offset === null || Math.abs(offset - this.offset) > 0.05) this.offset = offset;
    else this.offset += (offset - this.offset) * 0.03;
    return (now / 1000 + this.offset) * context.sampleRate;
  }

  // The timeline's sample being heard at `now`, by the worklet's last
  // report; null before the worklet has played anything.
  heardAt(now) {
    const { frame, position, received } = this.report;
    if (position < 0) return null;
    return Math.min(received, position + (this.audibleFrame(now) - frame));
  }

  // What the worklet reports when asked: { played, received, ... }.
  ask() {
    return new Promise((resolve) => {
      const previous = this.onReport;
      this.onReport = (data) => {
        this.onReport = previous;
        resolve(data);
      };
      this.node.port.postMessage({ ask: true });
    });
  }

  close() {
    if (this.node) this.node.disconnect();
    if (this.context.close && this.context.state !== 'closed') return this.context.close().catch(() => {});
    return Promise.resolve();
  }
}
