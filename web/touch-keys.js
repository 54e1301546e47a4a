// The editor's keys as buttons below the picture, for a touch screen with no
// keyboard: shown where the pointer is coarse until a real key is pressed.
// Each button reaches the editor as its key would from the keyboard; "Pen"
// holds the left Shift down (the pen down) until it is pressed again.
(function () {
'use strict';

const page = window.dorvexPage;
const pad = document.getElementById('touch-keys');

// [label, key, code] in the key card's order: moving and drawing, the
// icon, colours, modes, the set.
const keys = [
  ['←', 'ArrowLeft', 'ArrowLeft'], ['↑', 'ArrowUp', 'ArrowUp'], ['↓', 'ArrowDown', 'ArrowDown'],
  ['→', 'ArrowRight', 'ArrowRight'], ['Space', ' ', 'Space'], ['Bksp', 'Backspace', 'Backspace'],
  ['-', '-', 'Minus'], ['[', '[', 'BracketLeft'],
  ['C', 'C', 'KeyC'], ['`', '`', 'Backquote'], ['Enter', 'Enter', 'Enter'], ['F5', 'F5', 'F5'],
  ['8', '8', 'Digit8'], ['2', '2', 'Digit2'], ['4', '4', 'Digit4'], ['6', '6', 'Digit6'],
  ['PgUp', 'PageUp', 'PageUp'], ['End', 'End', 'End'], ['Del', 'Delete', 'Delete'], ['Tab', 'Tab', 'Tab'],
  ['R', 'R', 'KeyR'], ['r', 'r', 'KeyR'], ['G', 'G', 'KeyG'], ['g', 'g', 'KeyG'],
  ['B', 'B', 'KeyB'], ['b', 'b', 'KeyB'], ['F8', 'F8', 'F8'], ['F9', 'F9', 'F9'],
  ['F10', 'F10', 'F10'], ['F1', 'F1', 'F1'], ['F2', 'F2', 'F2'], ['Esc', 'Escape', 'Escape'],
  ['Q', 'Q', 'KeyQ'], ['F12', 'F12', 'F12'],
];

const send = (type, key, code) => window.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true }));

// A button that took the focus would blur the one before, and a blur lets go
// of every key held (the pen among them): the buttons leave it where it is.
const keepFocus = button => button.addEventListener('mousedown', event => event.preventDefault());

function makePad() {
  const line = document.createElement('p');
  line.id = 'touch-line';
  line.textContent = 'dorvex is made for a keyboard: these buttons stand in for its keys (a set name needs one).';
  pad.append(line);
  for (const [label, key, code] of keys) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.key = key;
    button.setAttribute('aria-label', key === ' ' ? 'Space' : key);
    keepFocus(button);
    button.addEventListener('click', () => {
      send('keydown', key, code);
      send('keyup', key, code);
    });
    pad.append(button);
  }
  const pen = document.createElement('button');
  pen.type = 'button';
  pen.id = 'touch-pen';
  pen.textContent = 'Pen';
  pen.setAttribute('aria-pressed', 'false');
  keepFocus(pen);
  pen.addEventListener('click', () => {
    const down = pen.getAttribute('aria-pressed') !== 'true';
    pen.setAttribute('aria-pressed', String(down));
    send(down ? 'keydown' : 'keyup', 'Shift', 'ShiftLeft');
  });
  pad.append(pen);
}

const coarse = matchMedia('(pointer: coarse)');
let keyPressed = false;
function showPad() {
  const shown = coarse.matches && !keyPressed;
  if (shown && pad.childElementCount === 0) makePad();
  pad.hidden = !shown;
}
coarse.addEventListener('change', showPad);
// A key from a real keyboard: the buttons go.
window.addEventListener('keydown', event => {
  if (!event.isTrusted || keyPressed) return;
  keyPressed = true;
  showPad();
}, true);
showPad();
page.touchKeys = keys;
})();
