// What the editor is doing, in words under the picture: the title's text
// (set, size, icon, colour, mode and the key that ends it), in a live region
// that a screen reader reads out after each key.
'use strict';
window.dorvexStatus = text => {
  document.getElementById('status-line').textContent = text;
};
