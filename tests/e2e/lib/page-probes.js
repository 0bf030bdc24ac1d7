// Page-side recorders installed through WebDriver: shell events received by a
// page's listener, and mouse presses that reach a page.

// Registers a listener for `event` through the real bridge ("plugin:event|listen")
// that appends every delivery to window.__e2eEvents[event]; returns the event id.
export async function listenInPage(session, handle, event) {
  const reply = await session.executeAsync(
    handle,
    `const [event, done] = arguments;
     const api = window.__QUILLVANE__;
     window.__e2eEvents = window.__e2eEvents || {};
     window.__e2eEvents[event] = [];
     const handler = api.transformCallback((delivery) => window.__e2eEvents[event].push(delivery));
     api.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(
       (id) => done({ ok: id }),
       (error) => done({ error: String(error) }));`,
    [event],
  );
  if (reply.error !== undefined) throw new Error(`listen for ${event} refused: ${reply.error}`);
  return reply.ok;
}

export function eventsInPage(session, handle, event) {
  return session.execute(handle, 'return (window.__e2eEvents || {})[arguments[0]] || [];', [event]);
}

export function clearEventsInPage(session, handle, event) {
  return session.execute(handle, 'if (window.__e2eEvents && window.__e2eEvents[arguments[0]]) window.__e2eEvents[arguments[0]].length = 0;', [event]);
}

// Records every mousedown that reaches the page (capture phase, before any
// handler of the page can stop it) as {x, y} screen coordinates.
export function recordMouseDowns(session, handle) {
  return session.execute(
    handle,
    `window.__e2eMouseDowns = [];
     window.addEventListener('mousedown', (e) => window.__e2eMouseDowns.push({ x: e.screenX, y: e.screenY }), true);`,
  );
}

export function mouseDownsInPage(session, handle) {
  return session.execute(handle, 'return window.__e2eMouseDowns || [];');
}
