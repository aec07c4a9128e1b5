// js/views/app.js - the shell of every view: the load sequence, the events
// pushed by the native side, and the main window (caption, sidebar, views,
// editor, search, selection bar) with its keys and its drags.
import { h, $, safeUrl, isColor } from '../dom.js';
import { call, on, connect } from '../bridge.js';
import { setLanguage, currentLanguage, nativeStrings, t } from '../i18n.js';
import { parseRoute, parseQuery } from '../router.js';
import { createRangeCache } from '../store.js';
import { isoFromDay, dayFromIso, spanOf, todayIn, localToUtc, formatInstant, MS_MIN } from '../time.js';
import { store, actions, settingOf, zone, keyOf, addMonths, toast, fmtLongDate, PALETTE } from './ctx.js';
import { renderMonth, monthRange, dayItems } from './month.js';
import { renderGrid, placeNowLine, gridRange, minuteAt, dayStartScroll, onResizeEdge, HOUR_PX, SLOT_MIN } from './week.js';
import { renderAgenda, agendaRange, renderYear, yearRange, itemRow } from './agenda.js';
import { renderSearch, runSearch, runAdvanced, renderSelectionBar, runBulk } from './search.js';
import { renderCaption, renderMenu, edgeStrips, VIEWS, viewTitle } from './caption.js';
import { renderSidebar, renderColorPicker, renderSidePanel } from './sidebar.js';
import { openEditor, closeEditor } from './editor.js';
import { askScope } from './dialogs.js';
import { openSettings } from './settings.js';
import { refreshPanel, panelName, closePanel, openPanel, panelFrame, wirePanelLayer } from './panel.js';
import { addAccount } from './accounts.js';
import { loadTasks, wireTasks } from './tasks.js';
import { createPages, DRAWN_FROM } from './pages.js';
import { pickAndImport, wireDrop, onFilesDropped, onNavigateImport, printView, printPdf, onPdfDone } from './importer.js';
import { mountWidget, mountReminders, widgetEvent, hearReminders } from './widgets.js';

// A few periods each side of the one in view: a busy listing keeps megabytes
// alive, and the garbage collector's pauses grow with what is kept.
const listCache = createRangeCache((from, to) => call('events.list', { from: isoFromDay(from), to: isoFromDay(to) }), 8);
const lunarCache = createRangeCache((from, to, type) => call('lunar.range', { from: isoFromDay(from), to: isoFromDay(to - 1), type }));
// One object for "no lunar dates", so that a period drawn ahead and the same
// period stepped to are drawn from the same state.
const NO_LUNAR = Object.freeze({});
// The main view's pages; set when the main window mounts.
let pages = null;

export async function startPage(host) {
  connect(host);
  const q = parseQuery(location.search);
  setLanguage(q.lang, q.sys);
  document.documentElement.lang = currentLanguage().tag;
  wireEvents();
  await call('app.ping', {});
  const info = await call('app.info');
  const settings = await call('settings.get');
  const today = dayFromIso(info.today) || todayIn(info.tz);
  store.set({ info, settings, dark: !!info.dark, accent: info.accent, today, cursor: today, view: VIEWS.includes(settings.defaultView) ? settings.defaultView : 'month' });
  applyLook();
  if (info.kind === 'main' || parseRoute(location.hash).name === 'main') {
    call('app.setNativeStrings', nativeStrings()).catch(() => {});
  }
  showRoute();
  window.addEventListener('hashchange', showRoute);
}

function showRoute() {
  const route = parseRoute(location.hash);
  store.set({ route });
  const root = $('#app');
  root.className = `app route-${route.name}`;
  if (route.name === 'main') mountMain(root);
  else if (route.name === 'widget') mountWidget(root, route).catch((e) => toast(e.message, 'error'));
  else if (route.name === 'reminder') mountReminders(root).catch((e) => toast(e.message, 'error'));
  else root.replaceChildren(h('div', { class: 'frame', 'data-route': route.name }));
}

