// The least a page must do to show the intro: a fixed 320x200 picture in 256
// colours, re-uploaded on every animation frame that a 70 Hz machine has a new
// frame for, in a 4:3 area with black bars. The look is sharp-bilinear:
// whole-number nearest upscaling, then a smooth step to the area.
//
// ?presenter=NAME picks how (see PRESENTERS); ?presenter=none shows the black
// page with nothing running. window.floor holds the state a benchmark reads.

const WIDTH = 320, HEIGHT = 200;
const MACHINE_HZ = 70.086;  // one frame per VGA refresh

const params = new URLSearchParams(location.search);
const floor = window.floor = {
  presenter: params.get("presenter") || "2d-int",
  ready: false,
  error: null,
  animationFrames: 0,
  uploads: 0,
  backing: null,  // backing store size of the canvas, [width, height]
};

// The picture: every index in single-pixel detail, in a 3-3-2 RGB palette so that
// neighbours differ and a wrong scaling shows.
const indices = new Uint8Array(WIDTH * HEIGHT);
for (let y = 0; y < HEIGHT; y++) {
  for (let x = 0; x < WIDTH; x++) indices[y * WIDTH + x] = (x ^ y) & 255;
}
const palette = new Uint32Array(256);  // RGBA bytes in memory order
for (let i = 0; i < 256; i++) {
  const r = (i & 0xe0) * 255 / 0xe0, g = (i & 0x1c) * 255 / 0x1c, b = (i & 3) * 85;
  palette[i] = (255 << 24 | b << 16 | g << 8 | r) >>> 0;
}
const paletteBytes = new Uint8Array(palette.buffer);

function expand(rgba32) {
  for (let i = 0; i < indices.length; i++) rgba32[i] = palette[indices[i]];
}

// The area in device pixels: the largest 4:3 rectangle in the stage, which
// leaves a line of text below it as the intro's page does. The whole factors
// follow the page's rule (web/picture.js): the smallest that cover the area,
// so the smooth step only shrinks.
function layout() {
  const dpr = window.devicePixelRatio || 1;
  const stage = document.getElementById("stage");
  const w = Math.round(stage.clientWidth * dpr), h = Math.round(stage.clientHeight * dpr);
  const areaW = Math.min(w, Math.floor(h * 4 / 3)), areaH = Math.min(h, Math.floor(areaW * 3 / 4));
  const el = document.getElementById("area");
  el.style.width = areaW / dpr + "px";
  el.style.height = areaH / dpr + "px";
  const k = Math.max(1, Math.ceil(areaW / WIDTH)), m = Math.max(1, Math.ceil(areaH / HEIGHT));
  return { areaW, areaH, k, m };
}

function newCanvas(className) {
  const canvas = document.createElement("canvas");
  if (className) canvas.className = className;
  document.getElementById("area").replaceChildren(canvas);
  return canvas;
}

function setBacking(canvas, w, h) {
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  floor.backing = [w, h];
}

// --- 2D canvas presenters ------------------------------------------------

// Backing store at the whole-number scale; the compositor does the smooth step.
function canvas2dInteger(options = { alpha: false }) {
  const canvas = newCanvas();
  const ctx = canvas.getContext("2d", options);
  const small = new OffscreenCanvas(WIDTH, HEIGHT);
  const smallCtx = small.getContext("2d", { alpha: false });
  const image = new ImageData(WIDTH, HEIGHT);
  const rgba = new Uint32Array(image.data.buffer);
  return {
    resize({ k, m }) {
      setBacking(canvas, WIDTH * k, HEIGHT * m);
      ctx.imageSmoothingEnabled = false;  // reset by a resize
    },
    present() {
      expand(rgba);
      smallCtx.putImageData(image, 0, 0);
      ctx.drawImage(small, 0, 0, canvas.width, canvas.height);
    },
  };
}

// The same with the nearest upscale done here, row by row, and one putImageData.
function canvas2dIntegerPut() {
  const canvas = newCanvas();
  const ctx = canvas.getContext("2d", { alpha: false });
  let image = null, rgba = null, k = 1, m = 1;
  return {
    resize(size) {
      ({ k, m } = size);
      setBacking(canvas, WIDTH * k, HEIGHT * m);
      image = new ImageData(WIDTH * k, HEIGHT * m);
      rgba = new Uint32Array(image.data.buffer);
    },
    present() {
      const row = WIDTH * k;
      for (let y = 0; y < HEIGHT; y++) {
        const start = y * m * row;
        let o = start;
        for (let x = 0, i = y * WIDTH; x < WIDTH; x++, i++) {
          const c = palette[indices[i]];
          for (let j = 0; j < k; j++) rgba[o++] = c;
        }
        for (let j = 1; j < m; j++) rgba.copyWithin(start + j * row, start, start + row);
      }
      ctx.putImageData(image, 0, 0);
    },
  };
}

