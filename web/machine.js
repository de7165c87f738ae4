// The show's WebAssembly module (show.wasm): our PC model with the intro's
// core, run a frame at a time. A frame is one blur pass followed by that
// frame's span of machine time, as in intro-capture: the same frame rate
// gives the same pictures and the same samples.

export const kVgaWidth = 320;
export const kVgaHeight = 200;
// The chip's own rate, 3 579 545 Hz / 72, as a sample rate can be given.
export const kChipRateHz = 49716;
// One frame per VGA refresh: 25.175 MHz / (800 x 449), about 70.086.
export const kVgaRefreshRate = { numerator: 25175000, denominator: 800 * 449 };
export const kEscape = 27;

// Phases as the module reports them.
export const Phase = Object.freeze({ settingUp: 0, running: 1, flyingAway: 2, shuttingDown: 3, over: 4 });

// Why the module could not be had: `kind` is 'no-webassembly', 'download'
// or 'compile', for the words the page shows; the message is the detail.
export class LoadError extends Error {
  constructor(kind, message) {
    super(message);
    this.kind = kind;
  }
}

export async function compileShowModule(url = new URL('show.wasm', import.meta.url)) {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.compile !== 'function') {
    throw new LoadError('no-webassembly', 'this browser has no WebAssembly');
  }
  let response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new LoadError('download', `${url}: ${error.message}`);
  }
  if (!response.ok) throw new LoadError('download', `${url}: HTTP ${response.status} ${response.statusText}`);
  try {
    // Streaming wants the type application/wasm; many servers send .wasm as
    // application/octet-stream, and then the bytes compile just the same.
    const type = response.headers.get('Content-Type') || '';
    if (typeof WebAssembly.compileStreaming === 'function' && /^application\/wasm\b/i.test(type)) {
      return await WebAssembly.compileStreaming(response);
    }
    return await WebAssembly.compile(await response.arrayBuffer());
  } catch (error) {
    throw new LoadError('compile', `${url}: ${error.message}`);
  }
}

// The module was built for WASI but asks the system for nothing except where
// the PC model reports an internal error; that text goes to the console.
function systemStubs(memoryOf) {
  let pending = '';
  const decoder = new TextDecoder();
  return {
    fd_write(fd, iovs, iovsLength, written) {
      const view = new DataView(memoryOf().buffer);
      let total = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = view.getUint32(iovs + 8 * i, true);
        const length = view.getUint32(iovs + 8 * i + 4, true);
        pending += decoder.decode(new Uint8Array(memoryOf().buffer, base, length));
        total += length;
      }
      view.setUint32(written, total, true);
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) console.error(`show.wasm: ${line}`);
      return 0;
    },
    fd_close: () => 0,
    fd_seek: () => 70, // ESPIPE: nothing to seek
  };
}

export class Show {
  static async create(module) {
    let exports = null;
    const instance = await WebAssembly.instantiate(module, {
      wasi_snapshot_preview1: systemStubs(() => exports.memory),
    });
    exports = instance.exports;
    exports._initialize();
    return new Show(exports);
  }

  constructor(exports) {
    this.exports = exports;
  }

  // A new machine and the show's start-up. `synth`: a PC with the FM
  // synthesizer; `framesPerSecond` of machine time, as a fraction;
  // `content`: a remix's content block (bytes), or null for the built-in show.
  start({ synth = true, framesPerSecond = kVgaRefreshRate, content = null } = {}) {
    this.useContent(content);
    const { numerator, denominator } = framesPerSecond;
    if (!this.exports.show_start(synth ? 1 : 0, numerator, denominator)) {
      throw new Error('the show could not start (the PC model has too little memory)');
    }
  }

  useContent(content) {
    const bytes = content ? content.length : 0;
    if (bytes > this.exports.show_content_capacity()) throw new Error(`a content block of ${bytes} bytes is more than the show takes`);
    if (bytes) new Uint8Array(this.exports.memory.buffer, this.exports.show_content_buffer(), bytes).set(content);
    if (!this.exports.show_use_content(bytes)) throw new Error('the show refused the content block (damaged)');
  }

  // The next frame; false once the show is over.
  runFrame() {
    return this.exports.show_run_frame() === 1;
  }

  get phase() {
    return this.exports.show_phase();
  }

  get framesDrawn() {
    return this.exports.show_frames_drawn();
  }

  // The screen now: 64 000 palette indices (a view: copy it to keep it).
  vga() {
    return new Uint8Array(this.exports.memory.buffer, this.exports.show_vga(), kVgaWidth * kVgaHeight);
  }

  // How many of the last frames the module keeps for picture() and present().
  get keptFrames() {
    return this.exports.show_kept_frames();
  }

  // Frame `frame` as canvas pixels, while it is kept; null otherwise. The
  // view is valid until the next call.
  picture(frame) {
    const at = this.exports.show_picture(frame);
    return at ? new Uint8ClampedArray(this.exports.memory.buffer, at, kVgaWidth * kVgaHeight * 4) : null;
  }

  // The area the picture is shown in, in device pixels; false for a size
  // the module cannot take.
  setArea(width, height) {
    return this.exports.show_set_area(width, height) === 1;
  }

  // Frame `frame` scaled to the area as canvas pixels (a view, valid until
  // the next call), while the frame is kept; null otherwise.
  present(frame, width, height) {
    const at = this.exports.show_present(frame);
    return at ? new Uint8ClampedArray(this.exports.memory.buffer, at, width * height * 4) : null;
  }

  // Frame `frame`'s slot bytes (its palette indices and palette), while it
  // is kept; null otherwise. A view: copy it to keep it.
  frameSlot(frame) {
    const at = this.exports.show_frame_slot(frame);
    return at ? new Uint8Array(this.exports.memory.buffer, at, this.exports.show_frame_slot_size()) : null;
  }

  // Frame slot bytes made by another instance (frameSlot()) scaled to the
  // area as canvas pixels (a view, valid until the next call); null when no
  // area was set.
  presentGiven(slot, width, height) {
    new Uint8Array(this.exports.memory.buffer, this.exports.show_given_frame(), slot.length).set(slot);
    const at = this.exports.show_present_given();
    return at ? new Uint8ClampedArray(this.exports.memory.buffer, at, width * height * 4) : null;
  }

  // The palette frame `frame` was shown with: 256 colours as RGBA bytes,
  // while the frame is kept; null otherwise.
  palette(frame) {
    const at = this.exports.show_palette(frame);
    return at ? new Uint8Array(this.exports.memory.buffer, at, 256 * 4) : null;
  }

  // The last frame's sound at the chip's rate (a view: copy it to keep it).
  samples() {
    return new Float32Array(this.exports.memory.buffer, this.exports.show_samples(), this.exports.show_sample_count());
  }

  key(code) {
    this.exports.show_key(code);
  }

  extendedKey(scanCode) {
    this.exports.show_extended_key(scanCode);
  }
}
