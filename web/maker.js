// The maker: a visitor's own title, words and song for the show. What is
// typed is read as a remix file by the remix library (maker.wasm) as it is
// typed, the first fault shown where it is; "Play" runs the exact show from
// the remix's content block in this page, "Share" makes a link the show page
// opens, "Download for DOS" the DOS program with the remix in it, zipped.
// `maker.html#remix=...` starts from a shared remix instead of today's show.

import { compileShowModule, Show } from './machine.js';
import { Picture } from './picture.js';
import { Player } from './player.js';
import { SoundOutput } from './sound.js';
import { RemixModule } from './remix_module.js';
import { hasRemixLink, linkOfRemix, remixOfLink } from './remix_link.js';

const kEscapeKey = { character: 27 };
const kFirstLine = 'flame-intro remix 1';
const kTitlePrefix = 'title ';
const kMessageMark = '|';
// Typing pauses this long before the remix is read again.
const kCheckDelayMs = 150;

const page = {
  stage: document.getElementById('stage'),
  canvas: document.getElementById('screen'),
  hint: document.getElementById('stage-hint'),
  play: document.getElementById('play'),
  share: document.getElementById('share'),
  download: document.getElementById('download'),
  status: document.getElementById('status'),
  shared: document.getElementById('shared'),
  link: document.getElementById('link'),
  copy: document.getElementById('copy'),
  linkWarning: document.getElementById('link-warning'),
  title: document.getElementById('title'),
  message: document.getElementById('message'),
  score: document.getElementById('score'),
  gutter: document.getElementById('gutter'),
  faults: {
    title: document.getElementById('title-fault'),
    message: document.getElementById('message-fault'),
    score: document.getElementById('score-fault'),
  },
};

const touchOnly = matchMedia('(hover: none) and (pointer: coarse)');

// The fields of a well-formed remix file (today's show, a shared remix).
function fieldsOfRemix(text) {
  const lines = text.replace(/^\uFEFF/, '').replace(/\r\n/g, '\n').split('\n');
  const fields = { title: '', message: [], score: '' };
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i];
    if (line.startsWith(kTitlePrefix)) fields.title = line.slice(kTitlePrefix.length).trim();
    else if (line.startsWith(kMessageMark)) fields.message.push(line.slice(1));
    else if (line.trim() === 'song') {
      fields.score = lines.slice(i + 1).join('\n');
      break;
    }
  }
  return fields;
}

// The remix file of what is typed, and where each field's lines start in it.
function remixOfFields() {
  const message = page.message.value.replace(/\r\n/g, '\n').split('\n');
  if (message.length > 1 && message[message.length - 1] === '') message.pop();
  const head = [kFirstLine, kTitlePrefix + page.title.value.replace(/[\r\n]/g, ' '), 'message'];
  const lines = [...head, ...message.map((line) => kMessageMark + line), 'song'];
  return {
    text: lines.join('\n') + '\n' + page.score.value,
    titleLine: 2,
    messageLine: head.length + 1,
    songLine: lines.length,
  };
}

// Where a fault of the remix file stands in the page: the field, its line
// and its column there (from 1; 0 for a whole line or field).
function placeOf(fault, layout) {
  const { line, column } = fault;
  if (line === layout.titleLine) return { field: 'title', line: 1, column: Math.max(0, column - kTitlePrefix.length) };
  if (line >= layout.messageLine && line < layout.songLine) {
    return { field: 'message', line: line - layout.messageLine + 1, column: Math.max(0, column - kMessageMark.length) };
  }
  if (line > layout.songLine) return { field: 'score', line: line - layout.songLine, column };
  // The song as a whole (too large), or the remix as a whole.
  return { field: 'score', line: 0, column: 0 };
}

// Selects line `line`, column `column` of a text field (from 1).
function goTo(field, line, column) {
  const lines = field.value.split('\n');
  let at = 0;
  for (let n = 1; n < line && n < lines.length; n++) at += lines[n - 1].length + 1;
  // Columns count characters, not UTF-16 units.
  const rest = Array.from(lines[Math.min(line, lines.length) - 1] || '');
  const offset = rest.slice(0, Math.max(0, column - 1)).join('').length;
  field.focus();
  field.setSelectionRange(at + offset, at + offset + (column > 0 ? 1 : 0));
}

