// The React floor: the smallest honest page this stack can have for the
// overlay. React and ReactDOM (the UI's own versions, production builds,
// bundled and minified as the UI's build does) render the overlay's content
// at its first paint with createRoot and flushSync, into the overlay's
// document with its stylesheet inlined. No router, store, UI library or
// bridge: what a page costs that shows the same content through React.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../../tests/e2e/lib/wait.js';
import { READ_ROOT_TREE, staticDocument } from './overlay-copy.js';
import { startReferenceWithWebDriver } from './reference.js';
import { freshHome } from './scene.js';
import { onFreshXServer } from './xserver.js';

const UI_FOLDER = fileURLToPath(new URL('../../ui/', import.meta.url));
// The UI build's default target (Vite's browsers with native modules).
const TARGET = ['es2020', 'edge88', 'firefox78', 'chrome87', 'safari14'];

// HTML attributes whose React prop has another name.
const PROP_NAMES = { class: 'className', for: 'htmlFor', tabindex: 'tabIndex', readonly: 'readOnly', autofocus: 'autoFocus' };
// React drops these when their value is an empty string, as the attribute's presence is what counts.
const BOOLEAN_PROPS = new Set(['checked', 'disabled', 'hidden', 'multiple', 'open', 'readOnly', 'required', 'selected', 'autoFocus']);
const camelCase = (name) => name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());

// "a: b; c-d: e" -> {a: 'b', cD: 'e'}; custom properties keep their names.
function styleObject(text) {
  const style = {};
  for (const declaration of text.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon === -1) continue;
    const name = declaration.slice(0, colon).trim();
    style[name.startsWith('--') ? name : camelCase(name)] = declaration.slice(colon + 1).trim();
  }
  return style;
}

// The props React takes to render an element with `attributes`.
function propsOf(name, attributes) {
  const props = {};
  for (const [attribute, value] of Object.entries(attributes)) {
    if (attribute === 'style') {
      props.style = styleObject(value);
      continue;
    }
    let prop = PROP_NAMES[attribute] ?? (/^(data|aria)-/.test(attribute) ? attribute : camelCase(attribute));
    // A form field's value as rendered is its starting value, not a controlled one.
    if ((prop === 'value' || prop === 'checked') && ['input', 'select', 'textarea'].includes(name)) {
      prop = prop === 'value' ? 'defaultValue' : 'defaultChecked';
    }
    props[prop] = BOOLEAN_PROPS.has(prop) || prop === 'defaultChecked' ? true : value;
  }
  return props;
}

// The code that creates a node of the tree (text as a string) with `h` (createElement).
function elementCode(node) {
  if (typeof node === 'string') return JSON.stringify(node);
  const [name, attributes, children] = node;
  const props = propsOf(name, attributes);
  const args = [JSON.stringify(name), Object.keys(props).length > 0 ? JSON.stringify(props) : 'null', ...children.map(elementCode)];
  return `h(${args.join(',')})`;
}

// The page's module: the tree's elements made and rendered in the one task, as the app's first render is.
const pageModule = (root) => `
import { Fragment, createElement as h } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
const root = createRoot(document.getElementById('root'));
flushSync(() => root.render(h(Fragment, null, ${root.map(elementCode).join(',')})));
`;

// Bundles the page's module as the UI's build would: production React, minified, one module.
async function bundle(root) {
  const esbuild = createRequire(`${UI_FOLDER}package.json`)('esbuild');
  const result = await esbuild.build({
    stdin: { contents: pageModule(root), resolveDir: UI_FOLDER, loader: 'js' },
    bundle: true,
    minify: true,
    format: 'esm',
    target: TARGET,
    define: { 'process.env.NODE_ENV': '"production"' },
    write: false,
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

// What the reference program shows in its root when it serves `file`.
function contentServed(file) {
  return onFreshXServer(async () => {
    const sandbox = freshHome('react-floor-check');
    const run = await startReferenceWithWebDriver(sandbox, { pageFile: file });
    try {
      return await waitFor(() => run.session.execute(run.handle, READ_ROOT_TREE), { timeout: 15000, message: "the React floor page's content" });
    } finally {
      await run.close();
      sandbox.remove();
    }
  });
}

// Writes the floor page for `copy` (overlayAtFirstPaint, or a page of
// appAtRest) to `file`: the page's document with an empty root and the module
// inline where its script stood. The page is served once to see that it shows
// the page's content, no less (a floor that renders less would flatter the
// app). Returns the module's size in bytes.
export async function makeReactFloor(file, copy) {
  const script = await bundle(copy.root);
  if (/<\/script/i.test(script)) throw new Error('the React floor module holds "</script" and cannot be written inline');
  const page = staticDocument(copy.emptyRootHtml).replace('</head>', () => `<script type="module">${script}</script></head>`);
  fs.writeFileSync(file, page);
  const shown = JSON.stringify(await contentServed(file));
  if (shown !== JSON.stringify(copy.root)) {
    throw new Error(`the React floor page shows other content than the overlay did: ${shown.slice(0, 600)}`);
  }
  return Buffer.byteLength(script);
}
