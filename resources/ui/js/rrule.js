// js/rrule.js - RRULE text (RFC 5545 with RSCALE and SKIP of RFC 7529) to and
// from the editor's repeat form. Written parts come in one fixed order, so a
// rule the editor does not change is written back the same.

export const RRULE_DAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const RRULE_ORDER = ['RSCALE', 'FREQ', 'SKIP', 'INTERVAL', 'COUNT', 'UNTIL', 'BYDAY', 'BYMONTHDAY',
  'BYMONTH', 'BYYEARDAY', 'BYWEEKNO', 'BYSETPOS', 'WKST'];

// Text -> {PART: value} with upper-case names; null without a known FREQ.
export function parseRule(text) {
  const src = String(text ?? '').trim().replace(/^RRULE:/i, '');
  if (!src) return null;
  const parts = {};
  for (const item of src.split(';')) {
    const eq = item.indexOf('=');
    if (eq <= 0) continue;
    parts[item.slice(0, eq).trim().toUpperCase()] = item.slice(eq + 1).trim();
  }
  if (!['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'].includes(String(parts.FREQ).toUpperCase())) return null;
  parts.FREQ = parts.FREQ.toUpperCase();
  if (parts.RSCALE) parts.RSCALE = parts.RSCALE.toUpperCase();
  if (parts.SKIP) parts.SKIP = parts.SKIP.toUpperCase();
  return parts;
}

export function formatRule(parts) {
  const known = RRULE_ORDER.filter((k) => parts[k] != null && parts[k] !== '').map((k) => `${k}=${parts[k]}`);
  const other = Object.keys(parts).filter((k) => !RRULE_ORDER.includes(k) && parts[k] != null && parts[k] !== '')
    .map((k) => `${k}=${parts[k]}`);
  return [...known, ...other].join(';');
}

export const isLunarRule = (text) => {
  const p = parseRule(text);
  return !!p && (p.RSCALE === 'DANGI' || p.RSCALE === 'CHINESE');
};

// The editor's repeat form. kind: none, daily, weekly, monthlyDate,
// monthlyWeekday, yearly, lunarYearly, lunarMonthly. end: never, until, count.
// start: {day, weekday, monthDay, month, weekOfMonth (1-5, -1 for the last)}.
export function formFromRule(text, start) {
  const base = { kind: 'none', interval: 1, days: [RRULE_DAYS[start.weekday]], end: 'never', until: '', count: 10,
    scale: 'DANGI', skip: 'OMIT', extra: {} };
  const p = parseRule(text);
  if (!p) return base;
  const form = { ...base, interval: Math.max(1, parseInt(p.INTERVAL ?? '1', 10) || 1) };
  if (p.COUNT) { form.end = 'count'; form.count = Math.max(1, parseInt(p.COUNT, 10) || 1); }
  if (p.UNTIL) { form.end = 'until'; form.until = untilToDate(p.UNTIL); }
  const lunar = p.RSCALE === 'DANGI' || p.RSCALE === 'CHINESE';
  if (lunar) {
    form.scale = p.RSCALE;
    form.skip = ['OMIT', 'FORWARD', 'BACKWARD'].includes(p.SKIP) ? p.SKIP : 'OMIT';
    form.kind = p.FREQ === 'MONTHLY' ? 'lunarMonthly' : 'lunarYearly';
  } else if (p.FREQ === 'DAILY') form.kind = 'daily';
  else if (p.FREQ === 'WEEKLY') {
    form.kind = 'weekly';
    const days = (p.BYDAY ?? '').split(',').map((d) => d.trim().toUpperCase()).filter((d) => RRULE_DAYS.includes(d));
    if (days.length) form.days = days;
  } else if (p.FREQ === 'MONTHLY') {
    form.kind = /\d/.test(p.BYDAY ?? '') || p.BYSETPOS ? 'monthlyWeekday' : 'monthlyDate';
  } else form.kind = 'yearly';
  // Parts the form cannot show are kept as they were.
  for (const k of ['BYMONTHDAY', 'BYMONTH', 'BYSETPOS', 'BYYEARDAY', 'BYWEEKNO', 'WKST']) if (p[k]) form.extra[k] = p[k];
  if (form.kind === 'monthlyWeekday' || form.kind === 'yearly') if (p.BYDAY) form.extra.BYDAY = p.BYDAY;
  return form;
}