class Maker {
  constructor(remixes, player) {
    this.remixes = remixes;
    this.player = player;
    this.sound = null;
    this.soundRefused = false;
    this.remix = null; // what the last check gave: { block, title } or { error }
    this.layout = null;
    this.checkTimer = 0;
    this.faultLine = 0; // the score's line the gutter marks
  }

  // Reads what is typed; the first fault goes under its field.
  check() {
    clearTimeout(this.checkTimer);
    this.layout = remixOfFields();
    this.remix = this.remixes.check(this.layout.text);
    for (const line of Object.values(page.faults)) line.hidden = true;
    this.faultLine = 0;
    if (this.remix.error) {
      const place = placeOf(this.remix.error, this.layout);
      const where = place.line && place.field !== 'title' ? `line ${place.line}${place.column ? `, column ${place.column}` : ''}: ` : '';
      const line = page.faults[place.field];
      line.textContent = `${where}${this.remix.error.message}`;
      if (place.line) {
        const show = document.createElement('button');
        show.type = 'button';
        show.textContent = 'show';
        show.addEventListener('click', () => goTo(page[place.field], place.line, place.column));
        line.append(show);
      }
      line.hidden = false;
      if (place.field === 'score') this.faultLine = place.line;
    }
    this.numberLines();
    const good = !this.remix.error;
    page.play.disabled = !good;
    page.share.disabled = !good;
    page.download.disabled = !good;
    return good;
  }

  checkSoon() {
    clearTimeout(this.checkTimer);
    this.checkTimer = setTimeout(() => this.check(), kCheckDelayMs);
    page.shared.hidden = true;
  }

  // The score's line numbers beside it, the faulty one marked.
  numberLines() {
    const lines = page.score.value.split('\n').length;
    const numbers = [];
    for (let n = 1; n <= lines; n++) numbers.push(n === this.faultLine ? `<span class="fault">${n}</span>` : String(n));
    page.gutter.innerHTML = numbers.join('\n') + '\n';
    page.gutter.scrollTop = page.score.scrollTop;
  }

  say(text) {
    page.status.textContent = text;
  }

  // From a gesture: the page's one AudioContext, made or asked to run.
  async wakeSound() {
    if (this.soundRefused) return;
    if (this.sound && this.sound.context.state === 'closed') this.sound = null;
    if (!this.sound) {
      try {
        this.sound = await SoundOutput.open();
      } catch (error) {
        console.warn(`No sound: ${error.message}`);
        this.soundRefused = true;
        return;
      }
      this.player.useSound(this.sound);
      addEventListener('pagehide', () => this.sound.close(), { once: true });
    }
    await this.sound.resume();
  }

  async play() {
    if (!this.check()) return;
    const { block } = this.remix;
    await this.wakeSound();
    page.hint.hidden = true;
    this.player.begin({ synth: true, content: block });
    this.playing = block;
    const tap = touchOnly.matches ? 'tap' : 'click';
    this.say(this.soundRefused ? 'No sound in this browser: the remix runs silently.' : `Playing. Escape or a ${tap} on the picture ends it.`);
  }

  async shareLink() {
    if (!this.check()) return;
    let made;
    try {
      made = await linkOfRemix(this.layout.text, this.remixes, new URL('index.html', location.href));
    } catch (error) {
      console.warn(`No link: ${error.message}`);
      this.say('This browser cannot pack a link (it has no CompressionStream): the ZIP works all the same.');
      return null;
    }
    const { link, characters, long } = made;
    page.link.value = link;
    page.shared.hidden = false;
    page.linkWarning.hidden = !long;
    if (long) {
      const n = characters.toLocaleString('en').replace(/,/g, ' ');
      page.linkWarning.textContent = `This link is ${n} characters long: some chat apps and mail programs cut links over 8 000; the ZIP always works.`;
    }
    page.link.select();
    this.say('The link plays this remix on the show page.');
    return link;
  }