// Theme, accent and font size, from the settings and the native side.
function applyLook() {
  const s = store.get();
  const theme = settingOf('theme', 'system');
  const dark = theme === 'dark' ? true : theme === 'light' ? false : s.dark;
  const accentSetting = settingOf('accent', '');
  const accent = isColor(accentSetting) ? accentSetting : isColor(s.accent) ? s.accent : PALETTE[0];
  const root = document.documentElement;
  root.dataset.theme = dark ? 'dark' : 'light';
  root.style.setProperty('--accent', accent);
  const scale = Math.min(2, Math.max(0.75, +settingOf('fontScale', 1) || 1));
  root.style.setProperty('--fs', `${13 * scale}px`);
  document.body.classList.toggle('reduce-motion', matchMedia('(prefers-reduced-motion: reduce)').matches);
}

function wireEvents() {
  const dataChanged = () => { widgetEvent('data'); if (store.get().route.name !== 'main') return; reloadSoon(); if (store.get().view === 'search' && store.get().search?.text && !store.get().search.advanced) runSearch(store.get().search.text); };
  on('events.changed', dataChanged);
  on('tasks.changed', () => { if (store.get().taskLists) loadTasks().catch(() => {}); });
  on('accounts.changed', () => { loadCalendars().then(dataChanged).catch(() => {}); refreshPanel('settings'); });
  on('widgets.changed', (d) => { widgetEvent('widgets.changed', d); refreshPanel('settings'); });
  on('files.dropped', (d) => { if (store.get().route.name === 'main') onFilesDropped(d); });
  on('print.pdfDone', onPdfDone);
  hearReminders();
  on('settings.changed', (settings) => { store.set({ settings }); applyLook(); listCache.clear(); lunarCache.clear(); if (store.get().route.name === 'main') loadRange(true); else widgetEvent('data'); });
  on('theme.changed', (d) => { store.set({ dark: !!d?.dark, accent: d?.accent ?? store.get().accent }); applyLook(); });
  on('day.changed', (d) => { const day = dayFromIso(d?.date); store.set({ today: Number.isFinite(day) ? day : todayIn(zone()) }); });
  on('sync.status', (d) => {
    const syncStatus = { ...(store.get().syncStatus ?? {}), [d?.accountId ?? '']: d };
    const all = Object.values(syncStatus);
    store.set({ syncStatus, syncing: all.some((x) => x?.status === 'syncing'),
      syncError: all.map((x) => (x?.status === 'error' || x?.status === 'needAttention' ? x.message || x.status : '')).find(Boolean) ?? '' });
    refreshPanel('settings');
  });
  on('network.status', (d) => { store.set({ online: d?.online !== false }); refreshPanel('settings'); });
  on('window.state', (d) => store.set({ maximized: !!d?.maximized }));
  on('app.navigate', navigateTo);
}

async function navigateTo(p) {
  if (!p || store.get().route.name !== 'main') return;
  if (p.action === 'importIcs' || p.action === 'subscribe') { onNavigateImport(p); return; }
  if (p.date && dayFromIso(p.date)) { goTo(dayFromIso(p.date), VIEWS.includes(p.view) ? p.view : 'day'); return; }
  if (p.action === 'newEvent') openEditor(null, null);
  else if (p.action === 'openEvent' && p.id) {
    try {
      const row = await call('events.get', { id: p.id });
      openEditor({ ...row, span: spanOf(row, zone()) }, null);
    } catch (e) { toast(e.message, 'error'); }
  } else if (VIEWS.includes(p.view)) setView(p.view);
}

async function loadCalendars() {
  const [calendars, accounts] = await Promise.all([call('calendars.list'), call('accounts.list')]);
  store.set({ calendars, accounts });
}

function rangeOf(s) {
  if (s.view === 'month') return monthRange(s.cursor);
  if (s.view === 'week' || s.view === 'day') return gridRange(s.view, s.cursor);
  if (s.view === 'agenda') return agendaRange(s.cursor);
  if (s.view === 'year') return yearRange(s.cursor);
  return null;
}

export function normalize(list) {
  const tz = zone();
  const showDeclined = settingOf('showDeclined', false);
  // The listing's own objects get their span: a copy of every item would
  // double what each cached listing keeps alive.
  const out = [];
  for (const o of list ?? []) {
    if (!showDeclined && o.rsvp === 'declined') continue;
    o.span = spanOf(o, tz);
    out.push(o);
  }
  return out;
}

