#!/usr/bin/env node
// tools/ui-serve.mjs - serves the assembled interface document on 127.0.0.1,
// for QUORVANTA_DEV_URL or for looking at it in a browser.
//
//   node tools/ui-serve.mjs [--doc build/default/ui/index.html] [--port 8765] [--fake]
//
// --fake injects tools/ui-fake-host.js (canned answers for every method)
// ahead of the page's script and adds its hash to the page's policy; without
// it the document is served byte for byte as the program embeds it.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export function withFakeHost(page) {
  const fake = readFileSync(join(here, 'ui-fake-host.js'), 'utf8');
  const hash = createHash('sha256').update(fake).digest('base64');
  return page
    .replace("script-src '", `script-src 'sha256-${hash}' '`)
    .replace('<script type="module">', `<script>${fake}</script>\n<script type="module">`);
}

export function serveDocument({ doc, port = 0, fake = false }) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    if (req.method !== 'GET' || (path !== '/' && path !== '/index.html')) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    // Read on every request, so a rebuild shows on reload.
    let page = readFileSync(doc, 'utf8');
    if (fake) page = withFakeHost(page);
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(page);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const opt = (name, fallback) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : fallback; };
  const doc = opt('--doc', join(here, '..', 'build', 'default', 'ui', 'index.html'));
  const server = await serveDocument({ doc, port: +opt('--port', 8765), fake: args.includes('--fake') });
  console.log(`http://127.0.0.1:${server.address().port}/index.html?lang=system&sys=en-US#/main`);
}
