// What the editor is doing, in words under the picture: the title's text
// (set, size, icon, colour, mode and the key that ends it), in a live region
// that a screen reader reads out after each key.
'use strict';
window.dorvexStatus = text => {
  document.getElementById('status-line').textContent = text;
};

// Shown where the stage has `room` CSS pixels free under the picture for
// the line as it wraps there; otherwise tucked out of sight, where a screen
// reader still reads it.
let statusRoom = 0;
window.dorvexPlaceStatus = room => {
  statusRoom = room;
  const line = document.getElementById('status-line');
  line.classList.remove('tucked');
  if (line.offsetHeight > statusRoom) line.classList.add('tucked');
};
new MutationObserver(() => window.dorvexPlaceStatus(statusRoom))
  .observe(document.getElementById('status-line'), { childList: true, characterData: true, subtree: true });
// Placed at once, should the picture have been fitted before this loaded.
if (window.dorvexPage) window.dorvexPage.fit();