// A listing is normalised once per zone and declined setting, also when a
// prefetched period is drawn later.
const normalized = new WeakMap();
function normalizedOf(list) {
  const how = `${zone()}|${settingOf('showDeclined', false)}`;
  const done = list && normalized.get(list);
  if (done && done.how === how) return done.items;
  const items = normalize(list);
  if (list) normalized.set(list, { how, items });
  return items;
}

// A burst of change notices (a sync pass, many saves in a row) lists the
// period once, not once per notice.
let reloadTimer = 0;
function reloadSoon() {
  listCache.clear();
  if (reloadTimer) return;
  // Cleared again: a listing asked before the notice may have come back since.
  reloadTimer = setTimeout(() => { reloadTimer = 0; listCache.clear(); loadRange(true); }, 16);
}

let loadSeq = 0;
let pendingPatch = null;
// Lists the range of the state after patch, then applies patch and the
// listing together, so a view never draws a new range with old items.
async function loadRange(force, patch = {}) {
  patch = { ...(pendingPatch ?? {}), ...patch };
  const next = { ...store.get(), ...patch };
  const r = rangeOf(next);
  if (!r) { store.set(patch); return; }
  const key = `${r.from}:${r.to}`;
  if (!force && key === next.itemsKey) { store.set(patch); paintMark(); return; }
  const seq = ++loadSeq;
  pendingPatch = patch;
  try {
    const [list, lunar] = await listRange(r);
    if (seq !== loadSeq) return;
    pendingPatch = null;
    const mark = pendingMark;
    if (mark) performance.mark(`${mark}:listed`);
    // Asked before drawing, so that the side bar and panel, which follow
    // the grid by a frame, are not counted in the grid's time.
    paintMark();
    store.set({ ...patch, items: normalizedOf(list), itemsKey: key, lunar: lunar ?? NO_LUNAR });
    if (mark) performance.mark(`${mark}:drawn`);
    prefetchAround(next);
  } catch (e) { if (seq === loadSeq) { pendingPatch = null; store.set(patch); } toast(e.message, 'error'); }
}

function listRange(r) {
  const key = `${r.from}:${r.to}`;
  const lunarType = settingOf('lunar', 'none');
  return Promise.all([listCache.get(key, r.from, r.to),
    lunarType === 'none' ? null : lunarCache.get(`${key}:${lunarType}`, r.from, Math.min(r.to, r.from + 800), lunarType)]);
}

// The periods before and after are listed once this one has painted, and
// drawn into spare pages, so that a step to them only brings a page to the
// top.
const DRAWN_AHEAD = ['month', 'week', 'day'];
let prefetchTimer = 0;
function prefetchAround(s) {
  if (!DRAWN_AHEAD.includes(s.view)) return;
  clearTimeout(prefetchTimer);
  prefetchTimer = setTimeout(() => {
    const cursors = [stepCursor(s, 1), stepCursor(s, -1)];
    for (const cursor of cursors) {
      const r = rangeOf({ ...s, cursor });
      listRange(r).then(([list, lunar]) => {
        const items = normalizedOf(list);
        // One page per task, and only while the period it neighbours is
        // still the one in view.
        setTimeout(() => {
          const now = store.get();
          if (!pages || now.route?.name !== 'main' || now.view !== s.view || now.cursor !== s.cursor) return;
          pages.prepare({ ...now, cursor, items, itemsKey: `${r.from}:${r.to}`, lunar: lunar ?? NO_LUNAR }, drawAhead, cursors);
        }, 0);
      }, () => {});
    }
  }, 150);
}

// A grid drawn ahead opens where a step would open it.
function drawAhead(s, root) {
  const grid = drawView(s, root);
  if (grid) grid.scrollTop = dayStartScroll();
}

// Draws s into root: the grids, the agenda, the year or the search results.
// Returns the week or day grid's scroll box.
function drawView(s, root) {
  let grid = null;
  if (s.view === 'month') renderMonth(s, root);
  else if (s.view === 'week' || s.view === 'day') grid = renderGrid(s, root);
  else if (s.view === 'agenda') renderAgenda(s, root);
  else if (s.view === 'year') renderYear(s, root);
  else if (s.view === 'search') renderSearch(s, root);
  root.dataset.view = s.view;
  return grid;
}

