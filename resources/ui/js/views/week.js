// js/views/week.js - the week and day grids: an all-day strip, fifteen-minute
// rows, items in overlap columns, the now line. Dragging on the grid creates,
// dragging an item moves it, dragging its lower edge resizes it.
import { h, patch } from '../dom.js';
import { t } from '../i18n.js';
import { startOfWeek, isoFromDay, ymdOfDay, utcToLocal } from '../time.js';
import { layoutColumns, layoutBars } from '../layout.js';
import { settingOf, itemColor, keyOf, boxFor, fmtMinute, fmtHour, fmtWeekday, weekendClass, zone } from './ctx.js';
import { splitHolidays, lunarLabel } from './month.js';

export const HOUR_PX = 48;
export const SLOT_MIN = 15;
const GRIP_PX = 6;

// True on the resize edge of an item that can be changed.
export const onResizeEdge = (evEl, clientY) =>
  !evEl.classList.contains('ro') && clientY >= evEl.getBoundingClientRect().bottom - GRIP_PX;

// Where a new grid opens: at the day's start hour, with that hour's label
// (drawn above its line) still in view.
export const dayStartScroll = () => Math.max(0, settingOf('dayStartHour', 7) * HOUR_PX - 10);

export function gridRange(view, cursor) {
  if (view === 'day') return { from: cursor, to: cursor + 1 };
  const n = Math.min(7, Math.max(1, settingOf('weekDayCount', 7)));
  const from = n === 7 ? startOfWeek(cursor, settingOf('weekStart', 0)) : cursor;
  return { from, to: from + n };
}

