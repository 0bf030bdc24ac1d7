// Window-state files: building seeded entries and comparing a written file
// byte for byte with a fixture, whose window entries may come in any order.
import assert from 'node:assert/strict';
import fs from 'node:fs';

// A full ten-member entry; members not given hold the default entry's values.
export function stateEntry(values) {
  return {
    width: 0,
    height: 0,
    x: 0,
    y: 0,
    prev_x: 0,
    prev_y: 0,
    maximized: false,
    visible: true,
    decorated: true,
    fullscreen: false,
    ...values,
  };
}

// Splits a document written in the two-space layout into its frame and its
// entry blocks ('  "label": {' … '  }').
function entryBlocks(text) {
  assert.ok(text.startsWith('{\n'), `the document opens with "{" on its own line: ${JSON.stringify(text.slice(0, 20))}`);
  assert.ok(text.endsWith('\n}'), `the document ends with "}" and no line feed: ${JSON.stringify(text.slice(-20))}`);
  return text.slice(2, -2).split(/(?<=\n {2}\}),\n/);
}

// Asserts that `actual` equals the fixture `expected` byte for byte, up to the
// order of the window entries.
export function assertSameDocument(actual, expected) {
  const sorted = (text) => [...entryBlocks(text)].sort();
  assert.deepEqual(sorted(actual), sorted(expected), `written file:\n${actual}`);
  assert.equal(actual.length, expected.length);
}

export function readFixture(name) {
  return fs.readFileSync(new URL(`../fixtures/window-state/${name}`, import.meta.url), 'utf8');
}
