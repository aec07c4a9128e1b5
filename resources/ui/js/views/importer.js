// js/views/importer.js - import of an iCalendar file (from the menu, a drop
// or the command line) with a preview first, and printing.
import { h } from '../dom.js';
import { call, sendDrop } from '../bridge.js';
import { t } from '../i18n.js';
import { store, toast, actions, fmtInstant, fmtShortDate } from './ctx.js';
import { parseInstant, dayFromIso } from '../time.js';
import { openPanel, refreshPanel, closePanel, panelFrame, field, choice, section, attempt } from './panel.js';
import { viewTitle } from './caption.js';
import { addAccount } from './accounts.js';

let importState = null;

export async function pickAndImport() {
  const path = await attempt(() => call('ics.pickFile'));
  if (path) await previewImport(path);
}

export async function previewImport(path) {
  const preview = await attempt(() => call('ics.preview', { path }));
  if (!preview) return;
  const cals = store.get().calendars.filter((c) => !c.readOnly);
  const def = store.get().settings.defaultCalendarId;
  importState = { path, preview, calendarId: cals.some((c) => c.id === def) ? def : cals[0]?.id ?? '' };
  openPanel('import', drawImport);
}

function when(e) {
  if (e.allDay) { const d = dayFromIso(e.start); return Number.isFinite(d) ? `${fmtShortDate(d)} ${t('event.allDay')}` : ''; }
  const ms = parseInstant(e.start);
  return Number.isFinite(ms) ? fmtInstant(ms) : '';
}

function drawImport() {
  const st = importState;
  const p = st.preview;
  const events = p.events ?? [];
  const cals = store.get().calendars.filter((c) => !c.readOnly);
  const frame = panelFrame(t('import.title'), null, null,
    section(null,
      h('p', { class: 'sub path' }, st.path),
      p.name ? h('p', null, p.name) : null,
      h('p', { class: 'preview-line' }, t('import.found', { events: events.length, tasks: p.todoCount ?? 0 })),
      h('ul', { class: 'plain-list preview' }, events.slice(0, 50).map((e) => h('li', { class: 'item' },
        h('span', { class: 'when' }, when(e)), h('span', { class: 'grow ttl' }, e.title || t('event.untitled'))))),
      events.length > 50 ? h('p', { class: 'sub' }, t('import.more', { n: events.length - 50 })) : null,
      field(t('import.target'), choice('calendarId', cals.map((c) => [c.id, c.name]), st.calendarId))),
    h('footer', { class: 'sheet-foot' }, h('span', { class: 'grow' }),
      h('button', { type: 'button', 'data-panel': 'close' }, t('common.cancel')),
      h('button', { type: 'button', class: 'primary', 'data-import': 'go', disabled: !events.length && !p.todoCount }, t('import.run'))));
  frame.addEventListener('change', (e) => { if (e.target.name === 'calendarId') st.calendarId = e.target.value; });
  frame.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.panel === 'close') closePanel();
    else if (b.dataset.import) {
      const r = await attempt(() => call('ics.import', { path: st.path, calendarId: st.calendarId }));
      if (r === undefined) return;
      const n = typeof r === 'number' ? r : r?.imported ?? r?.events ?? events.length;
      toast(t('import.done', { n }));
      closePanel();
      actions.refresh?.();
    }
  });
  return frame;
}

// Files dropped on the window go to the native side, which answers with
// "files.dropped"; the first .ics among them is previewed.
export function wireDrop(root) {
  root.addEventListener('dragover', (e) => { if (e.dataTransfer?.types?.includes('Files')) { e.preventDefault(); root.classList.add('dropping'); } });
  root.addEventListener('dragleave', (e) => { if (e.target === root || !root.contains(e.relatedTarget)) root.classList.remove('dropping'); });
  root.addEventListener('drop', (e) => {
    root.classList.remove('dropping');
    const files = [...(e.dataTransfer?.files ?? [])];
    if (!files.length) return;
    e.preventDefault();
    sendDrop(files);
  });
}

export function onFilesDropped(d) {
  const path = (d?.paths ?? []).find((p) => /\.ics$/i.test(p));
  if (path) previewImport(path);
  else if (d?.paths?.length) toast(t('import.notIcs'), 'error');
}

export function onNavigateImport(p) {
  if (p.action === 'importIcs' && p.path) previewImport(p.path);
  else if (p.action === 'subscribe' && p.url) addAccount('webcal', { url: String(p.url).replace(/^webcal(s?):\/\//i, 'http$1://') });
}

export const printView = () => attempt(() => call('print.show'));
export const printPdf = () => attempt(() => call('print.pdf', { name: viewTitle(store.get()) || 'Quorvanta' }));
export function onPdfDone(d) {
  if (d?.ok) toast(t('common.saved', { path: d.path }));
  else toast(t('print.failed'), 'error');
}
