// js/views/widgets.js - the desktop widget routes (mini month, mini agenda,
// mini app, month, week) and the reminder pop-up. Each widget draws its own
// header (drag to move), a corner grip (drag to resize) and a gear menu.
import { h, $, colorOr, isColor, safeUrl } from '../dom.js';
import { call, on } from '../bridge.js';
import { t } from '../i18n.js';
import { ymdOfDay, isoFromDay, parseInstant, dayFromIso, spanOf } from '../time.js';
import { store, zone, PALETTE, fmtMonthTitle, fmtLongDate, fmtInstant, fmtMinute, addMonths, toast, settingOf } from './ctx.js';
import { miniMonth, itemRow, sortItems } from './agenda.js';
import { renderMonth, monthRange } from './month.js';
import { renderGrid, gridRange, dayStartScroll } from './week.js';
import { renderTasks, wireTasks, loadTasks } from './tasks.js';

export const WIDGET_SIZES = { miniMonth: [300, 320], miniAgenda: [300, 420], miniApp: [340, 560], month: [760, 560], week: [820, 520], reminder: [380, 260] };
const BACKGROUNDS = ['', '#FFFFFF', '#F4F3EF', '#1F1F1E', '#2B2F3A', '#EAF1FF', '#FFF4E5'];

let widget = null;
let widgetRoot = null;
// A route shown again in the same view (hashchange) must not wire twice.
const wiredRoots = new WeakMap();
function onceFor(root, tag) {
  const tags = wiredRoots.get(root) ?? new Set();
  wiredRoots.set(root, tags);
  if (tags.has(tag)) return false;
  tags.add(tag);
  return true;
}

async function loadWidget(route) {
  let w = await call('widgets.self').catch(() => null);
  if (!w) w = ((await call('widgets.list').catch(() => [])) ?? []).find((x) => x.id === route.id) ?? null;
  return w ?? { id: route.id, type: route.kind, theme: {}, settings: { dayCount: 7, sideView: false } };
}

export async function mountWidget(root, route) {
  widgetRoot = root;
  widget = await loadWidget(route);
  if (route.kind !== widget.type && widget.type) widget.type = route.kind;
  const [calendars] = await Promise.all([call('calendars.list').catch(() => [])]);
  store.set({ calendars, cursor: store.get().today, widgetMenu: false });
  root.replaceChildren(h('div', { class: 'widget', 'data-kind': widget.type }));
  if (onceFor(root, 'qvWidgetWired')) wireWidget(root);
  await listWidget();
}

function dayCount() { return Math.min(14, Math.max(1, +widget.settings?.dayCount || 7)); }

// What the widget lists: a month grid, or dayCount days from the cursor.
function widgetRange(s) {
  const k = widget.type;
  if (k === 'miniMonth' || k === 'month' || k === 'miniApp') return monthRange(s.cursor);
  if (k === 'week') return { from: gridRange('week', s.cursor).from, to: gridRange('week', s.cursor).to };
  return { from: s.cursor, to: s.cursor + dayCount() };
}

async function listWidget() {
  const s = store.get();
  if (widget.type === 'week') {
    // The widget's own day count drives the grid, not the main window's.
    store.set({ settings: { ...s.settings, weekDayCount: Math.min(7, dayCount()) }, view: 'week' });
  }
  const r = widgetRange(store.get());
  try {
    const list = await call('events.list', { from: isoFromDay(r.from), to: isoFromDay(r.to) });
    const tz = zone();
    const showDeclined = settingOf('showDeclined', false);
    store.set({ items: (list ?? []).filter((o) => showDeclined || o.rsvp !== 'declined').map((o) => ({ ...o, span: spanOf(o, tz) })) });
    if (widget.type === 'miniAgenda' || widget.type === 'miniApp') await loadTasks().catch(() => {});
  } catch (e) { toast(e.message, 'error'); }
  drawWidget();
}

function itemsOn(day) {
  return sortItems(store.get().items.filter((it) => it.span.startDay <= day && it.span.endDay > day));
}

