// The show page opened with a share link (index.html#remix=...): the remix
// it carries, read and checked by the remix library, and one line on the
// cover saying whose remix plays, or what is wrong with the link (then the
// built-in show plays). Loaded only for such a link, and by capture.js.

import { RemixModule } from './remix_module.js';
import { remixOfLink } from './remix_link.js';

async function remixOfThisPage() {
  try {
    return await remixOfLink(location.hash, await RemixModule.create());
  } catch (error) {
    console.warn(`The remix link could not be read: ${error.message}`);
    return { error: 'its remix could not be read here' };
  }
}

// { block, title } or { error }, said in `line`.
export async function remixOfThisLink(line) {
  const remix = await remixOfThisPage();
  if (remix.error) {
    line.className = 'problem';
    line.textContent = `This remix link cannot be played: ${remix.error}. Here is the show as it is.`;
  } else {
    line.textContent = '';
    line.append(`A remix: \u201c${remix.title}\u201d \u00b7 `);
    const make = document.createElement('a');
    // The maker starts from this remix.
    make.href = `maker.html${location.hash}`;
    make.textContent = 'make your own';
    line.append(make);
  }
  line.hidden = false;
  return remix;
}

// The content block a link carries, read as the show page reads it (capture
// mode); a bad link throws.
export async function contentOfLink(link) {
  const remix = await remixOfLink(link, await RemixModule.create());
  if (remix.error) throw new Error(`the remix link cannot be played: ${remix.error}`);
  return remix.block;
}
