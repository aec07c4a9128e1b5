import { test } from 'node:test';
import assert from 'node:assert/strict';
import { layoutColumns, layoutBars, hiddenPerDay } from '../js/layout.js';

const cols = (items) => layoutColumns(items.map(([s, e, id]) => ({ start: s, end: e, id })))
  .map(({ item, col, cols: n }) => `${item.id}:${col}/${n}`).sort().join(' ');

test('overlap columns', () => {
  const cases = [
    [[[0, 60, 'a'], [60, 120, 'b']], 'a:0/1 b:0/1'],                       // touching is not overlapping
    [[[0, 60, 'a'], [30, 90, 'b']], 'a:0/2 b:1/2'],
    [[[0, 120, 'a'], [0, 30, 'b'], [30, 60, 'c']], 'a:0/2 b:1/2 c:1/2'],   // a free column is reused
    [[[0, 60, 'a'], [10, 70, 'b'], [20, 80, 'c'], [200, 260, 'd']], 'a:0/3 b:1/3 c:2/3 d:0/1'], // clusters apart
    [[[30, 30, 'z'], [30, 30, 'y']], 'y:1/2 z:0/2'],                       // zero length still takes room
    [[[0, 600, 'long'], [60, 90, 'x'], [300, 330, 'y']], 'long:0/2 x:1/2 y:1/2'], // chain through a long item
  ];
  for (const [items, want] of cases) assert.equal(cols(items), want, JSON.stringify(items));
});

test('bars in a week row: lanes, clipping and continuation', () => {
  const item = (id, startDay, endDay) => ({ id, startDay, endDay });
  const placed = layoutBars([item('trip', 3, 12), item('a', 8, 9), item('b', 8, 9), item('before', 1, 8), item('out', 20, 21)], 7, 7);
  const by = Object.fromEntries(placed.map((b) => [b.item.id, b]));
  assert.equal(by.out, undefined);
  assert.deepEqual([by.trip.from, by.trip.span, by.trip.continuesBefore, by.trip.continuesAfter], [0, 5, true, false]);
  assert.deepEqual([by.before.from, by.before.span, by.before.continuesBefore], [0, 1, true]);
  assert.notEqual(by.trip.lane, by.before.lane);
  assert.notEqual(by.a.lane, by.b.lane);
  assert.deepEqual([by.before.lane, by.trip.lane, by.a.lane, by.b.lane], [0, 1, 0, 2], 'bars first, then free lanes are filled');
  assert.deepEqual(hiddenPerDay(placed, 2, 7), [0, 1, 0, 0, 0, 0, 0]);
});

test('bars capped at the lanes a month shows keep those lanes and their hidden counts', () => {
  // A row of busy days, a few multi-day bars among many one-day items.
  const items = [];
  for (let i = 0; i < 120; i++) {
    const start = 7 + ((i * 5) % 7);
    items.push({ id: `i${i}`, startDay: start, endDay: start + (i % 9 === 0 ? 3 : 1), sortKey: i });
  }
  const full = layoutBars(items, 7, 7);
  for (const maxLanes of [1, 2, 3, 4, 6]) {
    const capped = layoutBars(items, 7, 7, maxLanes);
    const shown = (bars) => bars.filter((b) => b.lane < maxLanes).map((b) => `${b.item.id}@${b.lane}`).join(' ');
    assert.equal(shown(capped), shown(full), `lanes below ${maxLanes}`);
    assert.deepEqual(hiddenPerDay(capped, maxLanes - 1, 7), hiddenPerDay(full, maxLanes - 1, 7), `hidden at ${maxLanes}`);
    assert.ok(capped.every((b) => b.lane <= maxLanes));
  }
});

test('a month\'s bars taken row by row lay out as the whole listing does', async () => {
  const { barsByRow } = await import('../js/views/month.js');
  const gridStart = 700;
  const spans = [
    [698, 716, true], [690, 695, true], [745, 746, false], [742, 760, true], // across rows, before and after the grid
    [704, 707, true], [706, 708, false], [741, 742, false],                  // up to a row's end, over its edge, the last day
  ];
  for (let i = 0; i < 200; i++) spans.push([700 + (i % 42), 701 + (i % 42), false]);
  const items = spans.map(([startDay, endDay, allDay], i) => ({ id: `i${i}`, span: { startDay, endDay, allDay, startMin: (i * 37) % 1440 } }));
  const all = items.map((it) => ({ startDay: it.span.startDay, endDay: it.span.endDay, it, sortKey: it.span.allDay ? -1 : it.span.startMin }));
  const rows = barsByRow(items, gridStart);
  const text = (bars) => bars.map((b) => `${b.item.it.id}@${b.lane}:${b.from}+${b.span}${b.continuesBefore ? '<' : ''}${b.continuesAfter ? '>' : ''}`).join(' ');
  for (let w = 0; w < 6; w++) {
    const rowStart = gridStart + w * 7;
    assert.equal(text(layoutBars(rows[w], rowStart, 7, 4)), text(layoutBars(all, rowStart, 7, 4)), `row ${w}`);
  }
  assert.ok(!rows.flat().some((b) => b.it.id === 'i1'), 'an item before the grid is in no row');
});