// Both steps in the canvas: nearest into a k x m offscreen canvas, then smooth into a
// backing store of the area's size, which the compositor only copies.
function canvas2dTwoStep() {
  const canvas = newCanvas();
  const ctx = canvas.getContext("2d", { alpha: false });
  const small = new OffscreenCanvas(WIDTH, HEIGHT);
  const smallCtx = small.getContext("2d", { alpha: false });
  let big = null, bigCtx = null;
  const image = new ImageData(WIDTH, HEIGHT);
  const rgba = new Uint32Array(image.data.buffer);
  return {
    resize({ areaW, areaH, k, m }) {
      setBacking(canvas, areaW, areaH);
      big = new OffscreenCanvas(WIDTH * k, HEIGHT * m);
      bigCtx = big.getContext("2d", { alpha: false });
      bigCtx.imageSmoothingEnabled = false;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = "low";  // bilinear
    },
    present() {
      expand(rgba);
      smallCtx.putImageData(image, 0, 0);
      bigCtx.drawImage(small, 0, 0, big.width, big.height);
      ctx.drawImage(big, 0, 0, canvas.width, canvas.height);
    },
  };
}

// As 2d-int on a canvas that asks to skip the compositor's buffering.
function canvas2dIntegerDesynchronized() {
  return canvas2dInteger({ alpha: false, desynchronized: true });
}

// The same look through an ImageBitmap made from the picture each frame.
function canvas2dIntegerBitmap() {
  const canvas = newCanvas();
  const ctx = canvas.getContext("2d", { alpha: false });
  const image = new ImageData(WIDTH, HEIGHT);
  const rgba = new Uint32Array(image.data.buffer);
  let pending = false;
  return {
    resize({ k, m }) {
      setBacking(canvas, WIDTH * k, HEIGHT * m);
      ctx.imageSmoothingEnabled = false;
    },
    present() {
      if (pending) return;  // the last one is still being decoded
      pending = true;
      expand(rgba);
      createImageBitmap(image).then((bitmap) => {
        ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
        bitmap.close();
        pending = false;
      });
    },
  };
}

// The picture's own size, scaled by CSS with nearest: not the same look, a bound.
function canvas2dPixelated() {
  const canvas = newCanvas("pixelated");
  const ctx = canvas.getContext("2d", { alpha: false });
  const image = new ImageData(WIDTH, HEIGHT);
  const rgba = new Uint32Array(image.data.buffer);
  setBacking(canvas, WIDTH, HEIGHT);
  return {
    resize() {},
    present() {
      expand(rgba);
      ctx.putImageData(image, 0, 0);
    },
  };
}

// A bitmap renderer: the upscaled ImageBitmap is handed to the canvas without a copy.
function bitmapInteger() {
  const canvas = newCanvas();
  const ctx = canvas.getContext("bitmaprenderer", { alpha: false });
  const image = new ImageData(WIDTH, HEIGHT);
  const rgba = new Uint32Array(image.data.buffer);
  let size = null, pending = false;
  return {
    resize({ k, m }) {
      size = { resizeWidth: WIDTH * k, resizeHeight: HEIGHT * m, resizeQuality: "pixelated" };
      floor.backing = [size.resizeWidth, size.resizeHeight];
    },
    present() {
      if (pending) return;
      pending = true;
      expand(rgba);
      createImageBitmap(image, size).then((bitmap) => {
        ctx.transferFromImageBitmap(bitmap);
        pending = false;
      });
    },
  };
}

// --- WebGL presenters ----------------------------------------------------

const VERTEX = `
attribute vec2 corner;
varying vec2 uv;
void main() {
  uv = vec2(corner.x, -corner.y) * 0.5 + 0.5;  // the picture's first row at the top
  gl_Position = vec4(corner, 0.0, 1.0);
}`;

// Sharp bilinear in one pass: inside each source texel the colour is flat, and
// only across the last output pixel at its edge does it blend, as a whole-number
// nearest upscale followed by a bilinear one would.
const SHARP = `
precision highp float;
varying vec2 uv;
uniform sampler2D picture;
uniform vec2 source;
uniform vec2 scale;
void main() {
  vec2 texel = uv * source;
  vec2 fromCentre = fract(texel) - 0.5;
  vec2 flat_ = 0.5 - 0.5 / scale;
  vec2 f = (fromCentre - clamp(fromCentre, -flat_, flat_)) * scale + 0.5;
  gl_FragColor = texture2D(picture, (floor(texel) + f) / source);
}`;

