// The picture on the page: the 320 x 200 screen in the largest 4:3 area the
// stage holds, black bars around it, with sharp pixels: the look of a
// whole-number nearest upscale followed by a smooth step to the area, as the
// native window has it. The module computes that at the area's own size in
// device pixels (sharp_scaler.h), and the canvas is exactly that size at a
// whole device pixel, so the browser only copies it to the screen: without a
// GPU that is the cheapest way to this look.

import { kVgaWidth, kVgaHeight } from './machine.js';

// A mode 13h pixel on a 4:3 monitor is 5 units wide and 6 tall.
const kAspectWidth = kVgaWidth * 5;
const kAspectHeight = kVgaHeight * 6;

// The largest 4:3 rectangle in width x height (whole device pixels).
export function letterbox(width, height) {
  if (width <= 0 || height <= 0) return { width: 0, height: 0 };
  let w = width;
  let h = Math.floor((width * kAspectHeight) / kAspectWidth);
  if (h > height) {
    h = height;
    w = Math.floor((height * kAspectWidth) / kAspectHeight);
  }
  return { width: w, height: h };
}

export class Picture {
  constructor(canvas, stage, show) {
    this.canvas = canvas;
    this.stage = stage;
    this.show = show;
    this.context = canvas.getContext('2d', { alpha: false });
    this.area = { width: 0, height: 0 };
    this.frame = 0; // the frame on the canvas
    this.slot = null; // its slot bytes, when it came from another instance
    this.slotSize = show.exports.show_frame_slot_size();
    new ResizeObserver(() => this.layout()).observe(stage);
    this.watchPixelRatio();
    this.layout();
  }

  // A window moved to another screen, or zoomed: the device pixels change.
  watchPixelRatio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      this.layout();
      this.watchPixelRatio();
    }, { once: true });
  }

  layout() {
    const ratio = devicePixelRatio || 1;
    const stageWidth = Math.round(this.stage.clientWidth * ratio);
    const stageHeight = Math.round(this.stage.clientHeight * ratio);
    const area = letterbox(stageWidth, stageHeight);
    if (area.width === 0) return;
    const { canvas } = this;
    // The same size again (the observer's first call, a move): only the
    // place changes; a new canvas size would clear the picture.
    const resized = area.width !== this.area.width || area.height !== this.area.height;
    if (resized) {
      if (!this.show.setArea(area.width, area.height)) return;
      this.area = area;
      canvas.width = area.width;
      canvas.height = area.height;
    }
    canvas.style.width = `${area.width / ratio}px`;
    canvas.style.height = `${area.height / ratio}px`;
    canvas.style.left = `${Math.floor((stageWidth - area.width) / 2) / ratio}px`;
    canvas.style.top = `${Math.floor((stageHeight - area.height) / 2) / ratio}px`;
    if (resized && this.slot) this.drawSlot(this.slot, this.frame);
    else if (resized && this.frame) this.draw(this.frame);
  }

  // Shows frame `frame` of the show (one of those the module keeps).
  draw(frame) {
    const { width, height } = this.area;
    const pixels = width ? this.show.present(frame, width, height) : null;
    if (!pixels) return;
    this.context.putImageData(new ImageData(pixels, width, height), 0, 0);
    this.frame = frame;
    this.slot = null;
  }

  // Shows a frame made by another instance of the module, as the bytes of
  // its slot (Show.frameSlot()); `frame` is its number, for the record.
  drawSlot(slot, frame) {
    const { width, height } = this.area;
    this.slot = slot;
    this.frame = frame;
    const pixels = width ? this.show.presentGiven(slot, width, height) : null;
    if (pixels) this.context.putImageData(new ImageData(pixels, width, height), 0, 0);
  }
}
