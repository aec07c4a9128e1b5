import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { METHODS } from './protocol.mjs';

// The dev harness's stand-in for the native side, run as the page would run
// it: every method of the native table must have a canned answer of its own.
const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tools', 'ui-fake-host.js'), 'utf8');

function loadFake(search = '?lang=en', hash = '#/main') {
  const store = new Map();
  const window = { location: { search, hash } };
  const context = vm.createContext({ window, location: window.location, URLSearchParams, setTimeout, clearTimeout, Date, Math, JSON, Promise,
    sessionStorage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) } });
  vm.runInContext(source, context);
  const host = window.chrome.webview;
  let id = 0;
  const call = (method, params = {}) => new Promise((resolve, reject) => {
    const mine = ++id;
    host.addEventListener('message', (ev) => { if (ev.data.id === mine) ('error' in ev.data ? reject(new Error(ev.data.error.message)) : resolve(ev.data.result)); });
    host.postMessage({ id: mine, method, params });
  });
  return { window, call };
}

test('every method of the native table has a canned answer', () => {
  const { window } = loadFake();
  assert.deepEqual(METHODS.filter((m) => !window.qvFakeMethods.includes(m)), []);
});

test('canned answers keep the native shapes the page relies on', async () => {
  const { window, call } = loadFake('?lang=en&reminders=1', '#/reminder');
  const cases = [
    ['tasks.lists', {}, (r) => r.every((l) => typeof l.openCount === 'number' && 'accountName' in l && 'provider' in l)],
    ['calendars.sharing.get', { id: 'cal-work' }, (r) => r.canShare === true && Array.isArray(r.sharing.entries) && 'publish' in r],
    ['calendars.sharing.get', { id: 'cal-personal' }, (r) => r.canShare === false && r.sharing === null],
    ['calendars.publish.set', { id: 'cal-family', stop: true }, (r) => r === null],
    ['reminders.pending', {}, (r) => r.length === 3 && r.every((p) => p.key && p.title && 'meetingUrl' in p && 'instanceStart' in p)],
    ['backup.list', {}, (r) => r.every((b) => b.path && b.name && typeof b.size === 'number' && /Z$/.test(b.time))],
    ['widgets.self', {}, (r) => r === null],
    ['app.info', {}, (r) => r.kind === 'popup'],
    ['accounts.calDavPresets', {}, (r) => r.every((p) => ['id', 'name', 'url', 'help'].every((k) => k in p))],
  ];
  for (const [method, params, ok] of cases) assert.ok(ok(await call(method, params)), method);
  const [first] = await call('reminders.pending');
  await call('reminders.snooze', { key: first.key, minutes: 0 });
  assert.equal((await call('reminders.pending')).length, 2);
  assert.match(window.qvFakeSnoozed[0].key, /#snooze\d+$/);
  assert.equal(window.qvFakeSnoozed[0].minutes, 1);
  await assert.rejects(call('app.openExternal', { url: 'javascript:alert(1)' }), /not allowed/);
  // A sign-in waits for the browser and ends with the cancel.
  await call('settings.set', { values: { googleClientId: 'id' } });
  const pending = call('accounts.addGoogle');
  await call('accounts.cancelAuth');
  await assert.rejects(pending, /Cancelled/);
});
