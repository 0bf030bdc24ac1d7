// The page bootstrap on its own, in a bare context standing in for a page:
// replies, channel ordering and the window label.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import vm from 'node:vm';

const source = fs.readFileSync(new URL('./bootstrap.js', import.meta.url), 'utf8');
// The names an application gives the bridge; none is built into the bootstrap.
const names = { handler: 'demo', deliveries: 'demo-deliveries', global: '__DEMO__', dragRegion: 'data-demo-drag-region' };

// A fresh "page" whose shell answers each posted message with `answer(message)`.
// `deliver(events, channelMessages)` answers the page's standing request for
// deliveries as the shell would, and resolves once the page has asked again.
function page(answer = () => ({ ok: true, value: null })) {
  const posted = [];
  const texts = [];
  const listeners = {};
  const requests = [];
  let asked;
  let askedAgain = new Promise((resolve) => (asked = resolve));
  const context = {
    console,
    addEventListener(type, listener) {
      (listeners[type] ??= []).push(listener);
    },
    btoa: (s) => Buffer.from(s, 'binary').toString('base64'),
    ArrayBuffer,
    Uint8Array,
    webkit: {
      messageHandlers: {
        [names.handler]: {
          postMessage(text) {
            texts.push(text);
            const message = JSON.parse(text);
            posted.push(message);
            return Promise.resolve(JSON.stringify(answer(message)));
          },
        },
        [names.deliveries]: {
          postMessage(message) {
            assert.equal(message, null);
            asked();
            return new Promise((resolve, reject) => requests.push({ resolve, reject }));
          },
        },
      },
    },
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(`${source}(${JSON.stringify({ label: 'main', os: { eol: '\n', platform: 'linux' } })}, ${JSON.stringify(names)});`, context);
  const deliver = async (events, channelMessages = []) => {
    await askedAgain;
    askedAgain = new Promise((resolve) => (asked = resolve));
    assert.equal(requests.length, 1, 'the page keeps one request standing');
    requests.shift().resolve(JSON.stringify([events, channelMessages]));
    await askedAgain;
  };
  return { global: context.window[names.global], posted, texts, context, listeners, deliver, requests };
}

describe('the page bootstrap', () => {
  it('hands channel messages on strictly in sequence order', async () => {
    const { global, deliver } = page();
    const channel = new global.Channel();
    const seen = [];
    channel.onmessage = (message) => seen.push(message);
    for (const seq of [2, 0, 3, 1, 5]) await deliver([], [[channel.id, seq, { n: seq }]]);
    assert.deepEqual(seen.map((m) => m.n), [0, 1, 2, 3]);
    await deliver([], [[channel.id, 4, { n: 4 }]]);
    assert.deepEqual(seen.map((m) => m.n), [0, 1, 2, 3, 4, 5]);
    // A channel passes as its marker inside the arguments.
    assert.equal(JSON.stringify({ onMessage: channel }), `{"onMessage":"__CHANNEL__:${channel.id}"}`);
  });

  it('hands a batch over in one answer, each channel in its own sequence order', async () => {
    const { global, deliver } = page();
    const [first, second] = [new global.Channel(), new global.Channel()];
    const seen = [];
    first.onmessage = (message) => seen.push(['first', message]);
    second.onmessage = (message) => seen.push(['second', message]);
    const batch = [[first.id, 1, 'b'], [second.id, 0, { n: 0 }], [999, 0, 'nobody'], [first.id, 0, 'a'], [first.id, 3, 'd']];
    await deliver([], batch);
    // Messages are objects of the page's realm: compared as JSON.
    assert.equal(JSON.stringify(seen), JSON.stringify([['second', { n: 0 }], ['first', 'a'], ['first', 'b']]));
    await deliver([], [[first.id, 2, 'c']]);
    assert.equal(JSON.stringify(seen.slice(3)), JSON.stringify([['first', 'c'], ['first', 'd']]));
  });

  it('resolves with the reply and rejects with the bare error text', async () => {
    const { global, posted } = page((message) =>
      message.cmd === 'get_pin' ? { ok: true, value: true } : { ok: false, error: `Command ${message.cmd} not found` },
    );
    assert.equal(await global.invoke('get_pin'), true);
    await assert.rejects(global.invoke('nope', { a: 1 }), (error) => error === 'Command nope not found');
    await global.invoke('get_pin', new Uint8Array([1, 2, 3])).catch(() => {});
    assert.deepEqual(posted, [
      { cmd: 'get_pin', args: {} },
      { cmd: 'nope', args: { a: 1 } },
      { cmd: 'get_pin', bytes: 'AQID' },
    ]);
  });

  it('sends every lone surrogate as U+FFFD, so the shell can read the message', async () => {
    const cases = [
      { sent: 'a\ud800b', received: 'a\ufffdb' },
      { sent: 'a\udfffb', received: 'a\ufffdb' },
      { sent: '\udc00\ud800', received: '\ufffd\ufffd' },
      { sent: '\ud83d', received: '\ufffd' },
      { sent: '\ud83d\ude00 stays', received: '\ud83d\ude00 stays' },
      // A backslash and the letters of an escape are plain text, not an escape.
      { sent: '\\ud800 and \\\ud800', received: '\\ud800 and \\\ufffd' },
      { sent: 'plain', received: 'plain' },
    ];
    for (const { sent, received } of cases) {
      const { global, posted, texts } = page();
      await global.invoke('plugin:event|emit', { event: 'user-log-update', payload: { username: sent, [sent]: 1 } });
      assert.deepEqual(posted[0].args.payload, { username: received, [received]: 1 }, JSON.stringify(sent));
      assert.doesNotMatch(texts[0], /(?<!\\)(\\\\)*\\u[dD][89a-fA-F]/, JSON.stringify(sent));
      assert.ok(JSON.parse(texts[0]).args.payload.username.isWellFormed());
    }
  });

  it('names its window, delivers events to registered callbacks and keeps windows open', async () => {
    const { global, context, deliver } = page();
    assert.equal(global.metadata.currentWindow.label, 'main');
    assert.equal(global.os.platform, 'linux');
    const events = [];
    const id = global.transformCallback((event) => events.push(event));
    await deliver([[id, { event: 'toggle_pin', id: 3, payload: true }]]);
    global.unregisterCallback(id);
    await deliver([[id, { event: 'toggle_pin', id: 3, payload: false }]]);
    assert.deepEqual(JSON.parse(JSON.stringify(events)), [{ event: 'toggle_pin', id: 3, payload: true }]);
    assert.equal(context.window.close(), undefined);
  });

  it('hands a batch of events to their listeners in order, past a listener that throws and one that is gone', async () => {
    const { global, context, deliver } = page();
    const seen = [];
    const errors = [];
    context.console = { ...console, error: (error) => errors.push(String(error)) };
    const first = global.transformCallback((event) => seen.push(['first', event.payload]));
    const throwing = global.transformCallback(() => {
      throw new Error('listener failed');
    });
    const gone = global.transformCallback((event) => seen.push(['gone', event.payload]));
    global.unregisterCallback(gone);
    const event = (payload) => ({ event: 'user-log-update', id: 1, payload });
    const channel = new global.Channel();
    channel.onmessage = (message) => seen.push(['channel', message]);
    await deliver([[first, event(1)], [throwing, event(2)], [gone, event(3)], [first, event(4)]], [[channel.id, 0, 'after']]);
    // The answer's events go first, then its channel messages.
    assert.deepEqual(JSON.parse(JSON.stringify(seen)), [['first', 1], ['first', 4], ['channel', 'after']]);
    assert.deepEqual(errors, ['Error: listener failed']);
  });

  it('asks again after a request let go and an answer it cannot read, and no more once its request is refused', async () => {
    const { context, requests, deliver } = page();
    const errors = [];
    context.console = { ...console, error: (error) => errors.push(String(error)) };
    await deliver([], []);
    // A reply the shell releases unanswered resolves with nothing.
    requests.shift().resolve(undefined);
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(requests.length, 1, 'a new request stands after the one let go');
    assert.deepEqual(errors, []);
    requests.shift().resolve('not json');
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.match(errors[0] ?? '', /SyntaxError/);
    assert.equal(requests.length, 1, 'a new request stands after the unreadable answer');
    requests.shift().reject(new Error('the document is being replaced'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(requests.length, 0);
  });

  it('forwards a primary click on a new-window web, mail or phone link to the default handler', async () => {
    const cases = [
      { href: 'https://example.org/a?b#c', forwarded: true },
      { href: 'http://example.org/', forwarded: true },
      { href: 'mailto:a@example.org', forwarded: true },
      { href: 'tel:+4930123', forwarded: true },
      { href: 'HTTPS://EXAMPLE.ORG/', forwarded: true },
      { href: 'https://example.org/', target: '_self', forwarded: false },
      { href: 'https://example.org/', target: null, forwarded: false },
      { href: 'file:///etc/passwd', forwarded: false },
      { href: 'javascript:alert(1)', forwarded: false },
      { href: 'demo://localhost/#/channel', forwarded: false },
      { href: 'https://example.org/', button: 1, forwarded: false },
      { href: 'https://example.org/', defaultPrevented: true, forwarded: false },
    ];
    for (const { href, target = '_blank', button = 0, defaultPrevented = false, forwarded } of cases) {
      const { posted, listeners } = page();
      const link = { href, getAttribute: (name) => (name === 'target' ? target : null) };
      // The click lands on an element inside the link.
      const event = {
        button,
        defaultPrevented,
        target: { closest: (selector) => (selector === 'a' ? link : null) },
        preventDefault() {
          this.defaultPrevented = true;
        },
      };
      for (const listener of listeners.click) listener(event);
      assert.deepEqual(posted, forwarded ? [{ cmd: 'plugin:shell|open', args: { path: href } }] : [], href);
      assert.equal(event.defaultPrevented, forwarded || defaultPrevented, href);
    }
  });

  it('moves the window on a left press on a marked element, asks to toggle maximise on a double press, and writes a refusal once', async () => {
    const marked = { hasAttribute: (name) => name === names.dragRegion };
    const unmarked = { hasAttribute: () => false };
    const cases = [
      { target: marked, button: 0, detail: 1, cmd: 'plugin:window|start_dragging' },
      { target: marked, button: 0, detail: 2, cmd: 'plugin:window|internal_toggle_maximize' },
      { target: marked, button: 2, detail: 1, cmd: null },
      { target: unmarked, button: 0, detail: 1, cmd: null },
    ];
    for (const { target, button, detail, cmd } of cases) {
      const warnings = [];
      const { posted, listeners, context } = page((message) =>
        message.cmd === 'plugin:window|start_dragging' ? { ok: true, value: null } : { ok: false, error: `Command ${message.cmd} not allowed by ACL` },
      );
      context.console = { ...console, warn: (text) => warnings.push(text) };
      for (const listener of listeners.mousedown) listener({ target, button, detail });
      await new Promise((resolve) => setImmediate(resolve));
      assert.deepEqual(posted, cmd === null ? [] : [{ cmd, args: { label: 'main' } }]);
      assert.deepEqual(warnings, cmd === 'plugin:window|internal_toggle_maximize' ? [`Command ${cmd} not allowed by ACL`] : []);
    }
  });
});
