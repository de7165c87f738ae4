// Browser keys as DOS function 06h hands them to the intro: ASCII codes, and
// an extended key as 0 followed by its PC/AT scan code.

const kNamedCharacters = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };

const kExtendedScanCodes = {
  F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
  F12: 0x86, Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f,
  ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
};

// Alt+Enter and F11 toggle fullscreen and never reach DOS.
export function isFullscreenToggle(event) {
  return event.key === 'F11' || (event.key === 'Enter' && event.altKey);
}

// { character } or { scanCode } for a key press, or null for a key DOS would
// not report (a modifier alone, a character outside printable ASCII).
export function dosKeyFor(event) {
  if (event.key in kNamedCharacters) return { character: kNamedCharacters[event.key] };
  if (event.ctrlKey && /^[a-z]$/i.test(event.key)) {
    return { character: event.key.toLowerCase().charCodeAt(0) - 96 }; // Ctrl+C is 3, an ordinary character
  }
  if (event.key in kExtendedScanCodes) return { scanCode: kExtendedScanCodes[event.key] };
  if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) {
    const code = event.key.charCodeAt(0);
    if (code >= 0x20 && code < 0x7f) return { character: code };
  }
  return null;
}
