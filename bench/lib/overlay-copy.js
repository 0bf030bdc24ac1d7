// A copy of the app's overlay as it stands at its first contentful paint,
// taken once per benchmark from an app run, for the reference program to
// serve (`--page`): as a static document, or as the React floor page.
import fs from 'node:fs';
import path from 'node:path';
import { startOverlayApp } from '../../tests/e2e/lib/discord-app.js';
import { waitFor } from '../../tests/e2e/lib/wait.js';
import { freshHome } from './scene.js';
import { onFreshXServer } from './xserver.js';

// A page script's function that makes a node a tree: [name, attributes (in
// name order; an image's source left out, as the static copy leaves it),
// children] for an element, a string for text, null otherwise.
const TREE_OF = `
  const tree = (node) =>
    node.nodeType === Node.TEXT_NODE
      ? node.data
      : node.nodeType === Node.ELEMENT_NODE
        ? [
            node.localName,
            Object.fromEntries(
              Array.from(node.attributes, (a) => [a.name, a.value])
                .filter(([name]) => !(node.localName === 'img' && name === 'src'))
                .sort(([a], [b]) => (a < b ? -1 : 1)),
            ),
            Array.from(node.childNodes, tree).filter((c) => c !== null),
          ]
        : null;
  const rootTree = () => Array.from(document.getElementById('root').childNodes, tree).filter((c) => c !== null);
`;

// Read in one script at the first paint: the document, the same document with
// an empty root, and the root's content as a tree.
const READ_FIRST_PAINT = `${TREE_OF}
  if (!performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')) return null;
  const emptied = document.documentElement.cloneNode(true);
  emptied.querySelector('#root').replaceChildren();
  return { html: document.documentElement.outerHTML, emptyRootHtml: emptied.outerHTML, root: rootTree() };
`;

// The root's content as a tree, once it has any.
export const READ_ROOT_TREE = `${TREE_OF}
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

// `html` made static: its scripts removed, its stylesheet written into it and
// its images without a source (the reference answers every address with its
// one page).
export function staticDocument(html) {
  const assets = path.join(process.env.QUILLVANE_BUILD_DIR, 'ui-dist');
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
