import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect, call, on, sendDrop } from '../js/bridge.js';

// The page side of the wire form against a host that records and replies.
function fakeHost() {
  const host = { sent: [], listeners: [], drops: [] };
  host.postMessage = (m) => host.sent.push(m);
  host.addEventListener = (type, fn) => { if (type === 'message') host.listeners.push(fn); };
  host.postMessageWithAdditionalObjects = (m, files) => host.drops.push([m, files]);
  host.push = (data) => { for (const fn of host.listeners) fn({ data }); };
  return host;
}

test('requests are numbered from 1 and settled by their replies only', async () => {
  const host = fakeHost();
  connect(host);
  const a = call('app.ping', { x: 1 });
  const b = call('events.get', { id: 'nope' });
  const c = call('app.info');
  assert.deepEqual(host.sent.map((m) => [m.id, m.method]), [[1, 'app.ping'], [2, 'events.get'], [3, 'app.info']]);
  assert.deepEqual(host.sent[2].params, {});
  host.push({ id: 99, result: 'stray' });                    // unknown ids are dropped
  host.push({ id: 2, error: { message: 'event not found' } });
  host.push({ id: 3, error: { message: '' } });               // an empty message becomes "error"
  host.push(JSON.stringify({ id: 1, result: { pong: { x: 1 } } })); // text form too
  host.push({ id: 1, result: 'again' });                     // a second reply changes nothing
  assert.deepEqual(await a, { pong: { x: 1 } });
  await assert.rejects(b, { message: 'event not found' });
  await assert.rejects(c, { message: 'error' });
});

test('events reach their listeners, then the * listeners; bad messages are ignored', () => {
  const host = fakeHost();
  connect(host);
  const seen = [];
  const off = on('events.changed', (d) => seen.push(['named', d]));
  on('*', (e) => seen.push(['star', e]));
  on('theme.changed', () => { throw new Error('a failing listener does not stop the others'); });
  host.push({ event: 'events.changed', data: { calendarId: 'c1' } });
  host.push({ event: 'theme.changed', data: { dark: true } });
  host.push('not json');
  host.push(null);
  host.push({ id: null, result: 1 });
  off();
  host.push({ event: 'events.changed', data: {} });
  assert.deepEqual(seen, [['named', { calendarId: 'c1' }], ['star', { event: 'events.changed', data: { calendarId: 'c1' } }],
    ['star', { event: 'theme.changed', data: { dark: true } }], ['star', { event: 'events.changed', data: {} }]]);
  sendDrop(['f1']);
  assert.deepEqual(host.drops, [[{ kind: 'drop' }, ['f1']]]);
});
