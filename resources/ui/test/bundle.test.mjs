import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { METHODS, EVENTS } from './protocol.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const dir = mkdtempSync(join(tmpdir(), 'qv-ui-'));
const out = join(dir, 'index.html');
execFileSync('cmake', [`-DUI_DIR=${join(root, 'resources', 'ui')}`, `-DOUT=${out}`, '-P', join(root, 'cmake', 'AssembleUi.cmake')]);
const page = readFileSync(out, 'utf8');
const script = /<script type="module">([\s\S]*)<\/script>/.exec(page)[1];
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

test('one self-contained file whose script parses and matches its policy hash', () => {
  writeFileSync(join(dir, 'bundle.mjs'), script);
  execFileSync(process.execPath, ['--check', join(dir, 'bundle.mjs')]);
  const csp = /http-equiv="Content-Security-Policy" content="([^"]+)"/.exec(page)[1];
  const hash = createHash('sha256').update(script).digest('base64');
  assert.equal(csp, `default-src 'none'; script-src 'sha256-${hash}'; style-src 'unsafe-inline'; img-src data:`);
  assert.equal((page.match(/<script/g) ?? []).length, 1);
  assert.doesNotMatch(script, /^\s*(import|export)\s/m);
});

test('no markup sinks, no code from text, nothing remote', () => {
  const forbidden = [/\.innerHTML\b/, /\.outerHTML\b/, /insertAdjacentHTML/, /document\.write/, /\beval\s*\(/, /new\s+Function\b/,
    /setTimeout\(\s*['"`]/, /\bfetch\s*\(/, /XMLHttpRequest/, /WebSocket/, /EventSource/, /\.src\s*=/, /\.href\s*=/, /<\/?(link|img|iframe)\b/i];
  for (const re of forbidden) assert.doesNotMatch(page, re);
  assert.doesNotMatch(page, /url\(\s*['"]?(https?:)?\/\//);
  assert.doesNotMatch(page, /@import/);
});

test('the methods called and the events heard are the native side\'s', () => {
  const called = new Set([...script.matchAll(/\bcall\('([^']+)'/g)].map((m) => m[1]));
  const heard = new Set([...script.matchAll(/\bon\('([^']+)'/g)].map((m) => m[1]));
  assert.deepEqual([...called].filter((m) => !METHODS.includes(m)), []);
  assert.deepEqual([...heard].filter((e) => !EVENTS.includes(e)), []);
  // Every method of the native table is reached by some control, and every
  // event it sends is heard.
  assert.deepEqual(METHODS.filter((m) => !called.has(m)), [], 'methods no control calls');
  assert.deepEqual(EVENTS.filter((e) => !heard.has(e)), [], 'events nobody hears');
  assert.equal(METHODS.length, 91);
  assert.equal(EVENTS.length, 15);
  console.log(`methods called (${called.size}): ${[...called].sort().join(' ')}`);
  console.log(`events heard (${heard.size}): ${[...heard].sort().join(' ')}`);
});
