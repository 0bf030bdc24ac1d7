// How the overlay fails when Discord is absent, refuses the stored token or
// drops the connection: error view, stored sign-in data and the pin state,
// through the real shell.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, it } from 'node:test';
import { RPC_PORT, framesFrom, startDiscordFakes, waitForAppConnection } from './lib/discord-fakes.js';
import { waitForOverlay } from './lib/discord-overlay.js';
import { withOverlayApp } from './lib/discord-app.js';
import { makeSandbox } from './lib/sandbox.js';
import { waitFor } from './lib/wait.js';
import { waitForWindow } from './lib/x11.js';

const FALLBACK_TEXT = 'Please try restarting discord then try again';
const ERROR_HEADING = 'Error Connecting to Discord';

async function invokeOk(session, handle, cmd, args) {
  const answer = await session.invoke(handle, cmd, args);
  assert.equal(answer.error, undefined, `${cmd} was refused: ${answer.error}`);
  return answer.ok;
}

async function waitForPin(session, handle, expected) {
  return waitFor(async () => (await invokeOk(session, handle, 'get_pin')) === expected, {
    timeout: 10000,
    message: `get_pin to answer ${expected}`,
  });
}

function portIsFree(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', () => resolve(true));
  });
}

const signedIn = (s) => s.hash === '#/channel';
// The route changes before the view is drawn: wait for the view's heading.
const errorShown = (s) => s.hash === '#/error' && s.text.includes(ERROR_HEADING);

describe('Discord failures', () => {
  it('shows the advice text and unpins when no Discord is listening', async () => {
    await waitFor(() => portIsFree(RPC_PORT), { timeout: 60000, interval: 500, message: `port ${RPC_PORT} to be free` });
    const sandbox = makeSandbox('discord-absent');
    try {
      await withOverlayApp(sandbox, async ({ session, pages }) => {
        const first = await waitForOverlay(session, pages.main, errorShown, { message: 'the error view' });
        assert.ok(first.text.includes(ERROR_HEADING), first.text);
        assert.ok(first.text.includes(FALLBACK_TEXT), first.text);

        // Pin, then load the page again: its failed connection must unpin the overlay.
        await invokeOk(session, pages.main, 'toggle_pin');
        await waitForPin(session, pages.main, true);
        await session.execute(pages.main, 'window.__beforeReload = true; window.location.hash = "#/"; window.location.reload();');
        const reloaded = await waitForOverlay(
          session,
          pages.main,
          (s) => errorShown(s) && s.text.includes(FALLBACK_TEXT),
          { message: 'the error view after the reload' },
        );
        assert.equal(await session.execute(pages.main, 'return window.__beforeReload === undefined;'), true, 'the page was reloaded');
        assert.ok(!reloaded.text.includes('IO error'), 'the connect failure text is not shown');
        await waitForPin(session, pages.main, false);
      });
    } finally {
      sandbox.remove();
    }
  });

  describe('with the fake Discord', () => {
    let fakes;

    before(async () => {
      fakes = await startDiscordFakes();
    });

    after(async () => {
      await fakes?.close();
    });

    it('removes token and expiry, keeps the user data and shows the error on 4009 for the stored token', async () => {
      const sandbox = makeSandbox('discord-4009');
      try {
        let stored;
        await withOverlayApp(sandbox, async ({ session, pages }) => {
          stored = (await waitForOverlay(session, pages.main, signedIn, { message: 'the first sign-in' })).storage;
        });
        assert.ok(stored.discord_access_token, 'a token was stored');
        fakes.discord.revokeToken(stored.discord_access_token);

        await withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
          const connection = await waitForAppConnection(fakes.discord, appPid);
          const failed = await waitForOverlay(session, pages.main, errorShown, { message: 'the error view' });
          const authenticate = framesFrom(fakes.discord, connection.id).find((f) => f?.cmd === 'AUTHENTICATE');
          assert.deepEqual(authenticate.args, { access_token: stored.discord_access_token });
          const reply = fakes.discord
            .sentFrames({ connection: connection.id })
            .find((r) => r.frame?.cmd === 'AUTHENTICATE' && r.frame.nonce === authenticate.nonce);
          assert.deepEqual(reply.frame.data, { code: 4009, message: 'Invalid access token' });

          assert.deepEqual(failed.storage, {
            discord_access_token: null,
            discord_access_token_expiry: null,
            user_data: stored.user_data,
          });
          assert.ok(failed.text.includes(ERROR_HEADING), failed.text);
          assert.ok(failed.text.includes('Invalid access token'), failed.text);
          assert.ok(!failed.text.includes(FALLBACK_TEXT), 'Discord message shown instead of the advice text');
          // The error view holds the overlay at 400 x 600.
          await waitForWindow('Quillvane - Main', {
            pid: appPid,
            accept: (w) => w.mapped && w.width === 400 && w.height === 600,
            timeout: 10000,
          });
          assert.ok(
            !framesFrom(fakes.discord, connection.id).some((f) => f?.cmd === 'SUBSCRIBE'),
            'nothing is subscribed after the refusal',
          );
        });
      } finally {
        sandbox.remove();
      }
    });

    it('goes to the error view and unpins when Discord drops the connection without a close frame', async () => {
      const sandbox = makeSandbox('discord-reset');
      try {
        await withOverlayApp(sandbox, async ({ session, pages, appPid }) => {
          const connection = await waitForAppConnection(fakes.discord, appPid);
          await waitForOverlay(session, pages.main, signedIn, { message: 'the sign-in' });
          await invokeOk(session, pages.main, 'toggle_pin');
          await waitForPin(session, pages.main, true);

          fakes.discord.resetConnection({ connection: connection.id, mode: 'end' });
          const failed = await waitForOverlay(session, pages.main, errorShown, { message: 'the error view' });
          assert.ok(failed.text.includes(ERROR_HEADING), failed.text);
          assert.ok(failed.text.includes(FALLBACK_TEXT), `no Discord message, so the advice text: ${failed.text}`);
          await waitForPin(session, pages.main, false);
          assert.equal(fakes.discord.connection(connection.id).close.initiator, 'reset-end');
        });
      } finally {
        sandbox.remove();
      }
    });
  });
});
