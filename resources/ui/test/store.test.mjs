import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRangeCache } from '../js/store.js';

test('the range cache lists once per key, keeps the recently used and retries a failure', async () => {
  const calls = [];
  let fail = false;
  const cache = createRangeCache((from) => { calls.push(from); return fail ? Promise.reject(new Error('down')) : Promise.resolve(from); }, 2);
  assert.equal(await cache.get('a', 1), 1);
  assert.equal(await cache.get('a', 1), 1);
  await cache.get('b', 2);
  await cache.get('a', 1);      // a is now the most recent
  await cache.get('c', 3);      // drops b, the least recently used
  await cache.get('a', 1);
  await cache.get('b', 2);
  assert.deepEqual(calls, [1, 2, 3, 2]);
  fail = true;
  await assert.rejects(cache.get('d', 4), /down/);
  fail = false;
  assert.equal(await cache.get('d', 4), 4);
  cache.clear();
  await cache.get('a', 1);
  assert.deepEqual(calls, [1, 2, 3, 2, 4, 4, 1]);
});
