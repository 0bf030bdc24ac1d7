// Reading the overlay page of the real app through WebDriver: its route, the
// sign-in data in local storage, the member rows and the visible text.
import { waitFor } from './wait.js';

export const STORAGE_KEYS = ['discord_access_token', 'discord_access_token_expiry', 'user_data'];

// Runs in the page: everything a test asserts about the overlay, in one round trip.
const READ_OVERLAY = `
  const rows = [...document.querySelectorAll('[data-slot="ring"]')].map((ring) => {
    const row = ring.parentElement;
    const pill = row.querySelector('[data-slot="pill"] span');
    const box = ring.getBoundingClientRect();
    return {
      name: pill === null ? null : pill.textContent,
      ringColor: getComputedStyle(ring).borderTopColor,
      ring: { left: box.left, top: box.top, width: box.width, height: box.height },
    };
  });
  const storage = {};
  for (const key of arguments[0]) storage[key] = window.localStorage.getItem(key);
  return {
    hash: window.location.hash,
    storage,
    rows,
    text: document.body.innerText,
    devicePixelRatio: window.devicePixelRatio,
  };
`;

export function readOverlay(session, handle) {
  return session.execute(handle, READ_OVERLAY, [STORAGE_KEYS]);
}

// Waits until `accept(state)` holds for the overlay's state; returns that state.
export async function waitForOverlay(session, handle, accept, { timeout = 15000, message = 'the overlay' } = {}) {
  let last;
  try {
    return await waitFor(
      async () => {
        last = await readOverlay(session, handle);
        return accept(last) ? last : undefined;
      },
      { timeout, interval: 150, message },
    );
  } catch (error) {
    error.message += `\n--- last overlay state\n${JSON.stringify(last, null, 2)}`;
    throw error;
  }
}

// The rings' colours as the screen shows them ("#rrggbb")...
export const GREEN_PIXEL = '#22c55e'; // the ring of a speaking member
export const GREY_PIXEL = '#27272a'; // the ring of a silent member

// ...and as the page's computed style names them ("rgb(r, g, b)").
const cssColor = (pixel) => `rgb(${[1, 3, 5].map((at) => parseInt(pixel.slice(at, at + 2), 16)).join(', ')})`;
export const GREEN = cssColor(GREEN_PIXEL);
export const GREY = cssColor(GREY_PIXEL);
