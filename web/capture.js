// The page's deterministic mode, for its tests and for anyone who wants to
// check it: the show runs in machine time only, as intro-capture runs it, and
// hands back what it showed and played. Load the page as index.html?capture
// and call these from the console or over the DevTools protocol.

import { Show, compileShowModule, kChipRateHz } from './machine.js';
import { Picture } from './picture.js';
import { SoundOutput } from './sound.js';

const kEscape = 27;

let showPromise = null;
function theShow() {
  if (!showPromise) showPromise = compileShowModule().then((module) => Show.create(module));
  return showPromise;
}

function toHex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Runs the show as intro-capture does with the same options: `frames` main
// frames, then Escape (or Escape before frame `escapeAt` is polled, whichever
// comes first); the fly-away to its end. `onFrame(show)` after every frame;
// returns false to stop early.
async function runShow({ synth = true, frames = Infinity, escapeAt = Infinity, fps = { numerator: 70, denominator: 1 } }, onFrame) {
  const show = await theShow();
  show.start({ synth, framesPerSecond: fps });
  const escapeBefore = Math.min(frames + 1, escapeAt);
  for (let frame = 1; ; frame++) {
    if (frame === escapeBefore) show.key(kEscape);
    if (!show.runFrame()) break;
    if ((await onFrame(show)) === false) break;
  }
  return show;
}

// SHA-256 of every frame's 64 000 bytes of VGA memory, as hex, and how many
// samples the show played.
export async function frameHashes(options) {
  const hashes = [];
  let samples = 0;
  await runShow(options, async (show) => {
    hashes.push(toHex(await crypto.subtle.digest('SHA-256', show.vga().slice())));
    samples += show.samples().length;
  });
  return { hashes, samples };
}

// Frame `frame` drawn on the page's canvas as the live page draws it, read
// back: the canvas size, the whole factors, and one RGB triple per screen
// pixel (taken from the top-left device pixel of each block), base64.
export async function canvasFrame(options) {
  const picture = new Picture(document.getElementById('screen'), document.getElementById('stage'));
  let drawn = false;
  await runShow(options, (show) => {
    if (show.framesDrawn < options.frame) return true;
    picture.draw(show.picture(options.frame));
    drawn = true;
    return false;
  });
  if (!drawn) throw new Error(`the show ended before frame ${options.frame}`);
  const { canvas, factors } = picture;
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const rgb = new Uint8Array(320 * 200 * 3);
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < 320; x++) {
      const at = 4 * (y * factors.y * canvas.width + x * factors.x);
      rgb.set(pixels.subarray(at, at + 3), 3 * (y * 320 + x));
    }
  }
  // Every device pixel of a block must be its screen pixel: the sharp step.
  let blocksUneven = 0;
  for (let y = 0; y < canvas.height; y++) {
    for (let x = 0; x < canvas.width; x++) {
      const at = 4 * (y * canvas.width + x);
      const first = 3 * (Math.floor(y / factors.y) * 320 + Math.floor(x / factors.x));
      if (pixels[at] !== rgb[first] || pixels[at + 1] !== rgb[first + 1] || pixels[at + 2] !== rgb[first + 2]) blocksUneven++;
    }
  }
  return { width: canvas.width, height: canvas.height, factors, blocksUneven, rgb: toBase64(rgb) };
}

// The first `seconds` of the sound, played through the page's own worklet in
// an OfflineAudioContext at the chip's rate, as 16-bit samples (rounded and
// clipped as the WAV writer does), base64, little-endian.
export async function offlineSound({ seconds, ...options }) {
  const wanted = Math.round(seconds * kChipRateHz);
  const chunks = [];
  let total = 0;
  await runShow(options, (show) => {
    chunks.push(show.samples().slice());
    total += chunks[chunks.length - 1].length;
    return total < wanted;
  });
  const context = new OfflineAudioContext({ numberOfChannels: 1, length: wanted, sampleRate: kChipRateHz });
  const sound = await SoundOutput.open(context);
  for (const chunk of chunks) sound.play(chunk);
  // Everything queued before the first quantum is rendered.
  while ((await sound.ask()).received < total) await new Promise((resolve) => setTimeout(resolve, 10));
  const rendered = (await context.startRendering()).getChannelData(0);
  const pcm = new Int16Array(rendered.length);
  for (let i = 0; i < rendered.length; i++) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(rendered[i] * 32768)));
  return { samples: pcm.length, pcm: toBase64(new Uint8Array(pcm.buffer)) };
}