// The performance marks of a view switch: from the input to the painted grid.
let pendingMark = null;
function startMark(name) { pendingMark = name; performance.mark(`${name}:start`); }
function paintMark() {
  if (!pendingMark) return;
  const name = pendingMark; pendingMark = null;
  requestAnimationFrame(() => setTimeout(() => {
    performance.mark(`${name}:painted`);
    performance.measure(name, `${name}:start`, `${name}:painted`);
  }, 0));
}

function setView(view) {
  if (view === store.get().view) return;
  startMark(`view-${view}`);
  loadRange(false, { view, selection: [], popover: null });
}
function stepCursor(s, dir) {
  if (s.view === 'month') return addMonths(s.cursor, dir);
  if (s.view === 'year') return addMonths(s.cursor, 12 * dir);
  if (s.view === 'week') return s.cursor + 7 * dir;
  if (s.view === 'agenda') return s.cursor + Math.max(1, settingOf('agendaDays', 30)) * dir;
  return s.cursor + dir;
}
function move(dir) {
  goTo(stepCursor({ ...store.get(), ...(pendingPatch ?? {}) }, dir));
}
function goTo(cursor, view) {
  const s = store.get();
  const v = view ?? (s.view === 'search' ? 'month' : s.view);
  startMark(`${v}-switch`);
  loadRange(false, { cursor, view: v, popover: null, sideMonth: null });
}

actions.refresh = () => { listCache.clear(); loadRange(true); };
actions.normalize = normalize;
actions.openUrl = (url) => {
  const safe = safeUrl(url);
  if (safe) call('app.openExternal', { url: safe }).catch((e) => toast(e.message, 'error'));
};
actions.focusView = () => pages?.current.focus();

function mountMain(root) {
  const caption = h('header', { class: 'caption', id: 'caption' });
  const stack = h('div', { class: 'view-stack' });
  pages = createPages(stack);
  const side = h('aside', { id: 'sidebar', class: 'sidebar' });
  const panel = h('aside', { id: 'sidepanel', class: 'sidepanel' });
  const printTitle = h('h1', { class: 'print-title', 'aria-hidden': 'true' });
  const offline = h('div', { id: 'offline', class: 'banner offline', role: 'status', hidden: true });
  const bar = h('div', { id: 'selbar', class: 'selbar', role: 'toolbar', 'aria-label': t('select.bar'), hidden: true });
  const toasts = h('div', { id: 'toasts', class: 'toasts', 'aria-live': 'polite' });
  const pop = h('div', { id: 'popover', class: 'pop-layer', hidden: true });
  const menu = h('div', { id: 'menu-layer', class: 'menu-layer', hidden: true });
  root.replaceChildren(...edgeStrips(), caption, printTitle, offline, bar, h('div', { class: 'body' }, side, stack, panel),
    h('div', { id: 'sheet', class: 'sheet', hidden: true, role: 'dialog', 'aria-modal': 'true' }),
    h('div', { id: 'panel', class: 'panel-layer', hidden: true }),
    h('div', { id: 'modal', class: 'modal', hidden: true }), pop, menu, toasts);
  wireDrop(root);
  wirePanelLayer($('#panel'));
  wireTasks(panel, () => renderSidePanel(store.get(), panel));
  let last = {};
  let scrollLater = null;
  // The side bar and panel follow a new period by a frame, so the grid
  // paints first.
  const afterPaint = (draw) => {
    let seq = 0;
    const now = () => { seq++; draw(store.get()); };
    const soon = () => { const mine = ++seq; requestAnimationFrame(() => setTimeout(() => { if (mine === seq) now(); }, 0)); };
    return [now, soon];
  };
  const [drawPanel, drawPanelSoon] = afterPaint((s) => renderSidePanel(s, panel));
  const [drawSidebar, drawSidebarSoon] = afterPaint((s) => renderSidebar(s, side));
  store.subscribe((s) => {
    const changed = (...keys) => keys.some((k) => s[k] !== last[k]);
    // A step of the period changes only the title: the caption keeps its
    // boxes, and the button stepped with keeps its focus.
    const captionTitle = caption.querySelector(':scope > .title');
    if (!captionTitle || changed('view', 'maximized', 'online', 'syncing', 'syncError', 'search', 'settings', 'info', 'reminders')) renderCaption(s, caption);
    else if (changed('cursor')) captionTitle.textContent = viewTitle(s);
    if (changed('view', 'cursor', 'settings')) printTitle.textContent = viewTitle(s);
    if (changed('online')) { offline.hidden = s.online; offline.textContent = t('acct.offlineBanner'); }
    root.classList.toggle('maximized', s.maximized);
    if (changed('view') && !DRAWN_AHEAD.includes(s.view)) pages.rest();
    if (changed(...DRAWN_FROM)) {
      if (pages.take(s)) {
        if (s.view === 'week' || s.view === 'day') openAhead(s);
      } else {
        const top = s.view === 'week' || s.view === 'day' ? scrollFor(s) : 0;
        const grid = drawView(s, pages.current);
        if (grid) scrollLater = [grid, top];
        pages.drawn(s);
      }
    }
    if (changed('sideMonth', 'calendars', 'accounts')) drawSidebar();
    else if (changed('items', 'cursor', 'today', 'settings')) drawSidebarSoon();
    if (changed('selection', 'taskLists', 'tasks', 'taskEdit', 'taskListMenu')) drawPanel();
    else if (changed('items', 'cursor', 'view', 'settings')) drawPanelSoon();
    if (changed('selection', 'calendars', 'view')) renderSelectionBar(s, bar);
    if (changed('toasts')) toasts.replaceChildren(...s.toasts.map((x) => h('div', { class: `toast ${x.kind}` }, x.text)));
    if (changed('menu')) renderMenu(s, menu);
    if (changed('popover')) renderPopover(s, pop);
    // Scrolling lays the page out: only once everything above is drawn.
    if (scrollLater) { scrollLater[0].scrollTop = scrollLater[1]; scrollLater = null; }
    last = s;
  });
  wireMain(root);
  loadCalendars().then(() => loadRange(true)).catch((e) => toast(e.message, 'error'));
  call('window.state').then((w) => store.set({ maximized: !!w?.maximized })).catch(() => {});
  call('network.status').then((n) => store.set({ online: n?.online !== false })).catch(() => {});
  loadTasks().catch(() => {});
  call('reminders.pending').then((list) => store.set({ reminders: list ?? [] })).catch(() => {});
}

