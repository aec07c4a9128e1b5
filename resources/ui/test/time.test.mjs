import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dayFromYmd, ymdOfDay, isoFromDay, dayFromIso, weekdayOfDay, monthGrid, weekNumber, localToUtc, utcToLocal,
  parseInstant, formatInstant, spanOf, zoneOffsetMin } from '../js/time.js';

const utc = (text) => parseInstant(text);
const wall = (iso, hm) => [dayFromIso(iso), +hm.slice(0, 2) * 60 + +hm.slice(3)];

test('civil days round-trip across leap years and before 1970', () => {
  for (const iso of ['1970-01-01', '1969-12-31', '2000-02-29', '2100-03-01', '1900-02-28', '2026-12-31']) {
    assert.equal(isoFromDay(dayFromIso(iso)), iso);
  }
  assert.equal(dayFromYmd(1970, 1, 1), 0);
  assert.deepEqual(ymdOfDay(-1), { y: 1969, m: 12, d: 31 });
  assert.equal(weekdayOfDay(dayFromIso('2026-03-01')), 0); // a Sunday
});

test('local to UTC in gaps and folds takes the offset before', () => {
  const cases = [
    ['America/New_York', '2024-03-10', '02:30', '2024-03-10T07:30:00Z'], // gap
    ['America/New_York', '2024-11-03', '01:30', '2024-11-03T05:30:00Z'], // fold: first instant
    ['America/New_York', '2024-07-01', '12:00', '2024-07-01T16:00:00Z'],
    ['Europe/Berlin', '2026-03-29', '02:15', '2026-03-29T01:15:00Z'],    // gap
    ['Europe/Berlin', '2026-10-25', '02:30', '2026-10-25T00:30:00Z'],    // fold
    ['Asia/Seoul', '2026-03-18', '09:00', '2026-03-18T00:00:00Z'],
    ['Australia/Lord_Howe', '2026-04-05', '01:45', '2026-04-04T14:45:00Z'], // half-hour fold
  ];
  for (const [tz, iso, hm, want] of cases) {
    assert.equal(formatInstant(localToUtc(...wall(iso, hm), tz)), want, `${tz} ${iso} ${hm}`);
  }
});

test('UTC to local and zone offsets on both sides of a change', () => {
  assert.equal(zoneOffsetMin(utc('2024-03-10T06:59:00Z'), 'America/New_York'), -300);
  assert.equal(zoneOffsetMin(utc('2024-03-10T07:00:00Z'), 'America/New_York'), -240);
  assert.deepEqual(utcToLocal(utc('2026-03-17T15:30:00Z'), 'Asia/Seoul'), { day: dayFromIso('2026-03-18'), min: 30 });
  assert.equal(zoneOffsetMin(0, 'No/Such_Zone'), 0); // unknown zones read as UTC
});

test('week numbers: ISO and the week holding 1 January', () => {
  const cases = [
    ['2026-01-01', 'iso', 1, 1], ['2027-01-01', 'iso', 1, 53], ['2024-12-30', 'iso', 1, 1], ['2021-01-03', 'iso', 1, 53],
    ['2026-01-01', 'jan1', 0, 1], ['2025-12-28', 'jan1', 0, 1], ['2025-12-27', 'jan1', 0, 52], ['2026-03-18', 'jan1', 1, 12],
    ['2022-01-01', 'jan1', 6, 1], ['2022-01-08', 'jan1', 6, 2],
  ];
  for (const [iso, rule, weekStart, want] of cases) assert.equal(weekNumber(dayFromIso(iso), rule, weekStart), want, `${iso} ${rule} ${weekStart}`);
});

test('month grids: six weeks from the week start, holding the whole month', () => {
  const cases = [[2026, 3, 0, '2026-03-01'], [2026, 3, 1, '2026-02-23'], [2026, 3, 6, '2026-02-28'], [2026, 2, 0, '2026-02-01'], [2027, 5, 1, '2027-04-26']];
  for (const [y, m, ws, first] of cases) {
    const g = monthGrid(y, m, ws);
    assert.equal(g.length, 42);
    assert.equal(isoFromDay(g[0]), first, `${y}-${m} from ${ws}`);
    assert.equal(weekdayOfDay(g[0]), ws);
    const last = (m === 12 ? dayFromYmd(y + 1, 1, 1) : dayFromYmd(y, m + 1, 1)) - 1;
    assert.ok(g.includes(dayFromYmd(y, m, 1)) && g.includes(last));
  }
});

test('spans: all-day ends are exclusive, a timed item ending at midnight stays on its day', () => {
  const tz = 'Asia/Seoul';
  const cases = [
    [{ allDay: true, start: '2026-03-20', end: '2026-03-24' }, ['2026-03-20', '2026-03-24']],
    [{ allDay: true, start: '2026-03-20', end: '2026-03-20' }, ['2026-03-20', '2026-03-21']],   // empty range: one day
    [{ start: '2026-03-18T14:00:00Z', end: '2026-03-18T15:00:00Z' }, ['2026-03-18', '2026-03-19']], // 23:00 to 00:00 local
    [{ start: '2026-03-18T13:00:00Z', end: '2026-03-18T17:00:00Z' }, ['2026-03-18', '2026-03-20']], // crosses midnight
  ];
  for (const [o, [s, e]] of cases) {
    const sp = spanOf(o, tz);
    assert.deepEqual([isoFromDay(sp.startDay), isoFromDay(sp.endDay)], [s, e], JSON.stringify(o));
  }
  assert.equal(spanOf({ start: '2026-03-18T13:00:00Z', end: '2026-03-18T17:00:00Z' }, tz).endMin, 1440 + 120);
});
