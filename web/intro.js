// The page: a click, a tap or a key starts the show; Escape, a click or a
// tap on it ends it (the camera flies through the cube first), and "Play
// again" gives the same show once more. `?no-synth` runs it on a PC without
// the FM synthesizer. `#remix=...` (a link from the maker) plays that remix;
// its code loads only then.
//
// The machine runs in a worker (player.js, show_worker.js) and its sound goes
// from there straight to the audio worklet; this thread only draws the frame
// being heard and passes on what the visitor does. One AudioContext serves
// the page's life: a browser that keeps it suspended is asked again at the
// next click or key, and while it does not run the show goes on silently by
// the wall clock.

import { Show, compileShowModule } from './machine.js';
import { Picture } from './picture.js';
import { Player } from './player.js';
import { SoundOutput } from './sound.js';
import { dosKeyFor, isFullscreenToggle } from './keys.js';

const kEscapeKey = { character: 27 };

const page = {
  stage: document.getElementById('stage'),
  canvas: document.getElementById('screen'),
  start: document.getElementById('start'),
  startCover: document.getElementById('start-cover'),
  endCover: document.getElementById('end-cover'),
  again: document.getElementById('again'),
  status: document.getElementById('status'),
  help: document.getElementById('help'),
  fullscreen: document.getElementById('fullscreen'),
  remix: document.getElementById('remix'),
};

// Touch screens get "Tap"; a mouse and keyboard get "Click" and the keys.
const touchOnly = matchMedia('(hover: none) and (pointer: coarse)');

