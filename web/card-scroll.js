// The key card where it is taller than the page: the cursor keys scroll it
// a line (or ten) at a time, as in the window, instead of closing it.
'use strict';
Module.dorvexScrollCard = step => {
  const card = document.getElementById('keycard');
  if (card.hidden || card.scrollHeight <= card.clientHeight) return false;
  const line = parseFloat(getComputedStyle(card).lineHeight) || 19;
  card.scrollBy(0, step * line);
  return true;
};