function drawWidget() {
  const s = store.get();
  const k = widget.type;
  const theme = widget.theme ?? {};
  const { y, m } = ymdOfDay(s.cursor);
  const title = k === 'miniAgenda' ? t('widget.kind.miniAgenda') : k === 'week' ? t('widget.kind.week') : fmtMonthTitle(y, m);
  const frame = h('div', { class: 'widget', 'data-kind': k, style: { opacity: Math.min(1, Math.max(0.3, +theme.opacity || 1)) } });
  if (isColor(theme.background)) frame.style.setProperty('--ground', theme.background);
  const nav = k !== 'miniAgenda';
  frame.append(...[
    h('header', { class: 'w-head', 'data-wdrag': '1' },
      nav ? h('button', { type: 'button', class: 'icon', 'data-wnav': -1, 'aria-label': t('nav.prev') }, '‹') : null,
      h('span', { class: 'w-title', 'data-wdrag': '1' }, title),
      nav ? h('button', { type: 'button', class: 'icon', 'data-wnav': 1, 'aria-label': t('nav.next') }, '›') : null,
      h('span', { class: 'grow', 'data-wdrag': '1' }),
      h('button', { type: 'button', class: 'w-today', 'data-wact': 'today' }, t('nav.today')),
      h('button', { type: 'button', class: 'icon', 'data-wact': 'gear', 'aria-haspopup': 'menu', 'aria-label': t('widget.settings') }, '⚙')),
    h('div', { class: 'w-body' }, ...bodyOf(k, s)),
    s.widgetMenu ? gearMenu(k) : null,
    h('div', { class: 'w-grip', 'data-wgrip': '1', 'aria-hidden': 'true' }),
    h('div', { id: 'modal', class: 'modal', hidden: true }),
    h('div', { id: 'toasts', class: 'toasts', 'aria-live': 'polite' }, s.toasts.map((x) => h('div', { class: `toast ${x.kind}` }, x.text)))].filter(Boolean));
  const prevScroll = widgetRoot.querySelector('.grid-scroll')?.scrollTop;
  widgetRoot.replaceChildren(frame);
  const grid = frame.querySelector('.grid-scroll');
  if (grid) grid.scrollTop = prevScroll ?? dayStartScroll();
}

function dayList(from, n, s) {
  const out = [];
  for (let d = from; d < from + n; d++) {
    const items = itemsOn(d);
    out.push(h('section', { class: 'agenda-day' }, h('h3', { class: d === s.today ? 'today' : '' }, fmtLongDate(d)),
      items.length ? items.map((it) => itemRow(it, new Set(), false)) : h('p', { class: 'empty' }, t('agenda.emptyDay'))));
  }
  return h('div', { class: 'agenda w-agenda' }, out);
}

const quickAdd = () => h('form', { class: 'quick-add', 'data-quick': '1' },
  h('input', { type: 'text', name: 'title', placeholder: t('widget.quickAdd'), 'aria-label': t('widget.quickAdd'), autocomplete: 'off' }));

function bodyOf(k, s) {
  const { y, m } = ymdOfDay(s.cursor);
  const holidays = new Set();
  for (const it of s.items) if (it.holiday) for (let d = it.span.startDay; d < it.span.endDay; d++) holidays.add(d);
  if (k === 'miniMonth') return [miniMonth(y, m, s, countsOf(s.items), { holidays })];
  if (k === 'miniAgenda') {
    const tasksBox = h('div', { class: 'w-tasks' });
    renderTasks(s, tasksBox, true);
    return [dayList(s.today, dayCount(), s), tasksBox];
  }
  if (k === 'miniApp') {
    const tasksBox = h('div', { class: 'w-tasks' });
    renderTasks(s, tasksBox, true);
    const sel = s.widgetDay ?? s.today;
    return [miniMonth(y, m, { ...s, cursor: sel }, countsOf(s.items), { holidays }), quickAdd(), dayList(sel, 1, s), tasksBox];
  }
  const view = h('div', { class: 'view w-view', 'data-view': k });
  if (k === 'month') { renderMonth({ ...s, view: 'month', selection: [] }, view); return [view, quickAdd()]; }
  renderGrid({ ...s, view: 'week', selection: [] }, view);
  if (!widget.settings?.sideView) return [view];
  return [h('div', { class: 'w-split' }, view, dayList(s.today, dayCount(), s))];
}

function countsOf(items) {
  const counts = new Map();
  for (const it of items) if (!it.holiday) for (let d = it.span.startDay; d < it.span.endDay; d++) counts.set(d, (counts.get(d) ?? 0) + 1);
  return counts;
}

