// What the end-to-end tests read from the page and make in it.
import { PROGRAM_MS, eventually } from "./app.mjs";

// The names on the library's cards, in grid order (placeholders included).
export const cardNames = (app) =>
  app.driver.executeScript("return [...document.querySelectorAll('[data-photo-card]')].map((c) => c.dataset.photoName);");

// How many cards show a thumbnail that the web view has decoded.
export const thumbnailsShown = (app) =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('[data-photo-card] img[data-thumbnail=image]')].filter((i) => i.complete && i.naturalWidth > 0).length;");

// Chooses the library card `card` (a CSS selector) and waits until the panel shows it chosen. A card
// is a placeholder, which takes no click, until its thumbnail shows; the first load of a page can
// take long over that on a busy machine.
export async function chooseCard(app, card) {
  await eventually(
    () =>
      app.driver.executeScript(
        "const image = document.querySelector(arguments[0] + ' img[data-thumbnail=image]'); return !!image && image.complete && image.naturalWidth > 0;",
        card,
      ),
    PROGRAM_MS,
    "the photo's card with its thumbnail",
  );
  await app.click(card);
  await eventually(
    () => app.driver.executeScript("return document.querySelector(arguments[0])?.getAttribute('aria-pressed') === 'true';", card),
    PROGRAM_MS,
    "the card shown as chosen",
  );
}

// The titles and messages of the toasts on screen, and of every toast shown since the first call:
// a toast lasts two seconds, which a busy machine can spend between two looks.
export const toasts = (app) =>
  app.driver.executeScript(`
    const shown = () => [...document.querySelectorAll('[data-toast-type]')].map((t) => t.innerText.trim());
    if (!window.__toastsSeen) {
      window.__toastsSeen = new Set(shown());
      new MutationObserver(() => shown().forEach((text) => window.__toastsSeen.add(text)))
        .observe(document.body, { childList: true, subtree: true, characterData: true });
    }
    shown().forEach((text) => window.__toastsSeen.add(text));
    return [...window.__toastsSeen];`);

// Forgets the toasts seen so far, so that the next look shows only what comes after.
export const forgetToasts = (app) => app.driver.executeScript("window.__toastsSeen?.clear();");

// An image drawn by the page itself, as Base64 in the given type: a plain colour with a white
// square in its top-left quarter, so that its orientation can be told.
export async function pageImage(app, width, height, colour, type = "image/jpeg") {
  return app.driver.executeScript(`
    const canvas = document.createElement("canvas");
    canvas.width = arguments[0]; canvas.height = arguments[1];
    const g = canvas.getContext("2d");
    g.fillStyle = arguments[2]; g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = "#fff"; g.fillRect(0, 0, canvas.width / 4, canvas.height / 4);
    return canvas.toDataURL(arguments[3], 0.95).split(",")[1];`, width, height, colour, type);
}

// Clicks the navigation rail's tab.
export const showTab = (app, label) => app.click(`nav [title=${label}]`);