// The same from 8-bit indices and a palette, so a frame uploads 64 KB, not 256 KB;
// the blend is done here on four looked-up colours.
const SHARP_PALETTE = `
precision highp float;
varying vec2 uv;
uniform sampler2D picture;
uniform sampler2D colours;
uniform vec2 source;
uniform vec2 scale;
vec4 at(vec2 texel) {
  float index = texture2D(picture, (clamp(texel, vec2(0.0), source - 1.0) + 0.5) / source).r;
  return texture2D(colours, vec2((index * 255.0 + 0.5) / 256.0, 0.5));
}
void main() {
  vec2 texel = uv * source;
  vec2 fromCentre = fract(texel) - 0.5;
  vec2 flat_ = 0.5 - 0.5 / scale;
  vec2 p = floor(texel) + (fromCentre - clamp(fromCentre, -flat_, flat_)) * scale;
  vec2 base = floor(p), t = p - base;
  gl_FragColor = mix(mix(at(base), at(base + vec2(1.0, 0.0)), t.x),
                     mix(at(base + vec2(0.0, 1.0)), at(base + vec2(1.0, 1.0)), t.x), t.y);
}`;

const NEAREST = `
precision mediump float;
varying vec2 uv;
uniform sampler2D picture;
void main() { gl_FragColor = texture2D(picture, uv); }`;

function glProgram(gl, fragment) {
  const program = gl.createProgram();
  for (const [type, source] of [[gl.VERTEX_SHADER, VERTEX], [gl.FRAGMENT_SHADER, fragment]]) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      throw new Error("shader: " + gl.getShaderInfoLog(shader));
    }
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error("program: " + gl.getProgramInfoLog(program));
  gl.useProgram(program);
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, "corner");
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  return program;
}

function glTexture(gl, unit, filter, format, w, h) {
  const texture = gl.createTexture();
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, null);
  return texture;
}

function glContext(canvas) {
  const gl = canvas.getContext("webgl", {
    alpha: false, antialias: false, depth: false, stencil: false,
    premultipliedAlpha: false, preserveDrawingBuffer: false, powerPreference: "low-power",
  });
  if (!gl) throw new Error("WebGL is not available in this browser");
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  return gl;
}

// The whole area in device pixels, drawn by the sharp-bilinear shader.
function webglSharp() {
  const canvas = newCanvas();
  const gl = glContext(canvas);
  const program = glProgram(gl, SHARP);
  glTexture(gl, 0, gl.LINEAR, gl.RGBA, WIDTH, HEIGHT);
  gl.uniform1i(gl.getUniformLocation(program, "picture"), 0);
  gl.uniform2f(gl.getUniformLocation(program, "source"), WIDTH, HEIGHT);
  const scale = gl.getUniformLocation(program, "scale");
  const rgba = new Uint32Array(WIDTH * HEIGHT), bytes = new Uint8Array(rgba.buffer);
  return {
    resize({ areaW, areaH }) {
      setBacking(canvas, areaW, areaH);
      gl.viewport(0, 0, areaW, areaH);
      gl.uniform2f(scale, Math.max(1, Math.floor(areaW / WIDTH)), Math.max(1, Math.floor(areaH / HEIGHT)));
    },
    present() {
      expand(rgba);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
  };
}

// As webgl-sharp, the palette applied by the shader.
function webglSharpPalette() {
  const canvas = newCanvas();
  const gl = glContext(canvas);
  const program = glProgram(gl, SHARP_PALETTE);
  glTexture(gl, 0, gl.NEAREST, gl.LUMINANCE, WIDTH, HEIGHT);
  glTexture(gl, 1, gl.NEAREST, gl.RGBA, 256, 1);
  gl.activeTexture(gl.TEXTURE0);
  gl.uniform1i(gl.getUniformLocation(program, "picture"), 0);
  gl.uniform1i(gl.getUniformLocation(program, "colours"), 1);
  gl.uniform2f(gl.getUniformLocation(program, "source"), WIDTH, HEIGHT);
  const scale = gl.getUniformLocation(program, "scale");
  return {
    resize({ areaW, areaH }) {
      setBacking(canvas, areaW, areaH);
      gl.viewport(0, 0, areaW, areaH);
      gl.uniform2f(scale, Math.max(1, Math.floor(areaW / WIDTH)), Math.max(1, Math.floor(areaH / HEIGHT)));
    },
    present() {
      gl.activeTexture(gl.TEXTURE1);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE, paletteBytes);
      gl.activeTexture(gl.TEXTURE0);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, gl.LUMINANCE, gl.UNSIGNED_BYTE, indices);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
  };
}

