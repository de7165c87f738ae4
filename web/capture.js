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
// comes first); the fly-away to its end. A remix plays from its `content`
// block (bytes) or its share link (`remixLink`). `onFrame(show)` after every
// frame; returns false to stop early.
async function runShow({ synth = true, frames = Infinity, escapeAt = Infinity, fps = { numerator: 70, denominator: 1 },
  content = null, remixLink = null }, onFrame) {
  const show = await theShow();
  if (remixLink) content = await import('./remix_cover.js').then((m) => m.contentOfLink(remixLink));
  show.start({ synth, framesPerSecond: fps, content: content && Uint8Array.from(content) });
  const escapeBefore = Math.min(frames + 1, escapeAt);
  for (let frame = 1; ; frame++) {
    if (frame === escapeBefore) show.key(kEscape);
    if (!show.runFrame()) break;
    if ((await onFrame(show)) === false) break;
  }
  return show;
}

// SHA-256 of every frame's 64 000 bytes of VGA memory, as hex, and how many
// samples the show played, the music's end after the last frame included.
export async function frameHashes(options) {
  const hashes = [];
  let samples = 0;
  const show = await runShow(options, async (shown) => {
    hashes.push(toHex(await crypto.subtle.digest('SHA-256', shown.vga().slice())));
    samples += shown.samples().length;
  });
  samples += show.samples().length;
  return { hashes, samples };
}

// Frame `frame` as the live page shows it: the 320 x 200 picture (RGB, base64)
// to hold against intro-capture's PNG; the picture at the canvas's size as
// the module scaled it (RGB, base64), whether the canvas holds exactly that,
// and where the canvas sits on the page (CSS pixels), so that a screenshot
// can show the browser copied it to the screen unchanged.
export async function canvasFrame(options) {
  const show = await theShow();
  const picture = new Picture(document.getElementById('screen'), document.getElementById('stage'), show);
  let drawn = null;
  await runShow(options, (shown) => {
    if (shown.framesDrawn < options.frame) return true;
    picture.draw(options.frame);
    drawn = { rgb: toRgb(shown.picture(options.frame)), scaled: shown.present(options.frame, picture.area.width, picture.area.height).slice() };
    return false;
  });
  if (!drawn) throw new Error(`the show ended before frame ${options.frame}`);
  const { canvas } = picture;
  const onCanvas = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const box = canvas.getBoundingClientRect();
  return {
    rgb: toBase64(drawn.rgb),
    width: canvas.width,
    height: canvas.height,
    box: { left: box.left, top: box.top, width: box.width, height: box.height },
    canvasIsTheModulesPicture: onCanvas.every((value, i) => value === drawn.scaled[i]),
    scaled: toBase64(toRgb(drawn.scaled)),
  };
}

function toRgb(rgba) {
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
    rgb[o] = rgba[i];
    rgb[o + 1] = rgba[i + 1];
    rgb[o + 2] = rgba[i + 2];
  }
  return rgb;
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
