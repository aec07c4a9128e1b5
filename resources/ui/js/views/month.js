// js/views/month.js - six weeks from the week start: day numbers with lunar
// dates and holiday labels, bars for every item in lanes, "+n" for the rest.
import { h, patch } from '../dom.js';
import { t } from '../i18n.js';
import { monthGrid, ymdOfDay, weekNumber, isoFromDay } from '../time.js';
import { layoutBars, hiddenPerDay } from '../layout.js';
import { settingOf, itemColor, keyOf, boxFor, fmtMinute, weekdayNames, weekendClass } from './ctx.js';

export function monthRange(cursor) {
  const { y, m } = ymdOfDay(cursor);
  const grid = monthGrid(y, m, settingOf('weekStart', 0));
  return { from: grid[0], to: grid[41] + 1, y, m, grid };
}

// Items per day: holidays apart, they label the day instead of taking a lane.
export function splitHolidays(items) {
  const holidays = new Map();
  const rest = [];
  for (const it of items) {
    if (it.holiday) {
      for (let d = it.span.startDay; d < it.span.endDay; d++) {
        if (!holidays.has(d)) holidays.set(d, []);
        holidays.get(d).push(it);
      }
    } else rest.push(it);
  }
  return { holidays, rest };
}

export function lunarLabel(entry) {
  if (!entry) return '';
  const [month, day, leap] = entry;
  // The month is shown on its first day and on the first cell of the grid.
  return `${leap ? t('lunar.leap') : ''}${month}.${day}`;
}

// How many bar lanes fit in a row of a view of that height ("+n" for the rest).
function lanesFor(height) {
  const rowHeight = Math.max(60, (height || 720) - 28) / 6;
  return Math.max(1, Math.floor((rowHeight - 26) / 19));
}

// The view's height, kept by a ResizeObserver so drawing never forces layout.
// A view drawn before it had its size (a widget builds its view before placing
// it) or resized since is drawn again when that changes its lanes. Each root
// has its own: the main view draws into several pages.
const observed = new WeakMap();
function viewHeight(root, redraw) {
  if (typeof ResizeObserver !== 'function') return root.clientHeight;
  let entry = observed.get(root);
  if (!entry) {
    entry = { redraw, height: root.clientHeight };
    new ResizeObserver(([e]) => {
      const lanes = lanesFor(entry.height);
      entry.height = e.contentRect.height;
      // A page put away (no height) is drawn when it is shown again.
      if (entry.height > 0 && lanesFor(entry.height) !== lanes) entry.redraw();
    }).observe(root);
    observed.set(root, entry);
  }
  entry.redraw = redraw;
  return entry.height;
}

