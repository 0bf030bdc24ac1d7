// The overlay's Discord connection and sign-in through the real shell, against
// the fake Discord client and the fake token-exchange service on loopback.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  API_ORIGIN,
  CLIENT_ID,
  framesFrom,
  startDiscordFakes,
  tokenRequestsFor,
  waitForAppConnection,
} from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { withOverlayApp } from './lib/discord-app.js';
import { makeSandbox } from './lib/sandbox.js';
import { waitFor } from './lib/wait.js';

const USER = {
  id: '81234567890123456',
  username: 'quill_tester',
  discriminator: '0',
  global_name: 'Quill Tester',
  avatar: null, // a hash would make pages fetch from Discord's image host
  avatar_decoration_data: null,
  bot: false,
  flags: 64,
  premium_type: 2,
};
const EXPIRES = '2031-01-02T03:04:05.678000+00:00';

// Collects what a page-side connection through the shell delivers: runs in the
// overlay page, answers with the first messages once `count` have arrived.
const CONNECT_AND_COLLECT = `
  const [url, origin, count, done] = arguments;
  const shell = window.__QUILLVANE__;
  const channel = new shell.Channel();
  const messages = [];
  channel.onmessage = (message) => {
    messages.push(message);
    if (messages.length === count) done({ messages });
  };
  shell.invoke('plugin:websocket|connect', { url, onMessage: channel, config: { headers: [['origin', origin]] } })
    .catch((error) => done({ error: String(error) }));
`;

