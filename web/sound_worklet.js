// The audio device's side of the show's sound. The page posts the machine's
// samples a frame at a time; this plays them in order at the chip's rate and
// reports how many it has played: that count is the clock the page runs the
// machine by, so picture and sound cannot drift apart. When the queue runs
// dry it plays silence and the count stands still (the machine waits too).

const kReportEveryQuanta = 8; // about 20 ms at the chip's rate

class ShowSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.head = 0; // samples of queue[0] already played
    this.played = 0;
    this.received = 0;
    this.quanta = 0;
    this.port.onmessage = ({ data }) => {
      if (data.samples) {
        this.queue.push(data.samples);
        this.received += data.samples.length;
      } else if (data.ask) {
        this.report();
      }
    };
  }

  report() {
    this.port.postMessage({ played: this.played, received: this.received, time: currentTime });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let filled = 0;
    while (filled < out.length && this.queue.length > 0) {
      const chunk = this.queue[0];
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
    if (++this.quanta % kReportEveryQuanta === 0) this.report();
    return true;
  }
}

registerProcessor('show-sound', ShowSound);