let lastScrollKey = '';
// A grid brought forward opens at the day's start like a new one, also when
// it was scrolled while in view before, and shows the present minute.
function openAhead(s) {
  lastScrollKey = `${s.view}:${s.cursor}`;
  const grid = pages.current.querySelector(':scope > .tgrid .grid-scroll');
  const top = dayStartScroll();
  if (grid && grid.scrollTop !== top) grid.scrollTop = top;
  placeNowLine(pages.current);
}
function scrollFor(s) {
  // Keep the scroll while the same grid redraws; a new grid opens at dayStartHour.
  const key = `${s.view}:${s.cursor}`;
  const grid = $('#view .grid-scroll');
  if (key === lastScrollKey && grid) return grid.scrollTop;
  lastScrollKey = key;
  return dayStartScroll();
}

function renderPopover(s, layer) {
  const p = s.popover;
  if (!p) { layer.hidden = true; layer.replaceChildren(); return; }
  layer.hidden = false;
  const body = p.kind === 'day'
    ? h('div', { class: 'popover day-pop', role: 'dialog', 'aria-label': fmtLongDate(p.day) },
      h('h3', null, fmtLongDate(p.day)), h('div', { role: 'listbox' }, dayItems(s.items, p.day).map((it) => itemRow(it, new Set(s.selection), false))))
    : renderColorPicker(null, p.calendarId);
  body.style.left = `${Math.max(8, Math.min(p.x, innerWidth - 300))}px`;
  body.style.top = `${Math.max(8, Math.min(p.y, innerHeight - 260))}px`;
  layer.replaceChildren(body);
  body.querySelector('button, [tabindex]')?.focus();
}

function toggleSelection(key) {
  const sel = new Set(store.get().selection);
  if (sel.has(key)) sel.delete(key); else sel.add(key);
  store.set({ selection: [...sel] });
}

function findItem(key) {
  const s = store.get();
  return s.items.find((it) => keyOf(it) === key) ?? s.search?.results?.find((it) => keyOf(it) === key);
}

