// js/views/caption.js - the page-drawn title bar (the window has no system
// frame), the app menu and the edge strips that resize the window.
import { h } from '../dom.js';
import { t } from '../i18n.js';
import { ymdOfDay } from '../time.js';
import { fmtMonthTitle, fmtLongDate, fmtShortDate } from './ctx.js';
import { gridRange } from './week.js';

export const VIEWS = ['month', 'week', 'day', 'agenda', 'year'];
const VIEW_KEYS = { month: 'M', week: 'W', day: 'D', agenda: 'A', year: 'Y' };

export function viewTitle(s) {
  const { y, m } = ymdOfDay(s.cursor);
  if (s.view === 'month') return fmtMonthTitle(y, m);
  if (s.view === 'year') return String(y);
  if (s.view === 'day') return fmtLongDate(s.cursor);
  if (s.view === 'week') {
    const r = gridRange('week', s.cursor);
    return `${fmtShortDate(r.from)} – ${fmtShortDate(r.to - 1)}, ${ymdOfDay(r.to - 1).y}`;
  }
  if (s.view === 'search') return '';
  const last = s.cursor + Math.max(1, s.settings?.agendaDays ?? 30) - 1;
  return `${fmtShortDate(s.cursor)} – ${fmtShortDate(last)}, ${ymdOfDay(last).y}`;
}

export function renderCaption(s, bar) {
  const sync = s.syncing ? 'syncing' : s.online ? (s.syncError ? 'error' : 'ok') : 'offline';
  bar.replaceChildren(
    h('button', { type: 'button', class: 'icon menu-btn', 'data-act': 'menu', 'aria-haspopup': 'menu', 'aria-label': t('menu.title'), title: t('menu.title') }, '☰'),
    h('button', { type: 'button', class: 'today', 'data-act': 'today', title: `${t('nav.today')} (T)` }, t('nav.today')),
    h('button', { type: 'button', class: 'icon', 'data-act': 'prev', 'aria-label': t('nav.prev'), title: `${t('nav.prev')} (←)` }, '‹'),
    h('button', { type: 'button', class: 'icon', 'data-act': 'next', 'aria-label': t('nav.next'), title: `${t('nav.next')} (→)` }, '›'),
    h('h1', { class: 'title', 'data-drag': '1' }, viewTitle(s)),
    h('span', { class: 'drag-fill', 'data-drag': '1' }),
    h('div', { class: 'switch', role: 'tablist', 'aria-label': t('view.switch') },
      VIEWS.map((v) => h('button', { type: 'button', role: 'tab', 'data-view': v, 'aria-selected': s.view === v ? 'true' : 'false',
        title: `${t(`view.${v}`)} (${VIEW_KEYS[v]})` }, t(`view.${v}`)))),
    h('form', { class: 'search-box', role: 'search', 'data-form': 'search' },
      h('input', { type: 'search', name: 'q', placeholder: `${t('search.placeholder')}  /`, 'aria-label': t('search.placeholder'), value: s.search?.text ?? '' })),
    s.reminders?.length ? h('button', { type: 'button', class: 'bell', 'data-act': 'reminders', 'aria-label': t('reminder.view'), title: t('reminder.view') }, t('reminder.view'), h('span', { class: 'count' }, s.reminders.length)) : null,
    h('button', { type: 'button', class: `sync-chip ${sync}`, 'data-act': 'sync', title: t(`sync.${sync}`) }, h('span', { class: 'dot' }), t(`sync.${sync}`)),
    h('div', { class: 'winbtns' },
      h('button', { type: 'button', class: 'win', 'data-act': 'minimize', 'aria-label': t('win.minimize') }, '—'),
      h('button', { type: 'button', class: 'win', 'data-act': 'maximize', 'aria-label': t(s.maximized ? 'win.restore' : 'win.maximize') }, s.maximized ? '❐' : '☐'),
      h('button', { type: 'button', class: 'win close', 'data-act': 'close', 'aria-label': t('win.close') }, '✕')));
}

export function renderMenu(s, layer) {
  if (!s.menu) { layer.hidden = true; layer.replaceChildren(); return; }
  const item = (act, label) => h('button', { type: 'button', role: 'menuitem', 'data-menu': act }, label);
  layer.hidden = false;
  layer.replaceChildren(h('div', { class: 'menu app-menu', role: 'menu', 'aria-label': t('menu.title') },
    item('newEvent', `${t('event.new')}  (N)`),
    item('import', t('menu.import')), item('subscribe', t('menu.subscribe')),
    item('print', t('menu.print')), item('pdf', t('menu.pdf')),
    h('div', { class: 'sep' }),
    item('tasks', t('menu.tasks')), item('accounts', t('menu.accounts')), item('calendars', t('menu.calendars')),
    item('backups', t('menu.backups')), item('widgets', t('menu.widgets')), item('settings', t('menu.settings')),
    h('div', { class: 'sep' }),
    item('hide', t('menu.hide')),
    h('div', { class: 'sep' }),
    h('div', { class: 'menu-label' }, `${t('menu.about')} · ${s.info?.version ?? ''}`),
    item('devtools', t('menu.devtools')), item('reload', t('menu.reload')), item('dataFolder', t('menu.dataFolder')),
    h('div', { class: 'sep' }),
    item('quit', t('menu.quit'))));
}

// Eight strips: the numbers are the native side's edge numbering.
export function edgeStrips() {
  return ['l', 'r', 't', 'tl', 'tr', 'b', 'bl', 'br'].map((name, i) => h('div', { class: `edge e-${name}`, 'data-edge': i + 1, 'aria-hidden': 'true' }));
}
