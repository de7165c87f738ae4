// A remix as a DOS release, made in the browser: the files of the page's DOS
// template folder (the program, README.TXT, DOSBOX.CNF, COPYING, FILE_ID.DIZ,
// filled by the build but for the title), the title written in where they
// have @TITLE@ and the remix's content block over the program's own, zipped
// by JSZip (Debian's node-jszip, bundled by the build) as PKUNZIP reads it.

import JSZip from './jszip.js';

const kTemplate = new URL('dos-remix/', import.meta.url);
const kMagic = new TextEncoder().encode('FLAMEMIX');
const kCapacityAt = 10;
const kTitleAt = 18; // its length byte, then the title's codes
const kTitleSlot = '@TITLE@';

async function templateFile(name) {
  const url = new URL(name, kTemplate);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`the page's ${url.pathname} did not download (HTTP ${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

// Where the content block stands in the program: its marker's one place.
function blockPlaces(program) {
  const places = [];
  for (let at = program.indexOf(kMagic[0]); at >= 0 && at + kMagic.length <= program.length; at = program.indexOf(kMagic[0], at + 1)) {
    if (kMagic.every((byte, i) => program[at + i] === byte)) places.push(at);
  }
  return places;
}

// The program with `remix`'s block in place of its own, at its capacity.
function programWith(program, remixes) {
  const places = blockPlaces(program);
  if (places.length !== 1) {
    throw new Error(`the page's DOS program has ${places.length} places marked for a remix, not one`);
  }
  const at = places[0];
  const capacity = program[at + kCapacityAt] | (program[at + kCapacityAt + 1] << 8);
  const block = remixes.block(capacity);
  if (!block || at + block.length > program.length) throw new Error("the remix does not fit the DOS program's room for it");
  const out = program.slice();
  out.set(block, at);
  return out;
}

// A text of the template with the title (the block's code page 437 bytes)
// in its slots; a FILE_ID.DIZ without one gets it as its first line.
function withTitle(template, name, block) {
  const title = block.subarray(kTitleAt + 1, kTitleAt + 1 + block[kTitleAt]);
  // One character a byte: the places found are the bytes'.
  const text = new TextDecoder('latin1').decode(template);
  const parts = [];
  let from = 0;
  for (let slot = text.indexOf(kTitleSlot); slot >= 0; slot = text.indexOf(kTitleSlot, from)) {
    parts.push(template.subarray(from, slot), title);
    from = slot + kTitleSlot.length;
  }
  if (parts.length === 0 && name === 'FILE_ID.DIZ') {
    const lineEnd = text.indexOf('\r\n');
    parts.push(title);
    from = lineEnd >= 0 ? lineEnd : text.length;
  }
  parts.push(template.subarray(from));
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The archive's name from the title: up to 8 letters and digits, as DOS has them.
function archiveName(title) {
  const name = title.normalize('NFD').replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, 8);
  return `${name || 'REMIX'}.ZIP`;
}

// { name, zip }: a remix file (its text) as a DOS release archive.
export async function dosReleaseOf(remixes, text) {
  const files = document.documentElement.dataset.dosFiles.split(' ');
  const program = document.documentElement.dataset.dosProgram;
  const contents = await Promise.all(files.map(templateFile));
  // Read here, with nothing awaited before the program takes its block:
  // the maker reads what is typed in between.
  const remix = remixes.check(text);
  if (remix.error) throw new Error(`the remix has a fault: ${remix.error.message}`);
  const zip = new JSZip();
  const date = new Date();
  files.forEach((name, i) => {
    const bytes = name === program ? programWith(contents[i], remixes) : withTitle(contents[i], name, remix.block);
    zip.file(name, bytes, { date, binary: true, dosPermissions: 0x20 /* the archive attribute */ });
  });
  const blob = await zip.generateAsync({ type: 'blob', compression: 'DEFLATE', compressionOptions: { level: 9 }, platform: 'DOS' });
  return { name: archiveName(remix.title), zip: blob };
}