export function ruleFromForm(form, start) {
  if (!form || form.kind === 'none') return '';
  const p = {};
  const interval = Math.max(1, Math.floor(+form.interval || 1));
  switch (form.kind) {
    case 'daily': p.FREQ = 'DAILY'; break;
    case 'weekly': p.FREQ = 'WEEKLY'; p.BYDAY = RRULE_DAYS.filter((d) => form.days?.includes(d)).join(',') || RRULE_DAYS[start.weekday]; break;
    case 'monthlyDate': p.FREQ = 'MONTHLY'; p.BYMONTHDAY = form.extra?.BYMONTHDAY ?? String(start.monthDay); break;
    case 'monthlyWeekday': p.FREQ = 'MONTHLY'; p.BYDAY = form.extra?.BYDAY ?? `${start.weekOfMonth}${RRULE_DAYS[start.weekday]}`; break;
    case 'yearly': p.FREQ = 'YEARLY'; Object.assign(p, pick(form.extra, ['BYMONTH', 'BYMONTHDAY', 'BYDAY'])); break;
    case 'lunarYearly': case 'lunarMonthly':
      p.RSCALE = form.scale === 'CHINESE' ? 'CHINESE' : 'DANGI';
      p.FREQ = form.kind === 'lunarMonthly' ? 'MONTHLY' : 'YEARLY';
      p.SKIP = ['OMIT', 'FORWARD', 'BACKWARD'].includes(form.skip) ? form.skip : 'OMIT';
      break;
    default: return '';
  }
  if (interval > 1) p.INTERVAL = String(interval);
  if (form.end === 'count') p.COUNT = String(Math.max(1, Math.floor(+form.count || 1)));
  if (form.end === 'until' && /^\d{4}-\d\d-\d\d$/.test(form.until)) {
    // A timed rule ends at the last second of that day in the event's zone
    // (untilUtc, from the editor); without it, of that day in UTC.
    p.UNTIL = form.allDay ? form.until.replaceAll('-', '') : form.untilUtc ?? `${form.until.replaceAll('-', '')}T235959Z`;
  }
  return formatRule(p);
}

const pick = (o, keys) => Object.fromEntries(keys.filter((k) => o?.[k]).map((k) => [k, o[k]]));

function untilToDate(v) {
  const m = /^(\d{4})(\d\d)(\d\d)/.exec(v);
  return m ? `${m[1]}-${m[2]}-${m[3]}` : '';
}

// A short sentence for the rule in the page's language. t(key, vars) is the
// i18n lookup; day names come from the caller (Intl, in the page's locale).
export function describeRule(text, t, dayNames) {
  const p = parseRule(text);
  if (!p) return '';
  const n = Math.max(1, parseInt(p.INTERVAL ?? '1', 10) || 1);
  const lunar = p.RSCALE === 'DANGI' || p.RSCALE === 'CHINESE';
  let s;
  if (lunar) s = t(p.FREQ === 'MONTHLY' ? 'repeat.sumLunarMonthly' : 'repeat.sumLunarYearly', { n });
  else s = t(`repeat.sum${p.FREQ[0]}${p.FREQ.slice(1).toLowerCase()}`, { n });
  if (p.FREQ === 'WEEKLY' && p.BYDAY) {
    const names = p.BYDAY.split(',').map((d) => dayNames[RRULE_DAYS.indexOf(d.trim().slice(-2))]).filter(Boolean);
    if (names.length) s += ` (${names.join(', ')})`;
  }
  if (p.COUNT) s += ', ' + t('repeat.sumCount', { n: +p.COUNT });
  else if (p.UNTIL) s += ', ' + t('repeat.sumUntil', { date: untilToDate(p.UNTIL) });
  return s;
}
