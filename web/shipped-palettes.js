// The shipped palettes for the folder: the bar's choice, and V on the first
// start's key card for the VGA palette. Each is the dorvex.pal that
// `dvxtool palette NAME -o dorvex.pal` makes in a new folder (palette-NAME.pal
// beside the page), and goes in as an upload of it does: the editor closes
// as Esc does, its work saved, and starts again on the new palette.
'use strict';
async function takeShippedPalette(name) {
  let bytes;
  try {
    const response = await fetch(`palette-${name}.pal`);
    if (!response.ok) throw new Error(String(response.status));
    bytes = await response.arrayBuffer();
  } catch (error) {
    window.dorvexPage.say(`The ${name} palette could not be fetched (${error.message}).`);
    return;
  }
  await window.dorvexPage.upload([new File([bytes], 'dorvex.pal')]);
}
Module.dorvexTakePalette = name => { takeShippedPalette(name); };

const shippedPalettes = document.getElementById('shipped-palettes');
shippedPalettes.addEventListener('change', () => {
  const name = shippedPalettes.value;
  shippedPalettes.value = '';
  if (name) takeShippedPalette(name).finally(() => document.getElementById('screen').focus());
});

// The first start's card opens with the offer.
window.dorvexCardOffer = (card, offer) => {
  const shown = card.querySelector('#card-offer');
  if (shown) shown.remove();
  if (!offer) return;
  const section = document.createElement('section');
  section.id = 'card-offer';
  const title = document.createElement('h2');
  title.textContent = 'A new folder';
  const list = document.createElement('dl');
  const keys = document.createElement('dt'), what = document.createElement('dd');
  keys.textContent = 'V';
  what.textContent = 'start with the VGA palette (others: the bar\'s Shipped palettes)';
  list.append(keys, what);
  section.append(title, list);
  card.prepend(section);
};