function wireMain(root) {
  root.addEventListener('click', async (e) => {
    const el = e.target.closest('button, [data-key], [data-url], input[type=checkbox]');
    if (e.target.closest('.pop-layer') && !e.target.closest('.popover')) { store.set({ popover: null }); return; }
    if (e.target.closest('.menu-layer') && !e.target.closest('.menu')) { store.set({ menu: null }); return; }
    if (!el || e.target.closest('#sheet, #modal, #panel, #sidepanel .tasks-head, #sidepanel .task-list, #sidepanel .task-menu')) return;
    const d = el.dataset;
    if (d.url) { e.preventDefault(); actions.openUrl(d.url); return; }
    if (d.act) { await captionAction(d.act, e); return; }
    if (d.view) { setView(d.view); return; }
    if (d.menu) { store.set({ menu: null }); await menuAction(d.menu); return; }
    if (d.pick) { toggleSelection(d.pick); return; }
    if (d.goto) {
      const day = +d.goto;
      if (el.closest('.mini, .col-head') && !el.closest('.year')) goTo(day, el.closest('.col-head') ? 'day' : undefined);
      else goTo(day, 'day');
      return;
    }
    if (d.month) { goTo(+d.month, 'month'); return; }
    if (d.more) { const r = el.getBoundingClientRect(); store.set({ popover: { kind: 'day', day: +d.more, x: r.left, y: r.bottom } }); return; }
    if (d.side) { const s = store.get(); store.set({ sideMonth: addMonths(s.sideMonth ?? s.cursor, +d.side) }); return; }
    if (d.visible) { await call('calendars.update', { id: d.visible, visible: el.checked }).catch((x) => toast(x.message, 'error')); await loadCalendars(); actions.refresh(); return; }
    if (d.recolor) { const r = el.getBoundingClientRect(); store.set({ popover: { kind: 'color', calendarId: d.recolor, x: r.right, y: r.top } }); return; }
    if (d.setcolor) { store.set({ popover: null }); await call('calendars.update', { id: d.cal, color: d.setcolor }).catch((x) => toast(x.message, 'error')); await loadCalendars(); actions.refresh(); return; }
    if (d.bulk) { if (d.color) el.parentElement.parentElement.dataset.lastColor = d.color; await runBulk(d.bulk, $('#selbar')); return; }
    if (d.key && !dragState?.moved) {
      if (e.ctrlKey || e.metaKey || e.shiftKey) { toggleSelection(d.key); return; }
      const it = findItem(d.key);
      store.set({ popover: null });
      if (it) openEditor(it, null);
    }
  });
  root.addEventListener('dblclick', (e) => {
    if (e.target.closest('[data-drag]') || (e.target.closest('.caption') && !e.target.closest('button, input'))) { call('window.toggleMaximize'); return; }
    const cell = e.target.closest('.month .day');
    if (cell && !e.target.closest('button')) openEditor(null, { startDay: +cell.dataset.day, startMin: 540 });
    const strip = e.target.closest('.allday-cells');
    if (strip && !e.target.closest('button')) {
      const r = strip.getBoundingClientRect();
      const n = getComputedStyle(strip.parentElement).getPropertyValue('--cols') | 0 || 1;
      const day = +strip.dataset.allday + Math.floor(((e.clientX - r.left) / r.width) * n);
      openEditor(null, { allDay: true, startDay: day, endDay: day + 1 });
    }
  });
  root.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const edge = e.target.closest('[data-edge]');
    if (edge) { e.preventDefault(); call('window.beginResize', { edge: +edge.dataset.edge }); return; }
    if (e.target.closest('[data-drag]') || (e.target.closest('.caption') && !e.target.closest('button, input, form, .switch'))) {
      if (e.detail === 1) call('window.beginMove');
    }
  });
  root.addEventListener('submit', (e) => {
    e.preventDefault();
    const f = e.target;
    if (f.dataset.form === 'search') runSearch(f.elements.q.value);
    else if (f.dataset.form === 'advanced') runAdvanced(f);
  });
  root.addEventListener('pointerdown', gridPointerDown);
  // The resize edge shows its cursor while the pointer is over it.
  root.addEventListener('pointermove', (e) => {
    if (e.buttons || dragState) return;
    const evEl = e.target.closest?.('.tgrid .ev');
    if (edgeItem && edgeItem !== evEl) { edgeItem.classList.remove('at-edge'); edgeItem = null; }
    if (!evEl) return;
    const on = onResizeEdge(evEl, e.clientY);
    evEl.classList.toggle('at-edge', on);
    edgeItem = on ? evEl : null;
  });
  document.addEventListener('keydown', onKey);
}

