// js/views/sidebar.js - the mini month, the calendars grouped by account
// (visibility and colour), and the side panel beside the view.
import { h, colorOr } from '../dom.js';
import { t } from '../i18n.js';
import { ymdOfDay } from '../time.js';
import { PALETTE, fmtMonthTitle, fmtLongDate } from './ctx.js';
import { miniMonth, itemRow, sortItems } from './agenda.js';
import { renderTasks } from './tasks.js';

export function renderSidebar(s, root) {
  const { y, m } = ymdOfDay(s.sideMonth ?? s.cursor);
  const holidays = new Set();
  for (const it of s.items) if (it.holiday) for (let d = it.span.startDay; d < it.span.endDay; d++) holidays.add(d);
  const byAccount = s.accounts.filter((a) => !a.hidden).map((a) => ({ a, cals: s.calendars.filter((c) => c.accountId === a.id) }))
    .filter((g) => g.cals.length);
  root.replaceChildren(
    h('div', { class: 'side-mini' },
      h('div', { class: 'mini-nav' },
        h('button', { type: 'button', class: 'icon', 'data-side': -1, 'aria-label': t('nav.prev') }, '‹'),
        h('span', null, fmtMonthTitle(y, m)),
        h('button', { type: 'button', class: 'icon', 'data-side': 1, 'aria-label': t('nav.next') }, '›')),
      miniMonth(y, m, s, null, { holidays })),
    h('nav', { class: 'cal-list', 'aria-label': t('side.calendars') },
      byAccount.map(({ a, cals }) => h('section', { class: 'acc' },
        h('h3', null, a.name || t(`provider.${a.provider}`)),
        cals.map((c) => h('div', { class: 'cal', style: { '--c': colorOr(c.color, PALETTE[0]) } },
          h('label', { class: 'check' }, h('input', { type: 'checkbox', 'data-visible': c.id, checked: c.visible !== false }), h('span', { class: 'name' }, c.name)),
          h('button', { type: 'button', class: 'sw', 'data-recolor': c.id, 'aria-label': t('side.color', { name: c.name }) })))))));
}

export function renderColorPicker(anchor, calendarId) {
  return h('div', { class: 'popover palette', role: 'dialog', 'aria-label': t('event.color') },
    PALETTE.map((c) => h('button', { type: 'button', class: 'sw', 'data-setcolor': c, 'data-cal': calendarId, style: { '--c': c }, 'aria-label': c })));
}

export function renderSidePanel(s, root) {
  const panel = s.settings.sidePanel ?? 'agenda';
  root.hidden = panel === 'none' || s.view === 'agenda' || s.view === 'search';
  if (root.hidden) { root.replaceChildren(); return; }
  if (panel === 'tasks') { renderTasks(s, root); root.prepend(h('h3', null, t('side.tasks'))); return; }
  const day = s.cursor;
  const items = sortItems(s.items.filter((it) => it.span.startDay <= day && it.span.endDay > day));
  root.replaceChildren(h('h3', null, fmtLongDate(day)),
    h('div', { class: 'side-list', role: 'listbox' }, items.length ? items.map((it) => itemRow(it, new Set(s.selection), false)) : h('p', { class: 'empty' }, t('agenda.emptyDay'))));
}