function gearMenu(k) {
  const theme = widget.theme ?? {};
  const st = widget.settings ?? {};
  return h('div', { class: 'menu w-menu', role: 'menu', 'aria-label': t('widget.settings') },
    k === 'miniAgenda' || k === 'week' ? h('label', { class: 'field' }, h('span', { class: 'lbl' }, t('widget.dayCount')),
      h('select', { name: 'dayCount' }, Array.from({ length: k === 'week' ? 7 : 14 }, (_, i) => h('option', { value: i + 1, selected: i + 1 === dayCount() }, String(i + 1))))) : null,
    k === 'week' ? h('label', { class: 'toggle' }, h('input', { type: 'checkbox', name: 'sideView', checked: !!st.sideView }), h('span', null, t('widget.sideView'))) : null,
    h('label', { class: 'field' }, h('span', { class: 'lbl' }, t('widget.opacity')),
      h('input', { type: 'range', name: 'opacity', min: 0.3, max: 1, step: 0.05, value: +theme.opacity || 1 })),
    h('div', { class: 'field' }, h('span', { class: 'lbl' }, t('widget.background')), h('div', { class: 'swatches' },
      BACKGROUNDS.map((c) => h('button', { type: 'button', class: `sw${c ? '' : ' system'}`, 'data-wbg': c, style: c ? { '--c': c } : null,
        'aria-label': c || t('widget.bgTheme'), 'aria-pressed': (theme.background ?? '') === c ? 'true' : 'false' }, c ? '' : 'A')))),
    h('label', { class: 'toggle' }, h('input', { type: 'checkbox', name: 'topmost', checked: !!widget.topmost }), h('span', null, t('widget.onTop'))),
    h('div', { class: 'sep' }),
    h('button', { type: 'button', role: 'menuitem', 'data-wact': 'openApp' }, t('widget.openApp')),
    h('button', { type: 'button', role: 'menuitem', class: 'danger', 'data-wact': 'close' }, t('widget.close')));
}

async function updateWidget(patch) {
  try {
    const next = await call('widgets.update', { id: widget.id, ...patch });
    if (next) widget = next; else Object.assign(widget, patch);
  } catch (e) { toast(e.message, 'error'); }
}

function wireWidget(root) {
  const mine = () => store.get().route.name === 'widget';
  root.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !mine()) return;
    if (e.target.closest('[data-wgrip]')) { e.preventDefault(); call('widgets.beginResize').catch(() => {}); return; }
    if (e.target.closest('[data-wdrag]') && !e.target.closest('button')) { e.preventDefault(); call('widgets.beginMove').catch(() => {}); }
  });
  root.addEventListener('click', async (e) => {
    const el = e.target.closest('button, [data-key]');
    if (!el || !mine()) return;
    const d = el.dataset;
    const s = store.get();
    if (d.wnav) {
      const dir = +d.wnav;
      store.set({ cursor: widget.type === 'week' ? s.cursor + 7 * dir : addMonths(s.cursor, dir) });
      await listWidget();
    } else if (d.wact === 'today') { store.set({ cursor: s.today, widgetDay: null }); await listWidget(); } else if (d.wact === 'gear') { store.set({ widgetMenu: !s.widgetMenu }); drawWidget(); } else if (d.wact === 'openApp') {
      store.set({ widgetMenu: false });
      await call('app.showMain', { navigate: { view: widget.type === 'week' ? 'week' : 'month' } }).catch((x) => toast(x.message, 'error'));
      drawWidget();
    } else if (d.wact === 'close') await call('widgets.close', { id: widget.id }).catch((x) => toast(x.message, 'error'));
    else if (d.wbg != null) { await updateWidget({ theme: { ...(widget.theme ?? {}), background: d.wbg } }); drawWidget(); } else if (d.goto) {
      const day = +d.goto;
      if (widget.type === 'miniApp') { store.set({ widgetDay: day }); drawWidget(); } else await call('app.showMain', { navigate: { view: 'day', date: isoFromDay(day) } }).catch(() => {});
    } else if (d.key) {
      const it = s.items.find((x) => (x.instanceId || x.id) === d.key);
      if (it && !it.holiday) await call('app.showMain', { navigate: { action: 'openEvent', id: it.id } }).catch(() => {});
    }
  });
  root.addEventListener('change', async (e) => {
    const el = e.target;
    if (!mine()) return;
    if (el.name === 'dayCount') { await updateWidget({ settings: { ...(widget.settings ?? {}), dayCount: +el.value } }); await listWidget(); } else if (el.name === 'sideView') { await updateWidget({ settings: { ...(widget.settings ?? {}), sideView: el.checked } }); drawWidget(); } else if (el.name === 'opacity') { await updateWidget({ theme: { ...(widget.theme ?? {}), opacity: +el.value } }); drawWidget(); } else if (el.name === 'topmost') { await updateWidget({ topmost: el.checked }); drawWidget(); }
  });
  root.addEventListener('submit', async (e) => {
    const f = e.target.closest('form[data-quick]');
    if (!f || !mine()) return;
    e.preventDefault();
    const title = f.elements.title.value.trim();
    if (!title) return;
    const s = store.get();
    const day = s.widgetDay ?? s.today;
    const calendarId = settingOf('defaultCalendarId', '') || s.calendars.find((c) => !c.readOnly)?.id || '';
    try {
      await call('events.save', { event: { calendarId, title, allDay: true, start: isoFromDay(day), end: isoFromDay(day + 1), tz: '' } });
      toast(t('widget.added', { title }));
    } catch (x) { toast(x.message, 'error'); }
  });
  wireTasks(root, () => { if (mine()) drawWidget(); });
}

