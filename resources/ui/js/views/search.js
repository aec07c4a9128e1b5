// js/views/search.js - the results of the search box and of the advanced
// search, and the selection bar that acts on selected rows in bulk.
import { h } from '../dom.js';
import { t } from '../i18n.js';
import { call } from '../bridge.js';
import { toCsv } from '../csv.js';
import { isoFromDay, dayFromIso, utcToLocal } from '../time.js';
import { store, actions, keyOf, PALETTE, toast, zone, fmtMinute } from './ctx.js';
import { itemRow, sortItems } from './agenda.js';
import { confirmDelete } from './dialogs.js';

export function renderSearch(s, root) {
  const q = s.search ?? { text: '', results: [], total: 0, truncated: false, advanced: false };
  const selected = new Set(s.selection);
  const cals = s.calendars;
  const adv = q.advanced ? h('form', { class: 'adv', 'data-form': 'advanced', 'aria-label': t('search.advanced') },
    h('label', { class: 'field' }, h('span', { class: 'lbl' }, t('search.text')), h('input', { name: 'text', value: q.text })),
    h('label', { class: 'field' }, h('span', { class: 'lbl' }, t('search.from')), h('input', { type: 'date', name: 'from', value: q.from ?? '' })),
    h('label', { class: 'field' }, h('span', { class: 'lbl' }, t('search.to')), h('input', { type: 'date', name: 'to', value: q.to ?? '' })),
    h('label', { class: 'field' }, h('span', { class: 'lbl' }, t('search.limit')), h('input', { type: 'number', name: 'limit', min: 1, max: 20000, value: q.limit ?? 2000 })),
    h('fieldset', { class: 'cal-picks' }, h('legend', null, t('search.calendars')),
      cals.map((c) => h('label', { class: 'check', style: { '--c': c.color } },
        h('input', { type: 'checkbox', name: 'cal', value: c.id, checked: !q.calendarIds?.length || q.calendarIds.includes(c.id) }),
        h('span', { class: 'swatch' }), c.name))),
    h('button', { type: 'submit', class: 'primary' }, t('search.run'))) : null;
  root.replaceChildren(h('div', { class: 'search' },
    h('div', { class: 'search-head' },
      h('h2', null, q.text ? t('search.resultsFor', { text: q.text }) : t('search.title')),
      h('span', { class: 'count' }, q.truncated ? t('search.truncated', { n: q.results.length, total: q.total }) : t('search.count', { n: q.results.length })),
      h('button', { type: 'button', 'data-act': 'toggleAdvanced', 'aria-expanded': q.advanced ? 'true' : 'false' }, t('search.advanced'))),
    adv,
    h('div', { class: 'results', role: 'listbox', 'aria-multiselectable': 'true' },
      q.results.length ? sortItems(q.results).map((it) => itemRow(it, selected, true)) : h('p', { class: 'empty' }, t('search.none')))));
}

export async function runSearch(text) {
  const trimmed = String(text ?? '').trim();
  store.set({ view: 'search', selection: [], search: { ...(store.get().search ?? {}), text: trimmed, results: [], total: 0 } });
  if (!trimmed) return;
  try {
    const results = await call('events.search', { text: trimmed });
    store.set((s) => ({ search: { ...s.search, results: actions.normalize(results), total: results.length, truncated: false } }));
  } catch (e) { toast(e.message, 'error'); }
}

export async function runAdvanced(form) {
  const el = form.elements;
  const picked = [...form.querySelectorAll('input[name=cal]:checked')].map((x) => x.value);
  const all = store.get().calendars.length === picked.length;
  const params = { text: el.text.value.trim(), limit: Math.max(1, +el.limit.value || 2000) };
  if (el.from.value && el.to.value) { params.from = el.from.value; params.to = isoFromDay(dayFromIso(el.to.value) + 1); }
  if (!all) params.calendarIds = picked;
  const search = { advanced: true, text: params.text, from: el.from.value, to: el.to.value, limit: params.limit, calendarIds: all ? [] : picked };
  try {
    const r = await call('events.searchAdvanced', params);
    store.set({ view: 'search', selection: [], search: { ...search, results: actions.normalize(r.results), total: r.total, truncated: r.truncated } });
  } catch (e) { toast(e.message, 'error'); }
}

