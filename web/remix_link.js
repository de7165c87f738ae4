// A remix as a share link: the page's address, "#remix=" and the base64url
// text of the raw DEFLATE of the remix file (docs/remix-format.md). The
// browser compresses and inflates (CompressionStream, "deflate-raw"); the
// remix library reads the text and the file (remix_module.js). What a link
// holds is data only: inflated no further than the cap, then read and
// checked like any remix file.

async function streamed(bytes, transform, cap) {
  const reader = new Blob([bytes]).stream().pipeThrough(transform).getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      reader.cancel().catch(() => {});
      return null;
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

export function hasRemixLink(hash) {
  return hash.startsWith('#remix=');
}

// The remix a link carries: { block, title, text } or { error: one line
// saying what is wrong with it }.
export async function remixOfLink(link, remixes) {
  const decoded = remixes.decodeLink(link);
  if (decoded.error) return { error: `the link is damaged: ${decoded.error}` };
  if (typeof DecompressionStream !== 'function') return { error: 'this browser cannot unpack links (no DecompressionStream)' };
  const { inflatedBytes } = remixes.linkLimits;
  let file;
  try {
    file = await streamed(decoded.deflated, new DecompressionStream('deflate-raw'), inflatedBytes);
  } catch (error) {
    return { error: 'the link is damaged: its remix is cut short or garbled' };
  }
  if (!file) return { error: `the link's remix unpacks to more than ${inflatedBytes} bytes, the most a remix file may have` };
  const remix = remixes.check(file);
  if (remix.error) {
    const { line, column, message } = remix.error;
    const where = line ? `line ${line}${column ? `, column ${column}` : ''}: ` : '';
    return { error: `the link's remix has a fault (${where}${message})` };
  }
  return { ...remix, text: new TextDecoder().decode(file) };
}

// The share link of a remix file at `page` (the show page's address): the
// address and how many characters it has.
export async function linkOfRemix(text, remixes, page) {
  const deflated = await streamed(new TextEncoder().encode(text), new CompressionStream('deflate-raw'), Infinity);
  const link = new URL(page);
  link.hash = '';
  const address = link.href.replace(/#$/, '') + remixes.encodeLink(deflated);
  return { link: address, characters: address.length, long: address.length > remixes.linkLimits.warnCharacters };
}
