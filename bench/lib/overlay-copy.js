// Copies of the app's pages taken once per benchmark from an app run, for the
// reference program to serve (`--page`): the overlay as it stands at its first
// contentful paint, as a static document or as the React floor page, and both
// pages at rest in a channel, as the React floor of what the app shows.
import fs from 'node:fs';
import path from 'node:path';
import { startOverlayApp } from '../../tests/e2e/lib/discord-app.js';
import { waitForOverlay } from '../../tests/e2e/lib/discord-overlay.js';
import { waitFor } from '../../tests/e2e/lib/wait.js';
import { freshHome } from './scene.js';
import { onFreshXServer } from './xserver.js';

// Page script functions: `tree` makes a node a tree ([name, attributes (in
// name order; an image's source left out, as the static copy leaves it,
// unless keepImageSources), children] for an element, a string for text,
// null otherwise), `rootTree` the root's content, and `emptyRootHtml` the
// document with an empty root.
const treeOf = (keepImageSources) => `
  const tree = (node) =>
    node.nodeType === Node.TEXT_NODE
      ? node.data
      : node.nodeType === Node.ELEMENT_NODE
        ? [
            node.localName,
            Object.fromEntries(
              Array.from(node.attributes, (a) => [a.name, a.value])
                .filter(([name]) => ${keepImageSources} || !(node.localName === 'img' && name === 'src'))
                .sort(([a], [b]) => (a < b ? -1 : 1)),
            ),
            Array.from(node.childNodes, tree).filter((c) => c !== null),
          ]
        : null;
  const rootTree = () => Array.from(document.getElementById('root').childNodes, tree).filter((c) => c !== null);
  const emptyRootHtml = () => {
    const emptied = document.documentElement.cloneNode(true);
    emptied.querySelector('#root').replaceChildren();
    return emptied.outerHTML;
  };
`;

// Read in one script at the first paint: the document, the same document with
// an empty root, and the root's content as a tree.
const READ_FIRST_PAINT = `${treeOf(false)}
  if (!performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')) return null;
  return { html: document.documentElement.outerHTML, emptyRootHtml: emptyRootHtml(), root: rootTree() };
`;

// The root's content as a tree, once it has any, images' sources kept: a
// floor page's pictures are those of its copy (none for the first paint's).
export const READ_ROOT_TREE = `${treeOf(true)}
  return document.getElementById('root').childElementCount === 0 ? null : rootTree();
`;

// {html, emptyRootHtml, root} of the overlay at its first paint, from an app
// run (QUILLVANE_BIN) in a fresh home on an X server of its own. The fake
// Discord (`discord`) holds its answer to the app's authorisation request
// meanwhile, so the overlay still shows the view it first painted when it is
// read; a signed-in app would have moved on to the channel, a cheaper view.
export function overlayAtFirstPaint(discord) {
  return onFreshXServer(async () => {
    const sandbox = freshHome('overlay-copy');
    discord.setAuthorize({ hold: true });
    const run = await startOverlayApp(sandbox);
    try {
      return await waitFor(() => run.session.execute(run.pages.main, READ_FIRST_PAINT), {
        timeout: 15000,
        message: "the overlay's first contentful paint",
      });
    } finally {
      await run.close();
      discord.setAuthorize({});
      discord.releaseAuthorize();
      sandbox.remove();
    }
  });
}

// Read once the root has content: the document with an empty root, and the
// root's content as a tree with its images' sources.
const READ_AT_REST = `${treeOf(true)}
  if (document.getElementById('root').childElementCount === 0) return null;
  return { emptyRootHtml: emptyRootHtml(), root: rootTree() };
`;

const ASSETS = () => path.join(process.env.QUILLVANE_BUILD_DIR, 'ui-dist');
const IMAGE_TYPES = { '.png': 'image/png', '.svg': 'image/svg+xml', '.webp': 'image/webp', '.jpg': 'image/jpeg' };

// `tree` with each image source, which must name one of the UI's files (or
// be data already), given as that file's data, so that the reference, which
// answers every address with its page, shows the same pictures.
function withImagesInline(tree) {
  if (typeof tree === 'string') return tree;
  const [name, attributes, children] = tree;
  const inlined = { ...attributes };
  if (name === 'img' && attributes.src !== undefined && !attributes.src.startsWith('data:')) {
    if (!attributes.src.startsWith('/')) throw new Error(`the image ${attributes.src} is not one of the UI's files`);
    const file = path.join(ASSETS(), attributes.src);
    const type = IMAGE_TYPES[path.extname(file)];
    if (type === undefined) throw new Error(`no data type known for the image ${attributes.src}`);
    inlined.src = `data:${type};base64,${fs.readFileSync(file).toString('base64')}`;
  }
  return [name, inlined, children.map(withImagesInline)];
}

// {overlay, settings}, each {emptyRootHtml, root} with its pictures inline,
// of the app at rest in the scene's channel of `channelSize` members (the
// user included): signed in, every member listed, nobody speaking, and the
// settings page rendered in its hidden window; from an app run as for
// overlayAtFirstPaint. A page is read until two readings half a second apart
// agree, so that what arrives after the list (the account, the update
// offer) is in it.
export function appAtRest(discord, channelSize) {
  return onFreshXServer(async () => {
    const sandbox = freshHome('app-at-rest');
    const run = await startOverlayApp(sandbox);
    try {
      await waitForOverlay(run.session, run.pages.main, (s) => s.hash === '#/channel' && s.rows.length === channelSize, {
        timeout: 30000,
        message: `the overlay listing ${channelSize} members`,
      });
      const settled = async (handle, what) => {
        let last = null;
        return waitFor(
          async () => {
            const reading = JSON.stringify(await run.session.execute(handle, READ_AT_REST));
            const agreed = reading !== 'null' && reading === last;
            last = reading;
            return agreed ? JSON.parse(reading) : undefined;
          },
          { timeout: 15000, interval: 500, message: `the ${what} page at rest` },
        );
      };
      const page = async (handle, what) => {
        const { emptyRootHtml, root } = await settled(handle, what);
        return { emptyRootHtml, root: root.map(withImagesInline) };
      };
      return { overlay: await page(run.pages.main, 'overlay'), settings: await page(run.pages.settings, 'settings') };
    } finally {
      await run.close();
      sandbox.remove();
    }
  });
}

// `html` made static: its scripts removed, its stylesheet written into it and
// its images without a source (the reference answers every address with its
// one page).
export function staticDocument(html) {
  const assets = ASSETS();
  const page = html
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
    .replace(/<link\b[^>]*rel="stylesheet"[^>]*href="([^"]+)"[^>]*>/g, (_, href) => `<style>${fs.readFileSync(path.join(assets, href), 'utf8')}</style>`)
    .replace(/(<img\b[^>]*?)\ssrc="[^"]*"/g, '$1');
  return `<!doctype html>\n${page}`;
}

// The overlay's content without any script: its document at the first paint, made static.
export function writeStaticOverlay(file, copy) {
  fs.writeFileSync(file, staticDocument(copy.html));
}
