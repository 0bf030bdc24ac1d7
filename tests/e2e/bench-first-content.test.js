// The start-up bench's first-content watcher, against the reference program
// on an X server of its own: a page whose content comes late is reported
// once its content shows, not at the cleared frames the window gets first.
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { watchFirstContent } from '../../bench/lib/first-content.js';
import { processStartEpochMs } from '../../bench/lib/proc-tree.js';
import { startReference } from '../../bench/lib/reference.js';
import { onFreshXServer } from '../../bench/lib/xserver.js';
import { makeSandbox } from './lib/sandbox.js';
import { withTimeout } from './lib/wait.js';

// Long enough that the window's first frames, all cleared, come before it.
const CONTENT_DELAY_MS = 1500;

const LATE_PAGE = `<!doctype html>
<html><head><style>html,body{background:transparent;margin:0;color:#fff}</style></head>
<body><div id="root"></div>
<script>setTimeout(() => { document.getElementById('root').innerHTML = '<p>Late content</p>'; }, ${CONTENT_DELAY_MS});</script>
</body></html>`;

describe('first-content watcher', () => {
  it('reports the visible window once the late content shows, and not its cleared frames before', async () => {
    await onFreshXServer(async () => {
      const sandbox = makeSandbox('first-content');
      const page = path.join(sandbox.root, 'late.html');
      fs.writeFileSync(page, LATE_PAGE);
      const watcher = await watchFirstContent();
      // Two views: the second one's window stays hidden and must not count.
      const reference = startReference(sandbox, 2, { pageFile: page });
      try {
        const started = processStartEpochMs(reference.pid);
        const shown = await withTimeout(watcher.content, 20000, 'the late content on screen').catch((error) => {
          error.message += `\n--- reference\n${reference.describe()}`;
          throw error;
        });
        assert.equal(`${shown.width}x${shown.height}`, '420x600', 'the visible window, not the hidden one');
        // Process start is read to one clock tick (10 ms).
        assert.ok(
          shown.at - started >= CONTENT_DELAY_MS - 10,
          `content reported ${Math.round(shown.at - started)} ms after process start, before the page inserted it\n${watcher.describe()}`,
        );
        assert.ok(shown.at <= shown.seen);
      } finally {
        await reference.stop();
        await watcher.stop();
        sandbox.remove();
      }
    });
  });
});
