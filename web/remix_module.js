// The maker's WebAssembly module (maker.wasm): the remix library and the
// score compiler. It reads a remix file as the native programs do, every
// field checked, the score compiled (never evaluated), and gives the content
// block the show plays; it also decodes and encodes a share link's text.

import { compileShowModule } from './machine.js';

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

// maker.wasm asks the system for nothing; a stub for the calls its C library
// names but never makes on our paths.
const noSystem = new Proxy({}, { get: () => () => 52 /* ENOSYS */ });

export class RemixModule {
  static async create(url = new URL('maker.wasm', import.meta.url)) {
    const module = await compileShowModule(url);
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: noSystem });
    instance.exports._initialize();
    return new RemixModule(instance.exports);
  }

  constructor(exports) {
    this.exports = exports;
  }

  bytes(at, length) {
    return new Uint8Array(this.exports.memory.buffer, at, length);
  }

  text(at, length) {
    return fromUtf8.decode(this.bytes(at, length));
  }

  put(bytes) {
    const at = this.exports.maker_input(bytes.length);
    if (!at && bytes.length) throw new Error('maker.wasm has no room for the remix');
    this.bytes(at, bytes.length).set(bytes);
    return bytes.length;
  }

  // Reads a remix file (a string, or its UTF-8 bytes). Returns { block,
  // title } (the content block as it is used, the title in Unicode) or
  // { error: { line, column, message } }.
  check(remix) {
    const size = this.put(typeof remix === 'string' ? utf8.encode(remix) : remix);
    const e = this.exports;
    if (!e.maker_check(size)) {
      const message = this.text(e.maker_error_message(), e.maker_error_message_length());
      return { error: { line: e.maker_error_line(), column: e.maker_error_column(), message } };
    }
    return { block: this.block(), title: this.text(e.maker_title(), e.maker_title_length()) };
  }

  // The block of the last remix that passed check(), with room for
  // `capacity` payload bytes (a copy); null when it does not fit.
  block(capacity = 0) {
    const size = this.exports.maker_build_block(capacity);
    return size ? this.output(size) : null;
  }

  output(size) {
    return this.bytes(this.exports.maker_output(), size).slice();
  }

  get defaultRemix() {
    return this.text(this.exports.maker_default_remix(), this.exports.maker_default_remix_length());
  }

  // A share link's limits, as the remix library states them.
  get linkLimits() {
    const e = this.exports;
    return { inflatedBytes: e.maker_link_max_inflated_bytes(), warnCharacters: e.maker_link_warn_characters() };
  }

  // The DEFLATE bytes a link (a whole address or its fragment) carries, or
  // { error } saying what is wrong with its text.
  decodeLink(link) {
    const e = this.exports;
    const size = e.maker_decode_link(this.put(utf8.encode(link)));
    if (size < 0) return { error: this.text(e.maker_error_message(), e.maker_error_message_length()) };
    return { deflated: this.output(size) };
  }

  // The fragment ("#remix=...") for DEFLATE bytes.
  encodeLink(deflated) {
    const e = this.exports;
    return fromUtf8.decode(this.output(e.maker_encode_link(this.put(deflated))));
  }
}