export function widgetEvent(name, data) {
  if (!widget) return;
  if (name === 'widgets.changed') {
    if (data?.id && data.id !== widget.id) return;
    loadWidget({ id: widget.id, kind: widget.type }).then((w) => { widget = w; drawWidget(); });
  } else if (name === 'data') listWidget();
  else drawWidget();
}

// The reminder pop-up: one card per fired reminder.
const SNOOZE = [5, 10, 15, 30, 60];
let reminderRoot = null;

export async function mountReminders(root) {
  reminderRoot = root;
  if (!onceFor(root, 'qvRemindersWired')) { await listReminders(); return; }
  root.addEventListener('mousedown', (e) => {
    if (root !== reminderRoot) return;
    if (e.button === 0 && e.target.closest('[data-wdrag]') && !e.target.closest('button')) { e.preventDefault(); call('widgets.beginMove').catch(() => {}); }
  });
  root.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b || root !== reminderRoot) return;
    const d = b.dataset;
    try {
      if (d.snooze) {
        const card = b.closest('[data-rkey]');
        await call('reminders.snooze', { key: card.dataset.rkey, minutes: +card.querySelector('select').value || 5 });
      } else if (d.dismiss) await call('reminders.dismiss', { key: d.dismiss });
      else if (d.dismissAll) await call('reminders.dismiss', { key: '*' });
      else if (d.join) { const url = safeUrl(d.join); if (url) await call('app.openExternal', { url }); } else if (d.open) await call('app.showMain', { navigate: { action: 'openEvent', id: d.open } });
    } catch (x) { toast(x.message, 'error'); }
    listReminders();
  });
  await listReminders();
}

export async function listReminders() {
  const list = (await call('reminders.pending').catch(() => [])) ?? [];
  store.set({ reminders: list });
  if (reminderRoot?.isConnected) drawReminders();
}

function reminderWhen(p) {
  if (p.allDay) { const d = dayFromIso(p.start); return Number.isFinite(d) ? fmtLongDate(d) : ''; }
  const ms = parseInstant(p.start);
  return Number.isFinite(ms) ? fmtInstant(ms) : '';
}

function drawReminders() {
  const list = store.get().reminders ?? [];
  reminderRoot.replaceChildren(h('div', { class: 'widget reminder-popup', 'data-kind': 'reminder' },
    h('header', { class: 'w-head', 'data-wdrag': '1' },
      h('span', { class: 'w-title', 'data-wdrag': '1' }, t('reminder.title', { n: list.length })),
      h('span', { class: 'grow', 'data-wdrag': '1' }),
      list.length > 1 ? h('button', { type: 'button', 'data-dismiss-all': '1' }, t('reminder.dismissAll')) : null),
    h('div', { class: 'w-body cards' }, list.length ? list.map((p) => h('article', { class: 'card', 'data-rkey': p.key, style: { '--c': colorOr(p.color, PALETTE[0]) } },
      h('div', { class: 'card-main' },
        h('button', { type: 'button', class: 'card-title', 'data-open': p.masterId || p.eventId }, p.title || t('event.untitled')),
        h('div', { class: 'sub' }, reminderWhen(p), p.snoozed ? ` · ${t('reminder.snoozed')}` : ''),
        p.location ? h('div', { class: 'sub' }, p.location) : null),
      h('div', { class: 'card-buttons' },
        safeUrl(p.meetingUrl) ? h('button', { type: 'button', class: 'primary', 'data-join': p.meetingUrl }, t('event.join')) : null,
        h('select', { name: 'minutes', 'aria-label': t('reminder.snoozeFor') }, SNOOZE.map((m) => h('option', { value: m }, t('set.minutes', { n: m })))),
        h('button', { type: 'button', 'data-snooze': '1' }, t('reminder.snooze')),
        h('button', { type: 'button', 'data-dismiss': p.key }, t('reminder.dismiss')))))
      : h('p', { class: 'empty' }, t('reminder.none'))),
    h('div', { id: 'toasts', class: 'toasts', 'aria-live': 'polite' })));
}

export function hearReminders() {
  on('reminder.fired', () => listReminders());
  on('reminders.updated', () => listReminders());
}
