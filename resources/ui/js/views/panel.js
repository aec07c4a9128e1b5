// js/views/panel.js - the one sheet over the main window that settings,
// accounts, calendars, sharing, import and backups draw into, and the small
// form pieces they share. draw() runs again on refreshPanel().
import { h, $ } from '../dom.js';
import { t } from '../i18n.js';
import { toast } from './ctx.js';

let panelOpen = null;

export function openPanel(name, draw) {
  panelOpen = { name, draw };
  const layer = $('#panel');
  if (layer) layer.hidden = false;
  return refreshPanel();
}

export async function refreshPanel(name) {
  const p = panelOpen;
  if (!p || (name && p.name !== name)) return;
  let body;
  try { body = await p.draw(); } catch (e) { toast(e.message, 'error'); return; }
  if (panelOpen !== p) return;
  const layer = $('#panel');
  const keep = layer.querySelector('.panel-body')?.scrollTop ?? 0;
  layer.replaceChildren(body);
  const next = layer.querySelector('.panel-body');
  if (next) next.scrollTop = keep;
}

export const panelName = () => panelOpen?.name ?? '';

export function closePanel() {
  panelOpen = null;
  const layer = $('#panel');
  if (layer) { layer.replaceChildren(); layer.hidden = true; }
  $('#view')?.focus();
}

// The frame: a title, tabs (optional), a body and a close button.
export function panelFrame(title, tabs, current, ...body) {
  return h('div', { class: 'sheet panel', role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
    h('header', { class: 'sheet-head' }, h('h2', null, title), h('span', { class: 'grow' }),
      h('button', { type: 'button', class: 'icon', 'data-panel': 'close', 'aria-label': t('common.close') }, '✕')),
    tabs ? h('nav', { class: 'tabs', role: 'tablist' }, tabs.map(([id, label]) => h('button', { type: 'button', role: 'tab', 'data-tab': id,
      'aria-selected': id === current ? 'true' : 'false' }, label))) : null,
    h('div', { class: 'panel-body' }, ...body));
}

// Clicks outside the sheet and its close button end it.
export function wirePanelLayer(layer) {
  layer.addEventListener('click', (e) => {
    if (e.target === layer || e.target.closest('[data-panel=close]')) closePanel();
  });
}

export const field = (label, ...control) => h('label', { class: 'field' }, h('span', { class: 'lbl' }, label), ...control);

export const choice = (name, options, value, extra = {}) => h('select', { name, ...extra },
  options.map(([v, label]) => h('option', { value: String(v), selected: String(v) === String(value) }, label)));

export const toggle = (name, checked, label, extra = {}) => h('label', { class: 'toggle' },
  h('input', { type: 'checkbox', name, checked: !!checked, ...extra }), h('span', null, label));

export const section = (title, ...rows) => h('section', { class: 'pane' }, title ? h('h3', null, title) : null, ...rows);

// Runs a native call, shows its failure, and answers undefined then.
export async function attempt(fn, done) {
  try { const r = await fn(); if (done) toast(done); return r; } catch (e) { toast(e.message, 'error'); return undefined; }
}

export function fmtBytes(n) {
  const v = +n || 0;
  if (v < 1024) return `${v} B`;
  if (v < 1048576) return `${(v / 1024).toFixed(1)} KB`;
  return `${(v / 1048576).toFixed(1)} MB`;
}