// The bar under the caption while rows are selected.
export function renderSelectionBar(s, bar) {
  const n = s.selection.length;
  bar.hidden = n === 0;
  if (!n) { bar.replaceChildren(); return; }
  const writable = s.calendars.filter((c) => !c.readOnly);
  bar.replaceChildren(
    h('span', { class: 'count' }, t('select.count', { n })),
    h('button', { type: 'button', 'data-bulk': 'delete', class: 'danger' }, t('common.delete')),
    h('span', { class: 'swatches', role: 'group', 'aria-label': t('select.recolor') },
      PALETTE.map((c) => h('button', { type: 'button', class: 'sw', 'data-bulk': 'color', 'data-color': c, style: { '--c': c }, 'aria-label': c }))),
    h('label', { class: 'inline' }, t('select.shift'),
      h('input', { type: 'number', name: 'shiftDays', value: 1, min: -365, max: 365, 'aria-label': t('select.days') }),
      h('button', { type: 'button', 'data-bulk': 'shift' }, t('select.apply'))),
    h('label', { class: 'inline' }, t('select.moveTo'),
      h('select', { name: 'moveCalendar', 'aria-label': t('select.moveTo') }, writable.map((c) => h('option', { value: c.id }, c.name))),
      h('button', { type: 'button', 'data-bulk': 'moveCalendar' }, t('select.apply'))),
    h('button', { type: 'button', 'data-bulk': 'exportIcs' }, t('select.exportIcs')),
    h('button', { type: 'button', 'data-bulk': 'exportCsv' }, t('select.exportCsv')),
    h('button', { type: 'button', 'data-bulk': 'clear', 'aria-label': t('select.clear') }, '×'));
}

export function selectedItems(s) {
  const pool = s.view === 'search' ? s.search?.results ?? [] : s.items;
  const keys = new Set(s.selection);
  const seen = new Set();
  return pool.filter((it) => keys.has(keyOf(it)) && !seen.has(keyOf(it)) && seen.add(keyOf(it)));
}

export async function runBulk(kind, bar) {
  const s = store.get();
  const items = selectedItems(s);
  const pick = (it) => ({ id: it.instanceId || it.id, masterId: it.masterId, instanceStart: it.instanceStart, start: it.start, end: it.end, allDay: it.allDay });
  try {
    if (kind === 'clear') { store.set({ selection: [] }); return; }
    if (kind === 'exportIcs') {
      await call('events.exportList', { format: 'ics', name: t('select.exportName'), ids: [...new Set(items.map((it) => it.masterId || it.id))] });
      return;
    }
    if (kind === 'exportCsv') {
      await call('events.exportList', { format: 'csv', name: t('select.exportName'), csv: csvOf(items) });
      return;
    }
    if (kind === 'delete' && !(await confirmDelete(t('select.count', { n: items.length })))) return;
    const params = { action: kind, items: items.map(pick) };
    if (kind === 'color') params.color = bar.dataset.lastColor;
    if (kind === 'shift') params.days = Math.trunc(+bar.querySelector('[name=shiftDays]').value || 0);
    if (kind === 'moveCalendar') params.calendarId = bar.querySelector('[name=moveCalendar]').value;
    const r = await call('events.bulk', params);
    toast(t('select.result', { done: r.done, skipped: r.skipped }) + (r.error ? ` — ${r.error}` : ''), r.error ? 'error' : 'info');
    store.set({ selection: [] });
    actions.refresh();
  } catch (e) { toast(e.message, 'error'); }
}

export function csvOf(items) {
  const tz = zone();
  const when = (it, end) => {
    if (it.allDay) return end ? isoFromDay(it.span.endDay - 1) : isoFromDay(it.span.startDay);
    const l = utcToLocal(end ? it.span.endMs : it.span.startMs, tz);
    return `${isoFromDay(l.day)} ${fmtMinute(l.min)}`;
  };
  return toCsv([[t('csv.title'), t('csv.start'), t('csv.end'), t('csv.allDay'), t('csv.location'), t('csv.calendar'), t('csv.description')],
    ...items.map((it) => [it.title, when(it, false), when(it, true), it.allDay ? t('common.yes') : t('common.no'), it.location, it.calendarName, it.description])]);
}
