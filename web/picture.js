// The picture on the page: the 320 x 200 screen in the largest 4:3 area the
// stage holds, black bars around it. Sharp pixels first: the canvas holds
// the screen scaled by whole factors (nearest neighbour), the smallest that
// cover the area in device pixels; the browser's compositor then takes the
// canvas to the area's exact size with a smooth scale, which only ever
// shrinks a little. So it looks as the native window does.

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

// Whole factors for the sharp step: the smallest that cover the area.
export function upscaleFactors(area) {
  return {
    x: Math.max(1, Math.ceil(area.width / kVgaWidth)),
    y: Math.max(1, Math.ceil(area.height / kVgaHeight)),
  };
}

export class Picture {
  constructor(canvas, stage) {
    this.canvas = canvas;
    this.stage = stage;
    this.screen = document.createElement('canvas');
    this.screen.width = kVgaWidth;
    this.screen.height = kVgaHeight;
    this.screenContext = this.screen.getContext('2d');
    this.context = canvas.getContext('2d', { alpha: false });
    this.factors = { x: 1, y: 1 };
    this.last = null;
    new ResizeObserver(() => this.layout()).observe(stage);
    this.watchPixelRatio();
    this.layout();
  }

  // A window moved to another screen, or zoomed: the device pixels change.
  watchPixelRatio() {
    const query = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
    query.addEventListener('change', () => {
      this.layout();
      this.watchPixelRatio();
    }, { once: true });
  }

  layout() {
    const ratio = devicePixelRatio || 1;
    const area = letterbox(Math.round(this.stage.clientWidth * ratio), Math.round(this.stage.clientHeight * ratio));
    if (area.width === 0) return;
    this.factors = upscaleFactors(area);
    const width = kVgaWidth * this.factors.x;
    const height = kVgaHeight * this.factors.y;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.canvas.style.width = `${area.width / ratio}px`;
    this.canvas.style.height = `${area.height / ratio}px`;
    if (this.last) this.paint();
  }

  // Shows 320 x 200 canvas pixels (RGBA bytes).
  draw(pixels) {
    this.screenContext.putImageData(new ImageData(pixels, kVgaWidth, kVgaHeight), 0, 0);
    this.last = true;
    this.paint();
  }

  paint() {
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.screen, 0, 0, this.canvas.width, this.canvas.height);
  }
}