async function captionAction(act, e) {
  const s = store.get();
  switch (act) {
    case 'menu': store.set({ menu: s.menu ? null : { x: e.clientX, y: e.clientY } }); break;
    case 'today': goTo(s.today); break;
    case 'prev': move(-1); break;
    case 'next': move(1); break;
    case 'reminders': openRemindersPanel(); break;
    case 'sync': call('sync.now', {}).then((r) => { if (r?.offline) toast(t('sync.offline'), 'error'); }).catch((x) => toast(x.message, 'error')); break;
    case 'minimize': call('window.minimize'); break;
    case 'maximize': call('window.toggleMaximize').then(() => call('window.state')).then((w) => store.set({ maximized: !!w?.maximized })); break;
    case 'close': call('window.close'); break;
    case 'toggleAdvanced': store.set({ search: { ...(s.search ?? { text: '', results: [] }), advanced: !s.search?.advanced } }); break;
    default: break;
  }
}

async function menuAction(act) {
  if (act === 'newEvent') openEditor(null, null);
  else if (act === 'hide') await call('app.hideMain');
  else if (act === 'quit') await call('app.exit');
  else if (act === 'devtools') await call('app.devtools');
  else if (act === 'reload') await call('app.reload');
  else if (act === 'dataFolder') await call('app.openDataFolder').catch((x) => toast(x.message, 'error'));
  else if (act === 'settings') openSettings('look');
  else if (act === 'accounts') openSettings('accounts');
  else if (act === 'calendars') openSettings('calendars');
  else if (act === 'backups') openSettings('backups');
  else if (act === 'widgets') openSettings('widgets');
  else if (act === 'addAccount') openSettings('accounts');
  else if (act === 'import') await pickAndImport();
  else if (act === 'subscribe') await addAccount('webcal');
  else if (act === 'print') await printView();
  else if (act === 'pdf') await printPdf();
  else if (act === 'tasks') {
    const next = await call('settings.set', { key: 'sidePanel', value: settingOf('sidePanel', 'agenda') === 'tasks' ? 'agenda' : 'tasks' }).catch((x) => toast(x.message, 'error'));
    if (next) store.set({ settings: next });
  }
}

// The Reminders view of the main window: the pop-up's cards in a sheet.
function openRemindersPanel() {
  openPanel('reminders', () => {
    const box = h('div', { class: 'reminders-box' });
    mountReminders(box).then(() => store.set({ reminders: store.get().reminders })).catch(() => {});
    return panelFrame(t('reminder.view'), null, null, box);
  });
}

function onKey(e) {
  const s = store.get();
  if (s.route.name !== 'main') return;
  if (e.key === 'Escape' && panelName() && $('#modal').hidden) { closePanel(); return; }
  if (e.key === 'Escape') {
    if (s.popover || s.menu) { store.set({ popover: null, menu: null }); return; }
    if (!$('#sheet').hidden) { closeEditor(); return; }
    if (s.selection.length) { store.set({ selection: [] }); return; }
  }
  // Arrows inside the month grid move the focused day (a roving focus).
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[e.key];
  if (step && e.target.closest?.('.month .day') && !e.altKey && !e.ctrlKey) {
    e.preventDefault();
    const day = s.cursor + step;
    // Focused once painted: a month brought forward takes input only then.
    loadRange(false, { cursor: day, popover: null })
      .then(() => requestAnimationFrame(() => setTimeout(() => $(`#view .month .day[data-day="${day}"] .num`)?.focus(), 0)));
    return;
  }
  const typing = e.target.closest?.('input, textarea, select, [contenteditable]');
  if (typing || e.ctrlKey || e.metaKey || e.altKey || !$('#sheet').hidden || !$('#modal').hidden || panelName()) return;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const views = { m: 'month', w: 'week', d: 'day', a: 'agenda', y: 'year' };
  if (views[k]) { setView(views[k]); e.preventDefault(); } else if (k === 't') { goTo(s.today); } else if (k === 'ArrowLeft') { move(-1); e.preventDefault(); } else if (k === 'ArrowRight') { move(1); e.preventDefault(); } else if (k === 'n') { e.preventDefault(); openEditor(null, { startDay: s.cursor, startMin: 540 }); } else if (k === '/') { e.preventDefault(); $('.search-box input')?.focus(); } else if ((k === 'Delete' || k === 'Backspace') && s.selection.length) { runBulk('delete', $('#selbar')); } else if (k === 'Enter' && e.target.dataset?.key) { const it = findItem(e.target.dataset.key); if (it) openEditor(it, null); }
}