describe('Discord connection and sign-in', () => {
  let fakes;

  before(async () => {
    fakes = await startDiscordFakes();
    fakes.discord.setUser(USER);
    fakes.discord.setTokenExpiry(EXPIRES);
  });

  after(async () => {
    await fakes?.close();
  });

  it('opens the connection with the exact handshake, and a page connecting through the shell gets READY first', async () => {
    const sandbox = makeSandbox('discord-handshake');
    try {
      await withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
        const connection = await waitForAppConnection(fakes.discord, appPid);
        const { handshake } = connection;
        assert.equal(handshake.requestLine, `GET /?v=1&client_id=${CLIENT_ID} HTTP/1.1`);
        assert.deepEqual(
          handshake.headers.map(([name]) => name),
          ['Host', 'Connection', 'Upgrade', 'Sec-WebSocket-Version', 'Sec-WebSocket-Key', 'Origin'],
          'header names, in their case and order',
        );
        const header = Object.fromEntries(handshake.headers);
        assert.equal(header.Host, '127.0.0.1:6463');
        assert.equal(header.Connection, 'Upgrade');
        assert.equal(header.Upgrade, 'websocket');
        assert.equal(header['Sec-WebSocket-Version'], '13');
        assert.match(header['Sec-WebSocket-Key'], /^[A-Za-z0-9+/]{22}==$/);
        assert.equal(Buffer.from(header['Sec-WebSocket-Key'], 'base64').length, 16);
        assert.equal(header.Origin, API_ORIGIN);

        // The overlay's own client answered READY: its first frame asks for authorisation.
        const first = await fakes.discord.waitForFrame({ cmd: 'AUTHORIZE' }, { connection: connection.id });
        assert.deepEqual(framesFrom(fakes.discord, connection.id)[0], first.frame);

        // A second connection opened from the page: READY is its first message, as a Text.
        await session.setScriptTimeout(15000);
        const answer = await session.executeAsync(pages.main, CONNECT_AND_COLLECT, [
          `ws://127.0.0.1:6463/?v=1&client_id=${CLIENT_ID}`,
          API_ORIGIN,
          1,
        ]);
        assert.equal(answer.error, undefined, `connect failed: ${answer.error}`);
        const [message] = answer.messages;
        assert.equal(message.type, 'Text');
        const ready = JSON.parse(message.data);
        assert.equal(ready.cmd, 'DISPATCH');
        assert.equal(ready.evt, 'READY');
        assert.equal(ready.data.v, 1);
        assert.equal(ready.data.user.id, USER.id);
        const second = await waitForAppConnection(fakes.discord, appPid, { after: connection.id });
        assert.equal(second.handshake.origin, API_ORIGIN);
      });
    } finally {
      sandbox.remove();
    }
  });

  describe('one home across two starts', () => {
    const sandbox = makeSandbox('discord-signin');
    let issuedToken;

    after(() => sandbox.remove());

    it('signs in on first start through the token service and stores token, expiry and user data', async () => {
      await withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
        const connection = await waitForAppConnection(fakes.discord, appPid);
        const authorize = await fakes.discord.waitForFrame({ cmd: 'AUTHORIZE' }, { connection: connection.id });
        assert.deepEqual(authorize.frame.args, { client_id: CLIENT_ID, scopes: ['identify', 'rpc'] });

        const overlay = await waitForOverlay(session, pages.main, (s) => s.hash === '#/channel', {
          message: 'the channel view after sign-in',
        });

        const authorizeReply = fakes.discord
          .sentFrames({ connection: connection.id })
          .find((r) => r.frame?.cmd === 'AUTHORIZE' && r.frame.nonce === authorize.frame.nonce);
        const { code } = authorizeReply.frame.data;
        const [request, ...more] = tokenRequestsFor(fakes.tokens, code);
        assert.equal(more.length, 0, 'one exchange of the code');
        assert.equal(request.method, 'POST');
        assert.equal(request.path, '/token');
        assert.equal(request.bodyText, JSON.stringify({ code }));
        const contentTypes = request.headers.filter(([name]) => name.toLowerCase() === 'content-type');
        assert.deepEqual(contentTypes.map(([, value]) => value), ['text/plain;charset=UTF-8']);
        for (const absent of ['origin', 'referer', 'authorization']) {
          assert.ok(!request.headers.some(([name]) => name.toLowerCase() === absent), `no ${absent} header`);
        }
        issuedToken = JSON.parse(request.response.body).access_token;

        const authenticate = await fakes.discord.waitForFrame({ cmd: 'AUTHENTICATE' }, { connection: connection.id });
        assert.deepEqual(authenticate.frame.args, { access_token: issuedToken });
        const authenticateReply = fakes.discord
          .sentFrames({ connection: connection.id })
          .find((r) => r.frame?.cmd === 'AUTHENTICATE' && r.frame.nonce === authenticate.frame.nonce);

        assert.deepEqual(overlay.storage, {
          discord_access_token: issuedToken,
          discord_access_token_expiry: EXPIRES,
          // Compact JSON of the user exactly as Discord sent it.
          user_data: JSON.stringify(authenticateReply.frame.data.user),
        });
        assert.deepEqual(JSON.parse(overlay.storage.user_data), USER);
      });
    });

    it('authenticates with the stored token on the next start, without asking for authorisation', async () => {
      assert.ok(issuedToken, 'the first start signed in');
      const tokenRequestsBefore = fakes.tokens.requests().length;
      await withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
        const connection = await waitForAppConnection(fakes.discord, appPid);
        await waitForOverlay(session, pages.main, (s) => s.hash === '#/channel', { message: 'the channel view' });
        await waitFor(() => framesFrom(fakes.discord, connection.id).some((f) => f?.cmd === 'GET_SELECTED_VOICE_CHANNEL'), {
          message: 'GET_SELECTED_VOICE_CHANNEL after sign-in',
        });
        const frames = framesFrom(fakes.discord, connection.id);
        assert.equal(frames[0].cmd, 'AUTHENTICATE', 'the first frame after READY');
        assert.deepEqual(frames[0].args, { access_token: issuedToken });
        assert.ok(!frames.some((f) => f?.cmd === 'AUTHORIZE'), 'no AUTHORIZE');
        assert.equal(fakes.tokens.requests().length, tokenRequestsBefore, 'no token exchange');
        assert.equal(fakes.discord.connection(connection.id).accessToken, issuedToken);
      });
    });
  });
});
