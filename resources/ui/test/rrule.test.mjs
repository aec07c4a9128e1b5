import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseRule, formatRule, formFromRule, ruleFromForm, isLunarRule, describeRule } from '../js/rrule.js';

const start = { day: 0, weekday: 3, monthDay: 18, month: 3, weekOfMonth: 3 }; // Wednesday 18 March

test('rules the editor can show are written back unchanged', () => {
  const rules = [
    'FREQ=DAILY', 'FREQ=DAILY;INTERVAL=3;COUNT=10', 'FREQ=WEEKLY;BYDAY=MO,WE,FR', 'FREQ=WEEKLY;INTERVAL=2;UNTIL=20261231T235959Z;BYDAY=TU',
    'FREQ=MONTHLY;BYMONTHDAY=18', 'FREQ=MONTHLY;BYDAY=3WE', 'FREQ=MONTHLY;BYDAY=-1FR', 'FREQ=YEARLY', 'FREQ=YEARLY;BYMONTHDAY=18;BYMONTH=3',
    'RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD', 'RSCALE=CHINESE;FREQ=MONTHLY;SKIP=BACKWARD;COUNT=12', 'RSCALE=DANGI;FREQ=YEARLY;SKIP=OMIT;INTERVAL=2',
  ];
  for (const r of rules) assert.equal(ruleFromForm(formFromRule(r, start), start), r, r);
});

test('forms become rules', () => {
  const cases = [
    [{ kind: 'none' }, ''],
    [{ kind: 'weekly', interval: 1, days: ['FR', 'MO'], end: 'never' }, 'FREQ=WEEKLY;BYDAY=MO,FR'],
    [{ kind: 'weekly', interval: 1, days: [], end: 'never' }, 'FREQ=WEEKLY;BYDAY=WE'],                  // no day picked: the start's
    [{ kind: 'monthlyWeekday', interval: 1, end: 'count', count: 0 }, 'FREQ=MONTHLY;COUNT=1;BYDAY=3WE'], // at least once
    [{ kind: 'lunarYearly', scale: 'DANGI', skip: 'FORWARD', interval: 1, end: 'never' }, 'RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD'],
    [{ kind: 'lunarMonthly', scale: 'CHINESE', skip: 'nonsense', interval: 1, end: 'never' }, 'RSCALE=CHINESE;FREQ=MONTHLY;SKIP=OMIT'],
    [{ kind: 'daily', interval: 2, end: 'until', until: '2026-04-30', allDay: true }, 'FREQ=DAILY;INTERVAL=2;UNTIL=20260430'],
    [{ kind: 'daily', interval: 1, end: 'until', until: 'soon' }, 'FREQ=DAILY'],
    [{ kind: 'daily', interval: 1, end: 'until', until: '2026-04-30', untilUtc: '20260430T145959Z' }, 'FREQ=DAILY;UNTIL=20260430T145959Z'],
  ];
  for (const [form, want] of cases) assert.equal(ruleFromForm({ extra: {}, ...form }, start), want, JSON.stringify(form));
});

test('reading rules: prefix, case, unknown frequency, lunar scales', () => {
  assert.deepEqual(parseRule('rrule:freq=weekly;byday=MO'), { FREQ: 'WEEKLY', BYDAY: 'MO' });
  assert.equal(parseRule('FREQ=HOURLY'), null);
  assert.equal(parseRule(''), null);
  assert.equal(formFromRule('FREQ=SECONDLY', start).kind, 'none');
  assert.equal(isLunarRule('RSCALE=DANGI;FREQ=YEARLY'), true);
  assert.equal(isLunarRule('RSCALE=GREGORIAN;FREQ=YEARLY'), false);
  assert.equal(formFromRule('RSCALE=dangi;FREQ=MONTHLY;SKIP=forward', start).skip, 'FORWARD');
  assert.equal(formatRule({ FREQ: 'DAILY', X_NAME: '1', COUNT: '2' }), 'FREQ=DAILY;COUNT=2;X_NAME=1');
});

test('a sentence for the rule', () => {
  const t = (k, v) => `${k}:${JSON.stringify(v)}`;
  assert.equal(describeRule('FREQ=WEEKLY;BYDAY=MO,TH', t, ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa']), 'repeat.sumWeekly:{"n":1} (Mo, Th)');
  assert.equal(describeRule('RSCALE=DANGI;FREQ=YEARLY;COUNT=3', t, []), 'repeat.sumLunarYearly:{"n":1}, repeat.sumCount:{"n":3}');
});