// Nearest into a whole-number-scaled backing store; the compositor does the smooth step.
function webglInteger() {
  const canvas = newCanvas();
  const gl = glContext(canvas);
  const program = glProgram(gl, NEAREST);
  glTexture(gl, 0, gl.NEAREST, gl.RGBA, WIDTH, HEIGHT);
  gl.uniform1i(gl.getUniformLocation(program, "picture"), 0);
  const rgba = new Uint32Array(WIDTH * HEIGHT), bytes = new Uint8Array(rgba.buffer);
  return {
    resize({ k, m }) {
      setBacking(canvas, WIDTH * k, HEIGHT * m);
      gl.viewport(0, 0, WIDTH * k, HEIGHT * m);
    },
    present() {
      expand(rgba);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
  };
}

// --- The page's own presenter ---------------------------------------------

// What the intro's page does (web/picture.js): the module scales the picture to
// the area in one pass and the canvas, exactly that size, is only copied to
// the screen. Served with the page's machine.js, picture.js and show.wasm
// beside this file; the picture is a fixed frame of the show (the scaling's
// cost does not depend on what the picture holds).
async function pagePresenter(part = "all") {
  const [{ Show, compileShowModule }, { Picture }] = await Promise.all([import("./machine.js"), import("./picture.js")]);
  const show = await Show.create(await compileShowModule());
  show.start({ synth: false });
  for (let i = 0; i < 300; i++) show.runFrame();
  const canvas = document.createElement("canvas");
  canvas.style.position = "absolute";
  const stage = document.getElementById("stage");
  stage.append(canvas);
  const picture = new Picture(canvas, stage, show);
  const frame = show.framesDrawn;
  return {
    resize() {
      floor.backing = [canvas.width, canvas.height];
    },
    present() {
      if (part === "scale") {
        show.present(frame, picture.area.width, picture.area.height);
      } else if (part === "put") {
        // The same pixels put again and again: what the canvas and the
        // compositor cost without the scaling.
        if (!this.pixels) this.pixels = new ImageData(show.present(frame, picture.area.width, picture.area.height).slice(), picture.area.width, picture.area.height);
        picture.context.putImageData(this.pixels, 0, 0);
      } else {
        picture.draw(frame);
      }
    },
  };
}

const PRESENTERS = {
  "page": pagePresenter,
  // The page's presenter in parts: the module's scaling alone (nothing shown),
  // and the canvas with the compositor alone.
  "page-scale": () => pagePresenter("scale"),
  "page-put": () => pagePresenter("put"),
  "2d-int": canvas2dInteger,
  "2d-int-bitmap": canvas2dIntegerBitmap,
  "2d-int-put": canvas2dIntegerPut,
  "2d-two-step": canvas2dTwoStep,
  "2d-int-desync": canvas2dIntegerDesynchronized,
  "2d-pixelated": canvas2dPixelated,
  "bitmap-int": bitmapInteger,
  "webgl-sharp": webglSharp,
  "webgl-sharp-palette": webglSharpPalette,
  "webgl-int": webglInteger,
};
floor.presenters = ["none", ...Object.keys(PRESENTERS)];

function fail(message) {
  floor.error = message;
  const note = document.getElementById("note");
  note.textContent = message;
  note.hidden = false;
}

async function start() {
  if (floor.presenter === "none") {
    floor.ready = true;
    return;
  }
  const make = PRESENTERS[floor.presenter];
  if (!make) {
    fail("no presenter " + floor.presenter + "; choose one of " + floor.presenters.join(", "));
    return;
  }
  let presenter;
  try {
    presenter = await make();
  } catch (e) {
    fail(floor.presenter + " cannot run here: " + e.message);
    return;
  }
  presenter.resize(layout());
  addEventListener("resize", () => presenter.resize(layout()));
  let first = null, shown = -1;
  const frame = (now) => {
    requestAnimationFrame(frame);
    floor.animationFrames++;
    if (first === null) first = now;
    const due = Math.floor((now - first) * MACHINE_HZ / 1000);
    if (due > shown) {
      shown = due;
      presenter.present();
      floor.uploads++;
    }
  };
  requestAnimationFrame(frame);
  floor.ready = true;
}

layout();
start();