function describeControls() {
  const touch = touchOnly.matches;
  if (!page.start.disabled) page.start.textContent = touch ? 'Tap to start' : 'Click to start';
  page.help.textContent = touch
    ? 'Tap the show to end it: the camera flies through the cube first.'
    : 'Escape or a click ends the show (the camera flies through the cube first) \u00b7 ' +
      'F11 or Alt+Enter: fullscreen (there the first Escape leaves it)';
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

// What went wrong, for a visitor; the detail goes to the console.
function loadProblem(error) {
  console.error(`The show could not be loaded: ${error.message}`);
  const words = {
    'no-webassembly': 'This browser cannot run the show: it has no WebAssembly. A current Firefox, Chrome, Edge or Safari can; or take the DOS version below.',
    download: 'The show could not be downloaded. Check the connection and reload the page.',
  };
  return words[error.kind] ||
    'This browser could not run the show. A current Firefox, Chrome, Edge or Safari can; or take the DOS version below.';
}

// What the page is doing, for whoever looks (its browser tests among them).
function publishState(player, synth, soundOf, remix) {
  window.intro = {
    remix,
    get phase() {
      return player.latest.phase;
    },
    get framesDrawn() {
      return player.latest.frame;
    },
    get framesShown() {
      return player.shown ? player.shown.frame : 0;
    },
    get phaseShown() {
      return player.shown ? player.shown.phase : 0;
    },
    get framesHeard() {
      return player.framesHeard;
    },
    get pictures() {
      return player.pictures;
    },
    get samplesPlayed() {
      const sound = soundOf();
      return sound ? sound.report.played : 0;
    },
    get silentSamples() {
      const sound = soundOf();
      return sound ? sound.report.silent : 0;
    },
    get sound() {
      return player.clock === 'sound' ? 'on' : 'off';
    },
    get running() {
      return player.running;
    },
    synth,
  };
}

async function main() {
  const params = new URLSearchParams(location.search);
  if (params.has('capture')) {
    window.introStarted = true;
    page.startCover.hidden = true;
    page.help.textContent = 'Capture mode: the page waits to be driven by capture.js.';
    return;
  }
  const synth = !params.has('no-synth');
  // Another link pasted into this tab: the page as that link opens it.
  addEventListener('hashchange', () => location.reload());
  const linked = location.hash.startsWith('#remix=')
    ? import('./remix_cover.js').then((m) => m.remixOfThisLink(page.remix), () => {
      page.remix.textContent = 'The remix could not be loaded: here is the show as it is.';
      page.remix.hidden = false;
      return null;
    })
    : null;
  let player;
  try {
    const module = await compileShowModule();
    const presenter = await Show.create(module);
    player = await Player.create(module, new Picture(page.canvas, page.stage, presenter));
  } catch (error) {
    window.introFail(loadProblem(error));
    return;
  }
  const remix = linked ? await linked : null;
  const content = remix && !remix.error ? remix.block : null;
  window.introStarted = true;
  // Loaded after all, past the loader's time-out: its word goes.
  document.getElementById('problem').hidden = true;
  page.start.hidden = false;
  let sound = null;
  let soundRefused = false; // no Web Audio, or no device
  let soundRan = false; // it played once: if it stops now, something stopped it
  publishState(player, synth, () => sound, content ? { title: remix.title, block: content } : null);

  const say = (text) => {
    page.status.textContent = text;
  };
  const sayAboutSound = () => {
    if (!synth) say('A PC without the FM synthesizer: no music, and so no words.');
    else if (soundRefused) say('No sound in this browser: the show runs silently at its tempo.');
    else if (!player.running) say('');
    else if (player.clock === 'sound') say('');
    else if (soundRan) say('The sound stopped: the show goes on silently. Click, tap or press a key to bring it back.');
    else say('The sound is off: click, tap or press a key to turn it on.');
  };
  player.onClock = (clock) => {
    if (clock === 'sound') soundRan = true;
    sayAboutSound();
  };

  // From a gesture: the page's one AudioContext, made or asked to run. Where
  // the browser says the event is no gesture (Escape never is) it is not
  // asked: it would only refuse.
  const wakeSound = async () => {
    if (!synth || soundRefused) return;
    if (navigator.userActivation && !navigator.userActivation.isActive) return;
    // Closed as the page went, and the page is back (the browser's page cache).
    if (sound && sound.context.state === 'closed') sound = null;
    if (!sound) {
      try {
        sound = await SoundOutput.open();
      } catch (error) {
        console.warn(`No sound: ${error.message}`);
        soundRefused = true;
        sayAboutSound();
        return;
      }
      player.useSound(sound);
      sound.context.addEventListener('statechange', sayAboutSound);
      addEventListener('pagehide', () => sound.close(), { once: true });
    }
    await sound.resume();
    sayAboutSound();
  };

  const begin = async () => {
    if (player.running) return;
    page.startCover.hidden = true;
    page.endCover.hidden = true;
    await wakeSound();
    player.begin({ synth, content });
    sayAboutSound();
  };
  player.onEnd = () => {
    sayAboutSound();
    page.endCover.hidden = false;
    page.again.focus();
  };

  // The covers take a click or tap anywhere but on their links; their
  // buttons take Enter and Space themselves (a gesture the sound may start on).
  for (const cover of [page.startCover, page.endCover]) {
    cover.addEventListener('click', (event) => {
      if (!event.target.closest('a')) begin();
    });
  }
  page.start.textContent = '';
  page.start.disabled = false;
  describeControls();
  touchOnly.addEventListener('change', describeControls);
  page.start.focus();

  if (document.fullscreenEnabled) {
    page.fullscreen.hidden = false;
    page.fullscreen.addEventListener('click', (event) => {
      event.stopPropagation();
      toggleFullscreen();
    });
  }

  const soundWaits = () => synth && !soundRefused && (!sound || sound.context.state !== 'running');
  // A tap or click on the running show starts the fly-away, as Escape does,
  // unless it is the gesture the sound was waiting for.
  page.stage.addEventListener('pointerdown', (event) => {
    if (!player.running || (event.pointerType === 'mouse' && event.button !== 0)) return;
    if (soundWaits()) {
      wakeSound();
      return;
    }
    player.key(kEscapeKey);
  });
  page.stage.addEventListener('contextmenu', (event) => event.preventDefault());

  document.addEventListener('keydown', (event) => {
    if (isFullscreenToggle(event)) {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!page.startCover.hidden || !page.endCover.hidden) {
      // Enter and Space reach the focused button as a click; the rest of the
      // keys start the show here (Escape is no gesture for the browser's
      // sound: the next key or click turns it on).
      const cover = page.startCover.hidden ? page.endCover : page.startCover;
      const onButton = event.target instanceof HTMLButtonElement && cover.contains(event.target);
      if (onButton && (event.key === 'Enter' || event.key === ' ')) return;
      if (event.key.length === 1 || event.key === 'Enter' || event.key === 'Escape') {
        event.preventDefault();
        begin();
      }
      return;
    }
    const dosKey = dosKeyFor(event);
    if (!dosKey || !player.running) return;
    // Keys that would move the page or its focus; the browser's own
    // function and control keys keep working.
    if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.key)) event.preventDefault();
    if (soundWaits() && event.key !== 'Escape') wakeSound();
    player.key(dosKey);
  });
}

main().catch((error) => {
  console.error(error);
  window.introFail('The show stopped with an error. Reload the page; if it happens again, take the DOS version below.');
});
