// The "Palette" button: the palette view over the picture, as F11 shows it.
// The editor's side draws the view and takes its keys (PaletteView.h).
'use strict';
document.getElementById('palette').addEventListener('click', () => {
  if (typeof Module._dorvex_show_palette === 'function') Module._dorvex_show_palette();
  document.getElementById('screen').focus();
});