// Drags in the week and day grids: on empty grid creates, on an item moves,
// on its lower edge resizes. Under four pixels it is a click.
let dragState = null;
let edgeItem = null;
function gridPointerDown(e) {
  if (e.button !== 0) return;
  const col = e.target.closest('.tgrid .col');
  if (!col) return;
  const evEl = e.target.closest('.ev');
  const grip = evEl && onResizeEdge(evEl, e.clientY);
  const cols = [...col.parentElement.children];
  const it = evEl ? findItem(evEl.dataset.key) : null;
  if (evEl && (!it || it.readOnly)) return;
  const startMin = minuteAt(col, e.clientY);
  dragState = { kind: grip ? 'resize' : evEl ? 'move' : 'create', col, cols, it, x0: e.clientX, y0: e.clientY,
    day0: +col.dataset.day, min0: startMin, moved: false, ghost: null };
  const onMove = (ev) => {
    const st = dragState;
    if (!st) return;
    if (!st.moved && Math.hypot(ev.clientX - st.x0, ev.clientY - st.y0) < 4) return;
    st.moved = true;
    const over = st.cols.find((c) => { const r = c.getBoundingClientRect(); return ev.clientX >= r.left && ev.clientX < r.right; }) ?? st.col;
    st.day = +over.dataset.day;
    st.min = minuteAt(st.col, ev.clientY);
    drawGhost(st, over);
  };
  const onUp = async () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    const st = dragState;
    setTimeout(() => { dragState = null; }, 0);
    st?.ghost?.remove();
    if (!st?.moved) return;
    await finishDrag(st);
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
}

function drawGhost(st, over) {
  let top; let bottom;
  if (st.kind === 'create') { top = Math.min(st.min0, st.min); bottom = Math.max(st.min0, st.min, top + SLOT_MIN); } else {
    const sp = st.it.span;
    const delta = st.min - st.min0;
    if (st.kind === 'move') { top = sp.startMin + delta; bottom = top + (sp.endMin - sp.startMin); } else { top = sp.startMin; bottom = Math.max(top + SLOT_MIN, sp.endMin + delta); }
  }
  st.ghost ??= h('div', { class: 'ghost', 'aria-hidden': 'true' });
  st.ghost.style.top = `${(top / 60) * HOUR_PX}px`;
  st.ghost.style.height = `${((bottom - top) / 60) * HOUR_PX}px`;
  if (st.ghost.parentElement !== over) over.append(st.ghost);
}

async function finishDrag(st) {
  const tz = zone();
  if (st.kind === 'create') {
    const a = Math.min(st.min0, st.min); const b = Math.max(st.min0, st.min, a + SLOT_MIN);
    openEditor(null, { startDay: st.day0, startMin: a, endDay: st.day0, endMin: Math.min(b, 1439) });
    return;
  }
  const it = st.it; const sp = it.span;
  const delta = st.min - st.min0;
  const dayDelta = st.kind === 'move' ? st.day - st.day0 : 0;
  if (!delta && !dayDelta) return;
  const startLocal = st.kind === 'move' ? localToUtc(sp.startDay + dayDelta, sp.startMin + delta, tz) : sp.startMs;
  const endLocal = st.kind === 'move' ? startLocal + (sp.endMs - sp.startMs) : Math.max(startLocal + SLOT_MIN * MS_MIN, sp.endMs + delta * MS_MIN);
  const params = { id: it.instanceId || it.id, start: formatInstant(startLocal), end: formatInstant(endLocal) };
  if (it.isRecurring && it.instanceStart) {
    const scope = await askScope(false);
    if (!scope) return;
    params.scope = scope; params.instanceStart = it.instanceStart;
  } else params.scope = 'all';
  try { await call('events.move', params); actions.refresh(); } catch (x) { toast(x.message, 'error'); }
}