export function renderGrid(s, root) {
  const { from, to } = gridRange(s.view, s.cursor);
  const n = to - from;
  const { holidays, rest } = splitHolidays(s.items);
  // A timed item of a day or longer goes to the strip; shorter ones that
  // cross midnight show in both columns.
  const allDay = rest.filter((it) => it.span.allDay || it.span.endMs - it.span.startMs >= 86400000);
  const inStrip = new Set(allDay);
  const timed = rest.filter((it) => !inStrip.has(it));
  const bars = layoutBars(allDay.map((it) => ({ ...it.span, it })), from, n);
  const lanes = bars.reduce((m, b) => Math.max(m, b.lane + 1), 0);
  const lunarOn = settingOf('lunar', 'none') !== 'none';
  const selected = new Set(s.selection);
  const dimPast = settingOf('reducePastBrightness', true);

  const heads = [];
  for (let i = 0; i < n; i++) {
    const day = from + i;
    const hol = holidays.get(day) ?? [];
    const lunar = lunarOn ? s.lunar[isoFromDay(day)] : null;
    heads.push(h('div', { class: `col-head ${day === s.today ? 'today' : ''} ${hol.length ? 'off' : weekendClass(day)}`,
      role: 'columnheader', 'data-goto': day },
    h('span', { class: 'dow' }, fmtWeekday(day)),
    h('span', { class: 'num' }, ymdOfDay(day).d),
    lunar ? h('span', { class: 'lunar' }, lunarLabel(lunar)) : null,
    hol.map((x) => h('span', { class: 'hol', title: x.title }, x.title))));
  }
  // A step to the next week keeps the grid, its all-day bars' and its items'
  // boxes, so that only what changed is laid out again.
  const old = root.firstElementChild;
  const kept = old?.classList.contains('tgrid') && old.dataset.days === String(n) ? old : null;
  const strip = kept?.querySelector(':scope > .allday') ?? h('div', { class: 'allday' },
    h('div', { class: 'gutter' }), h('div', { class: 'allday-cells' }));
  const [gutter, stripCells] = strip.children;
  const spareBars = [...stripCells.children];
  patch(strip, { style: { '--cols': n, '--lanes': Math.max(1, lanes) } });
  patch(gutter, null, t('event.allDay'));
  patch(stripCells, { 'data-allday': from }, bars.map((b) => {
    const it = b.item.it;
    const key = keyOf(it);
    return patch(boxFor(spareBars, 'button', key), { class: `chip bar ${b.continuesBefore ? 'cont-l' : ''} ${b.continuesAfter ? 'cont-r' : ''}${selected.has(key) ? ' selected' : ''}`,
      type: 'button', 'data-key': key, title: it.title || null,
      style: { 'grid-column': `${b.from + 1} / span ${b.span}`, 'grid-row': b.lane + 1, '--c': itemColor(it) } },
    it.title || t('event.untitled'));
  }));

  const hours = [];
  for (let hr = 0; hr < 24; hr++) hours.push(h('div', { class: 'hour', style: { top: `${hr * HOUR_PX}px` } }, hr ? fmtHour(hr) : ''));
  const colsBox = kept?.querySelector('.cols') ?? h('div', { class: 'cols' });
  for (let i = 0; i < n; i++) {
    const day = from + i;
    // An item crossing midnight shows in each day it touches.
    const pieces = [];
    for (const it of timed) {
      if (it.span.startDay > day || it.span.endDay <= day) continue;
      const offset = (day - it.span.startDay) * 1440;
      const start = Math.max(0, it.span.startMin - offset);
      const end = Math.min(1440, Math.max(it.span.endMin - offset, start + SLOT_MIN));
      pieces.push({ it, start, end });
    }
    const placed = layoutColumns(pieces, (p) => p.start, (p) => p.end);
    const colEl = colsBox.children[i] ?? colsBox.appendChild(h('div'));
    const spare = [...colEl.querySelectorAll(':scope > .ev')];
    const items = placed.map(({ item: p, col, cols: nc }) => {
      const key = keyOf(p.it);
      return patch(boxFor(spare, 'div', key), { role: 'button', tabindex: 0,
        class: `ev${p.end - p.start <= 30 ? ' short' : ''}${selected.has(key) ? ' selected' : ''}${p.it.readOnly ? ' ro' : ''}${p.it.rsvp === 'declined' ? ' declined' : ''}`,
        'data-key': key, title: p.it.title || null,
        style: { top: `${(p.start / 60) * HOUR_PX}px`, height: `${Math.max(18, ((p.end - p.start) / 60) * HOUR_PX - 2)}px`,
          left: `${(col / nc) * 100}%`, width: `${100 / nc}%`, '--c': itemColor(p.it) } },
      // The title is the item's own text and the resize edge its lower
      // GRIP_PX: each extra box per item costs the whole grid's layout.
      p.it.title || t('event.untitled'),
      // Narrow columns show the title alone; the tooltip has the rest.
      nc > 3 ? null : h('span', { class: 't' }, `${fmtMinute(p.start)} – ${fmtMinute(p.end % 1440)}`),
      p.it.location && nc <= 2 ? h('span', { class: 'loc' }, p.it.location) : null);
    });
    patch(colEl, { class: `col ${day === s.today ? 'today' : ''} ${dimPast && day < s.today ? 'past' : ''}`, 'data-day': day },
      items, day === s.today ? nowLine() : null);
  }
  const head = h('div', { class: 'grid-head', style: { '--cols': n } }, h('div', { class: 'gutter' }), heads);
  const label = t(s.view === 'day' ? 'view.day' : 'view.week');
  if (kept) {
    const grid = kept.querySelector('.grid-scroll');
    patch(kept.querySelector('.hours'), null, hours);
    patch(kept, { 'aria-label': label });
    // Taking the grid out of the page would drop its boxes: only the head
    // is replaced.
    kept.querySelector(':scope > .grid-head').replaceWith(head);
    return grid;
  }
  const grid = h('div', { class: 'grid-scroll', tabindex: -1 },
    h('div', { class: 'grid-body', style: { height: `${24 * HOUR_PX}px`, '--cols': n } },
      h('div', { class: 'hours' }, hours), colsBox));
  root.replaceChildren(h('div', { class: `tgrid n${n}`, role: 'grid', 'aria-label': label, 'data-days': n }, head, strip, grid));
  return grid;
}

const nowTop = () => `${(utcToLocal(Date.now(), zone()).min / 60) * HOUR_PX}px`;
function nowLine() {
  return h('div', { class: 'now', 'aria-hidden': 'true', style: { top: nowTop() } });
}
// A grid drawn ahead shows the minute it was drawn at: brought to the top,
// its now line moves to the present one.
export function placeNowLine(root) {
  const line = root.querySelector(':scope > .tgrid .now');
  if (line) patch(line, { style: { top: nowTop() } });
}

// Pointer position in a column -> minute of day, on the 15-minute grid.
export function minuteAt(col, clientY) {
  const rect = col.getBoundingClientRect();
  const min = ((clientY - rect.top) / HOUR_PX) * 60;
  return Math.max(0, Math.min(1440, Math.round(min / SLOT_MIN) * SLOT_MIN));
}