  async copyLink() {
    page.link.select();
    try {
      await navigator.clipboard.writeText(page.link.value);
      this.say('The link is copied.');
    } catch (error) {
      this.say('Copy the selected link with the browser (Ctrl+C, or hold it on a touch screen).');
    }
  }

  async downloadForDos() {
    if (!this.check()) return;
    page.download.disabled = true;
    this.say('Making the DOS program\u2026');
    try {
      const { dosReleaseOf } = await import('./remix_zip.js');
      const { name, zip } = await dosReleaseOf(this.remixes, this.layout.text);
      const a = document.createElement('a');
      a.href = URL.createObjectURL(zip);
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      this.say(`${name}: the remix as a DOS program, with its README.TXT and DOSBox settings.`);
    } catch (error) {
      console.error(`The DOS program could not be made: ${error.message}`);
      this.say(`The DOS program could not be made: ${error.message}`);
    } finally {
      page.download.disabled = !!this.remix.error;
    }
  }
}

async function start() {
  // Another remix link pasted into this tab: the maker starts from it.
  addEventListener('hashchange', () => location.reload());
  let remixes;
  let player;
  try {
    const module = await compileShowModule();
    const [made, presenter] = await Promise.all([RemixModule.create(), Show.create(module)]);
    remixes = made;
    player = await Player.create(module, new Picture(page.canvas, page.stage, presenter));
  } catch (error) {
    console.error(`The maker could not be loaded: ${error.message}`);
    page.hint.textContent = 'This browser could not load the maker. A current Firefox, Chrome, Edge or Safari can; reload the page to try again.';
    page.hint.className = 'problem';
    return;
  }
  const maker = new Maker(remixes, player);
  let fields = fieldsOfRemix(remixes.defaultRemix);
  if (hasRemixLink(location.hash)) {
    const shared = await remixOfLink(location.hash, remixes);
    if (shared.error) maker.say(`This remix link cannot be opened: ${shared.error}. Here is today's show to start from.`);
    else fields = fieldsOfRemix(shared.text);
  }
  page.title.value = fields.title;
  page.message.value = fields.message.join('\n');
  page.score.value = fields.score;
  maker.check();
  // A page built without the DOS program has nothing to download.
  if (!document.documentElement.dataset.dosFiles) page.download.hidden = true;
  const tap = touchOnly.matches ? 'Tap' : 'Click';
  page.hint.textContent = `${tap} Play to see and hear it.`;

  for (const field of [page.title, page.message, page.score]) field.addEventListener('input', () => maker.checkSoon());
  page.score.addEventListener('scroll', () => {
    page.gutter.scrollTop = page.score.scrollTop;
  });
  page.play.addEventListener('click', () => maker.play());
  page.share.addEventListener('click', () => maker.shareLink());
  page.copy.addEventListener('click', () => maker.copyLink());
  page.download.addEventListener('click', () => maker.downloadForDos());
  player.onEnd = () => {
    maker.say('The remix is over. Play it again, or change it first.');
  };
  // A tap or click on the picture, or Escape, ends the show as on the show
  // page: the camera flies through the cube first.
  page.stage.addEventListener('pointerdown', (event) => {
    if (player.running && (event.pointerType !== 'mouse' || event.button === 0)) player.key(kEscapeKey);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && player.running) player.key(kEscapeKey);
  });

  // For whoever looks (the page's browser tests among them).
  window.maker = {
    get remix() {
      return maker.remix;
    },
    get text() {
      return remixOfFields().text;
    },
    get running() {
      return player.running;
    },
    get framesShown() {
      return player.shown ? player.shown.frame : 0;
    },
    get sound() {
      return player.clock === 'sound' ? 'on' : 'off';
    },
    check: () => maker.check(),
    share: () => maker.shareLink(),
  };
}

start().catch((error) => {
  console.error(error);
  page.hint.textContent = 'The maker stopped with an error. Reload the page.';
});
