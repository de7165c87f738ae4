// The audio device's side of the show's sound. The machine (show_worker.js,
// or the page itself in capture mode) posts each frame's samples with their
// place on the page's timeline of samples; this plays them in order at the
// chip's rate, skipping the gaps the timeline has where sound was dropped.
//
// Every few quanta it says which sample of the timeline it was playing at
// which sample frame of the context: the machine tops its queue up by that
// and passes it on to the page, which maps the context's audible time onto
// the timeline to draw the frame being heard. Samples it had to leave silent
// while a show was playing (the queue ran dry) are counted. Without a machine
// on its own port (capture mode) the reports go to the page.

const kReportEveryQuanta = 8; // about 20 ms at the chip's rate

class ShowSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = []; // { start, samples }, in timeline order
    this.head = 0; // samples of queue[0] already played
    this.received = 0; // the timeline's end of what was posted
    this.at = { frame: 0, position: -1 }; // the last quantum that played: where it began
    this.playing = false; // between a show's first samples and its end or a flush
    this.ending = false; // the show's last samples are in the queue
    this.played = 0;
    this.silent = 0;
    this.quanta = 0;
    this.machine = null;
    this.port.onmessage = ({ data }) => this.receive(data);
  }

  receive(data) {
    if (data.samples) {
      this.queue.push(data);
      this.received = data.start + data.samples.length;
      this.playing = true;
      this.ending = false;
    } else if (data.port) {
      // The machine's own line.
      this.machine = data.port;
      data.port.onmessage = ({ data: message }) => this.receive(message);
    } else if (data.flush) {
      this.queue = [];
      this.head = 0;
      this.playing = false;
    } else if (data.end) {
      this.ending = true;
    } else if (data.ask) {
      this.port.postMessage(this.report());
    }
  }

  // `frame` and `position`: the context's sample frame at the start of the
  // last quantum that played anything, and the timeline's sample it began
  // with (-1 before anything was played).
  report() {
    return {
      frame: this.at.frame,
      position: this.at.position,
      received: this.received,
      played: this.played,
      silent: this.silent,
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.queue.length > 0) this.at = { frame: currentFrame, position: this.queue[0].start + this.head };
    let filled = 0;
    while (filled < out.length && this.queue.length > 0) {
      const chunk = this.queue[0].samples;
      const n = Math.min(out.length - filled, chunk.length - this.head);
      out.set(chunk.subarray(this.head, this.head + n), filled);
      filled += n;
      this.head += n;
      if (this.head === chunk.length) {
        this.queue.shift();
        this.head = 0;
      }
    }
    out.fill(0, filled);
    this.played += filled;
    if (this.queue.length === 0 && this.ending) this.playing = false;
    if (this.playing) this.silent += out.length - filled;
    if (++this.quanta % kReportEveryQuanta === 0) (this.machine || this.port).postMessage(this.report());
    return true;
  }
}

registerProcessor('show-sound', ShowSound);