export function renderMonth(s, root) {
  const { m, grid } = monthRange(s.cursor);
  const weekStart = settingOf('weekStart', 0);
  const showWeeks = settingOf('showWeekNumber', false);
  const dimPast = settingOf('reducePastBrightness', true);
  const rule = settingOf('weekNumberRule', 'iso');
  const names = weekdayNames('short');
  const { holidays, rest } = splitHolidays(s.items);
  const rows = barsByRow(rest, grid[0]);
  let drawn = null;
  // Drawn again only while the view still shows this month (the main view
  // shows the other views in the same element).
  const maxLanes = lanesFor(viewHeight(root, () => { if (drawn && root.firstElementChild === drawn) renderMonth(s, root); }));
  const lunarOn = settingOf('lunar', 'none') !== 'none';
  const selected = new Set(s.selection);

  const head = h('div', { class: 'month-head', role: 'row' },
    showWeeks ? h('div', { class: 'wk-col', 'aria-hidden': 'true' }) : null,
    Array.from({ length: 7 }, (_, i) => {
      const wd = (weekStart + i) % 7;
      return h('div', { class: `dow ${weekendClass(3 + wd)}`, role: 'columnheader' }, names[wd]);
    }));

  // A step to the next month keeps the grid and its chips' boxes, so that
  // only what changed is laid out again.
  const old = root.firstElementChild;
  const kept = old?.classList.contains('month') && old.classList.contains('with-weeks') === showWeeks ? old : null;
  const weeksBox = kept?.querySelector(':scope > .weeks') ?? h('div', { class: 'weeks' });
  for (let w = 0; w < 6; w++) {
    const rowStart = grid[w * 7];
    const placed = layoutBars(rows[w], rowStart, 7, maxLanes);
    const hidden = hiddenPerDay(placed, maxLanes - 1, 7);
    const overflow = hidden.some(Boolean);
    const lanesShown = overflow ? maxLanes - 1 : maxLanes;
    const weekEl = weeksBox.children[w] ?? weeksBox.appendChild(h('div'));
    const cellsBox = weekEl.querySelector(':scope > .week-cells') ?? h('div', { class: 'week-cells' });
    const oldCells = cellsBox.querySelectorAll(':scope > .day');
    const cells = [];
    for (let i = 0; i < 7; i++) {
      const day = rowStart + i;
      const ymd = ymdOfDay(day);
      const hol = holidays.get(day) ?? [];
      const off = hol.some((x) => x.holiday);
      const cls = ['day', ymd.m !== m ? 'other' : '', day === s.today ? 'today' : '',
        dimPast && day < s.today ? 'past' : '', off ? 'off' : weekendClass(day)].filter(Boolean).join(' ');
      const lunar = lunarOn ? s.lunar[isoFromDay(day)] : null;
      const cell = oldCells[i] ?? h('div');
      const first = cell.firstElementChild;
      const top = first?.classList.contains('day-top') ? first : h('div', { class: 'day-top' });
      // The parts of the top and the "+n" keep their boxes from the last month.
      const parts = top.children;
      const num = parts[0]?.classList.contains('num') ? parts[0] : h('button');
      let at = 1;
      const part = (cls, text, title) => {
        const el = parts[at]?.classList.contains(cls) ? parts[at] : h('span', { class: cls });
        at++;
        return patch(el, title === undefined ? null : { title }, text);
      };
      patch(top, null,
        patch(num, { class: 'num', type: 'button', 'data-goto': day, tabindex: day === s.cursor ? 0 : -1 }, ymd.d),
        lunar ? part('lunar', lunarLabel(lunar)) : null,
        hol.map((x) => part('hol', x.title, x.title)));
      let more = null;
      if (hidden[i]) {
        const last = cell.lastElementChild;
        more = patch(last?.classList.contains('more') ? last : h('button'), { class: 'more', type: 'button', 'data-more': day,
          style: { 'grid-row': lanesShown + 2 } }, t('month.more', { n: hidden[i] }));
      }
      cells.push(patch(cell, { class: cls, role: 'gridcell', 'data-day': day, style: { 'grid-column': i + 1 }, 'aria-label': isoFromDay(day) },
        top, more));
    }
    const spare = [...cellsBox.querySelectorAll(':scope > .chip')];
    const chips = [];
    for (const b of placed) if (b.lane < lanesShown) chips.push(barChip(b, selected, spare));
    patch(cellsBox, null, cells, chips);
    patch(weekEl, { class: 'week', role: 'row', style: { '--lanes': lanesShown } },
      showWeeks ? h('div', { class: 'wk-col' }, weekNumber(rowStart + ((1 - weekStart + 7) % 7), rule, weekStart)) : null,
      cellsBox);
  }
  if (kept) {
    // The weekday names stay in their boxes unless they changed.
    patch(kept.querySelector(':scope > .month-head'), { class: 'month-head', role: 'row' }, [...head.childNodes]);
    drawn = kept;
    return;
  }
  drawn = h('div', { class: `month ${showWeeks ? 'with-weeks' : ''}`, role: 'grid',
    'aria-label': t('view.month') }, head, weeksBox);
  root.replaceChildren(drawn);
}

// The bars of each of the six rows from gridStart, an item in every row it
// touches: each row then lays out only its own.
export function barsByRow(items, gridStart) {
  const rows = [[], [], [], [], [], []];
  for (const it of items) {
    const { startDay, endDay } = it.span;
    if (!(endDay > startDay)) continue;
    const first = Math.max(0, Math.floor((startDay - gridStart) / 7));
    const last = Math.min(5, Math.floor((endDay - 1 - gridStart) / 7));
    if (first > last) continue;
    const bar = { startDay, endDay, it, sortKey: it.span.allDay ? -1 : it.span.startMin };
    for (let w = first; w <= last; w++) rows[w].push(bar);
  }
  return rows;
}

// A chip for a bar, in a box left in spare when there is one.
function barChip(b, selected, spare) {
  const it = b.item.it;
  const key = keyOf(it);
  const single = !it.span.allDay && b.span === 1 && !b.continuesBefore && !b.continuesAfter;
  const cls = ['chip', single ? 'timed' : 'bar', b.continuesBefore ? 'cont-l' : '', b.continuesAfter ? 'cont-r' : '',
    selected.has(key) ? 'selected' : '', it.rsvp === 'declined' ? 'declined' : '', it.pending ? 'pending' : '']
    .filter(Boolean).join(' ');
  const el = boxFor(spare, 'button', key);
  let time = null;
  if (single) {
    const f = el.firstChild;
    time = patch(f?.nodeType === 1 ? f : h('span', { class: 't' }), null, fmtMinute(it.span.startMin));
  }
  return patch(el, { class: cls, type: 'button', 'data-key': key, title: it.title || null,
    style: { 'grid-column': `${b.from + 1} / span ${b.span}`, 'grid-row': b.lane + 2, '--c': itemColor(it) } },
  // The title is the chip's own text: a box less per chip.
  time, it.title || t('event.untitled'));
}

// The "+n" popover: every item of one day.
export function dayItems(items, day) {
  return items.filter((it) => !it.holiday && it.span.startDay <= day && it.span.endDay > day)
    .sort((a, b) => (b.span.allDay - a.span.allDay) || a.span.startMs - b.span.startMs);
}

