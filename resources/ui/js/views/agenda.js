// js/views/agenda.js - "agendaDays" days from the cursor, grouped by day,
// each row selectable; also the search results, which share the row.
import { h } from '../dom.js';
import { t, currentLocale } from '../i18n.js';
import { monthGrid, ymdOfDay, isoFromDay } from '../time.js';
import { settingOf, itemColor, keyOf, fmtMinute, fmtLongDate, fmtShortDate, weekendClass, weekdayNames } from './ctx.js';

export const agendaRange = (cursor) => ({ from: cursor, to: cursor + Math.max(1, settingOf('agendaDays', 30)) });

export function itemRow(it, selected, showDate) {
  const sp = it.span;
  const when = sp.allDay ? (sp.endDay - sp.startDay > 1 ? `${fmtShortDate(sp.startDay)} – ${fmtShortDate(sp.endDay - 1)}` : t('event.allDay'))
    : `${fmtMinute(sp.startMin)} – ${fmtMinute(sp.endMin % 1440)}`;
  const key = keyOf(it);
  return h('div', { class: `row${selected.has(key) ? ' selected' : ''}${it.holiday ? ' holiday' : ''}`, role: 'option',
    'aria-selected': selected.has(key) ? 'true' : 'false', 'data-key': key, tabindex: 0, style: { '--c': itemColor(it) } },
  it.holiday ? h('span', { class: 'pick' }) : h('input', { type: 'checkbox', class: 'pick', 'data-pick': key, checked: selected.has(key),
    'aria-label': t('select.item') }),
  h('span', { class: 'swatch', 'aria-hidden': 'true' }),
  showDate ? h('span', { class: 'date' }, fmtShortDate(sp.startDay)) : null,
  h('span', { class: 'when' }, when),
  h('span', { class: 'ttl' }, it.title || t('event.untitled')),
  it.location ? h('span', { class: 'loc' }, it.location) : null,
  it.isRecurring ? h('span', { class: 'badge', title: t('event.repeats') }, '↻') : null,
  h('span', { class: 'cal' }, it.calendarName ?? ''));
}

export function sortItems(items) {
  return [...items].sort((a, b) => a.span.startDay - b.span.startDay || (b.span.allDay - a.span.allDay)
    || a.span.startMs - b.span.startMs || String(a.title).localeCompare(String(b.title)));
}

export function renderAgenda(s, root) {
  const { from, to } = agendaRange(s.cursor);
  const selected = new Set(s.selection);
  const groups = [];
  const byDay = new Map();
  for (const it of sortItems(s.items)) {
    // A multi-day item is listed on each of its days in the range.
    for (let d = Math.max(it.span.startDay, from); d < Math.min(it.span.endDay, to); d++) {
      if (!byDay.has(d)) byDay.set(d, []);
      byDay.get(d).push(it);
    }
  }
  for (const day of [...byDay.keys()].sort((a, b) => a - b)) {
    groups.push(h('section', { class: 'agenda-day', 'data-day': day },
      h('h3', { class: `${day === s.today ? 'today' : ''} ${weekendClass(day)}` }, fmtLongDate(day)),
      byDay.get(day).map((it) => itemRow(it, selected, false))));
  }
  root.replaceChildren(h('div', { class: 'agenda', role: 'listbox', 'aria-multiselectable': 'true', 'aria-label': t('view.agenda') },
    groups.length ? groups : h('p', { class: 'empty' }, t('agenda.empty'))));
}

export const yearRange = (cursor) => {
  const y = ymdOfDay(cursor).y;
  return { from: monthGrid(y, 1, settingOf('weekStart', 0))[0], to: monthGrid(y, 12, settingOf('weekStart', 0))[41] + 1, y };
};

// A month grid for the sidebar and the year view; counts give density dots.
export function miniMonth(y, m, s, counts, opts = {}) {
  const weekStart = settingOf('weekStart', 0);
  const names = weekdayNames('narrow');
  const grid = monthGrid(y, m, weekStart);
  return h('div', { class: 'mini', role: 'grid', 'aria-label': `${y}-${m}` },
    opts.title ? h('button', { class: 'mini-title', type: 'button', 'data-month': grid[15] }, opts.title) : null,
    h('div', { class: 'mini-days' },
      Array.from({ length: 7 }, (_, i) => h('span', { class: `dow ${weekendClass(3 + ((weekStart + i) % 7))}` }, names[(weekStart + i) % 7])),
      grid.map((day) => {
        const ymd = ymdOfDay(day);
        const c = ymd.m === m ? counts?.get(day) ?? 0 : 0;
        const off = opts.holidays?.has(day);
        return h('button', { class: ['md', ymd.m !== m ? 'other' : '', day === s.today ? 'today' : '', day === s.cursor ? 'cur' : '',
          off ? 'off' : weekendClass(day), c ? `dots${Math.min(3, Math.ceil(c / 2))}` : ''].filter(Boolean).join(' '),
        type: 'button', 'data-goto': day, tabindex: -1, 'aria-label': isoFromDay(day) }, ymd.d);
      })));
}

export function renderYear(s, root) {
  const { y } = yearRange(s.cursor);
  const counts = new Map();
  const holidays = new Set();
  for (const it of s.items) {
    for (let d = it.span.startDay; d < it.span.endDay; d++) {
      if (it.holiday) holidays.add(d); else counts.set(d, (counts.get(d) ?? 0) + 1);
    }
  }
  const fmt = new Intl.DateTimeFormat(currentLocale(), { month: 'long', timeZone: 'UTC' });
  root.replaceChildren(h('div', { class: 'year', 'aria-label': t('view.year') },
    Array.from({ length: 12 }, (_, i) => miniMonth(y, i + 1, s, counts, { holidays, title: fmt.format(new Date(Date.UTC(y, i, 1))) }))));
}
