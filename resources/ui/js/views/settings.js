// js/views/settings.js - Settings: look, calendar, events, system and sync,
// backups, widgets; the accounts and calendars tabs are drawn by accounts.js.
// Each control writes its one key with "settings.set" as it changes.
import { h } from '../dom.js';
import { call } from '../bridge.js';
import { t, languageList } from '../i18n.js';
import { store, settingOf, PALETTE, weekdayNames, fmtHour, toast } from './ctx.js';
import { openPanel, refreshPanel, closePanel, panelFrame, field, choice, toggle, section, attempt, fmtBytes } from './panel.js';
import { drawAccounts, drawCalendars, wireAccounts } from './accounts.js';
import { ask } from './dialogs.js';

const TABS = ['look', 'calendar', 'events', 'system', 'backups', 'accounts', 'calendars', 'widgets'];
export const WIDGET_KINDS = ['miniMonth', 'miniAgenda', 'miniApp', 'month', 'week'];
let settingsTab = 'look';

export function openSettings(tab) {
  if (tab) settingsTab = tab;
  return openPanel('settings', drawSettings);
}

async function drawSettings() {
  const s = store.get().settings;
  const body = await TAB_DRAW[settingsTab](s);
  const frame = panelFrame(t('settings.title'), TABS.map((id) => [id, t(`settings.tab.${id}`)]), settingsTab, ...body);
  frame.dataset.tab = settingsTab;
  wireSettings(frame);
  if (settingsTab === 'accounts' || settingsTab === 'calendars') wireAccounts(frame);
  return frame;
}

const opts = (prefix, values) => values.map((v) => [v, t(`${prefix}.${v}`)]);
const minutesOpts = (values) => values.map((m) => [m, m < 0 ? t('set.none') : t('set.minutes', { n: m })]);

const TAB_DRAW = {
  look: (s) => [section(null,
    field(t('set.theme'), choice('theme', opts('set.theme', ['system', 'light', 'dark']), s.theme)),
    field(t('set.accent'), h('div', { class: 'swatches', role: 'radiogroup' },
      h('button', { type: 'button', class: 'sw system', 'data-accent': '', 'aria-pressed': !s.accent ? 'true' : 'false', title: t('set.accentSystem') }, 'A'),
      PALETTE.map((c) => h('button', { type: 'button', class: 'sw', 'data-accent': c, style: { '--c': c }, 'aria-label': c, 'aria-pressed': s.accent === c ? 'true' : 'false' })))),
    field(t('set.language'), choice('language', [['system', t('set.language.system')], ...languageList().map((l) => [l.tag, l.name])], s.language)),
    field(t('set.fontScale'), h('input', { type: 'range', name: 'fontScale', min: 0.8, max: 1.5, step: 0.05, value: s.fontScale ?? 1 })))],
  calendar: (s) => {
    const names = weekdayNames('short');
    const work = new Set(s.workDays ?? [1, 2, 3, 4, 5]);
    const cals = store.get().calendars.filter((c) => !c.readOnly);
    return [section(null,
      field(t('set.weekStart'), choice('weekStart', [[0, names[0]], [1, names[1]], [6, names[6]]], s.weekStart ?? 0)),
      field(t('set.workDays'), h('div', { class: 'weekdays' }, names.map((n, i) => h('button', { type: 'button', class: 'wd', 'data-workday': i, 'aria-pressed': work.has(i) ? 'true' : 'false' }, n)))),
      field(t('set.dayStartHour'), choice('dayStartHour', Array.from({ length: 24 }, (_, i) => [i, fmtHour(i)]), s.dayStartHour ?? 7)),
      field(t('set.timeFormat'), choice('timeFormat', opts('set.timeFormat', ['auto', '12h', '24h']), s.timeFormat ?? 'auto')),
      field(t('set.weekNumberRule'), choice('weekNumberRule', opts('set.weekNumberRule', ['iso', 'jan1']), s.weekNumberRule ?? 'iso')),
      field(t('set.weekendColor'), choice('weekendColor', opts('set.weekendColor', ['satBlueSunRed', 'sunRed', 'none']), s.weekendColor ?? 'satBlueSunRed')),
      field(t('set.lunar'), choice('lunar', opts('set.lunar', ['none', 'korean', 'chinese', 'vietnamese']), s.lunar ?? 'none')),
      field(t('set.defaultView'), choice('defaultView', ['month', 'week', 'day', 'agenda', 'year'].map((v) => [v, t(`view.${v}`)]), s.defaultView ?? 'month')),
      field(t('set.weekDayCount'), choice('weekDayCount', [1, 2, 3, 4, 5, 6, 7].map((n) => [n, t('set.days', { n })]), s.weekDayCount ?? 7)),
      field(t('set.sidePanel'), choice('sidePanel', opts('set.sidePanel', ['agenda', 'tasks', 'none']), s.sidePanel ?? 'agenda')),
      field(t('set.agendaDays'), h('input', { type: 'number', name: 'agendaDays', min: 1, max: 365, step: 1, value: s.agendaDays ?? 30 })),
      field(t('set.defaultCalendar'), choice('defaultCalendarId', cals.map((c) => [c.id, c.name]), s.defaultCalendarId ?? '')),
      toggle('showWeekNumber', s.showWeekNumber, t('set.showWeekNumber')),
      toggle('reducePastBrightness', s.reducePastBrightness, t('set.reducePastBrightness')),
      toggle('showDeclined', s.showDeclined, t('set.showDeclined')))];
  },
  events: (s) => [section(null,
    field(t('set.defaultDuration'), choice('defaultDuration', [15, 30, 45, 60, 90, 120, 180].map((m) => [m, t('set.minutes', { n: m })]), s.defaultDuration ?? 60)),
    field(t('set.defaultReminder'), choice('defaultReminder', minutesOpts([-1, 0, 5, 10, 15, 30, 60, 120, 1440]), s.defaultReminder ?? -1)),
    field(t('set.defaultAllDayReminder'), choice('defaultAllDayReminder', [[-99999, t('set.none')], [-540, t('set.onTheDay')], [900, t('set.dayBefore')]], s.defaultAllDayReminder ?? -99999)),
    field(t('set.reminderStyle'), choice('reminderStyle', opts('set.reminderStyle', ['popup', 'notification', 'both']), s.reminderStyle ?? 'popup')),
    toggle('remindersEnabled', s.remindersEnabled, t('set.remindersEnabled')))],
  system: (s) => [section(null,
    field(t('set.startupOption'), choice('startupOption', opts('set.startupOption', ['main', 'tray', 'widgets']), s.startupOption ?? 'main')),
    field(t('set.syncIntervalMin'), choice('syncIntervalMin', [5, 15, 30, 60, 120, 240].map((m) => [m, t('set.minutes', { n: m })]), s.syncIntervalMin ?? 15)),
    field(t('set.tasksSyncIntervalMin'), choice('tasksSyncIntervalMin', [15, 30, 60, 120, 240].map((m) => [m, t('set.minutes', { n: m })]), s.tasksSyncIntervalMin ?? 60)),
    toggle('closeToTray', s.closeToTray, t('set.closeToTray')),
    toggle('widgetsOnShowDesktop', s.widgetsOnShowDesktop, t('set.widgetsOnShowDesktop')),
    toggle('runAtStartup', s.runAtStartup, t('set.runAtStartup')),
    toggle('associations', s.associations, t('set.associations'))),
  section(t('set.oauth'),
    field(t('set.googleClientId'), h('input', { type: 'text', name: 'googleClientId', value: s.googleClientId ?? '', spellcheck: 'false', autocomplete: 'off' })),
    field(t('set.googleClientSecret'), h('input', { type: 'password', name: 'googleClientSecret', value: '', autocomplete: 'off',
      placeholder: s.googleClientSecretSet ? t('set.secretSet') : '' })),
    field(t('set.microsoftClientId'), h('input', { type: 'text', name: 'microsoftClientId', value: s.microsoftClientId ?? '', spellcheck: 'false', autocomplete: 'off' })),
    field(t('set.microsoftTenant'), h('input', { type: 'text', name: 'microsoftTenant', value: s.microsoftTenant ?? 'common', spellcheck: 'false' })))],
  backups: async (s) => {
    const list = (await attempt(() => call('backup.list'))) ?? [];
    return [section(null,
      field(t('set.backupDir'), h('div', { class: 'row2' },
        h('input', { type: 'text', readonly: true, value: s.backupDir || s.backupDefaultDir || '', class: 'grow' }),
        h('button', { type: 'button', 'data-backup': 'pickDir' }, t('set.choose')),
        h('button', { type: 'button', 'data-backup': 'defaultDir', disabled: !s.backupDir }, t('set.default')))),
      field(t('set.backupKeep'), h('input', { type: 'number', name: 'backupKeep', min: 1, max: 100, step: 1, value: s.backupKeep ?? 10 })),
      toggle('backupAuto', s.backupAuto, t('set.backupAuto'))),
    section(t('backup.list'),
      h('div', { class: 'buttons' },
        h('button', { type: 'button', class: 'primary', 'data-backup': 'run' }, t('backup.now')),
        h('button', { type: 'button', 'data-backup': 'restoreFile' }, t('backup.restoreFile'))),
      list.length ? h('ul', { class: 'plain-list backups' }, list.map((b) => h('li', { class: 'item' },
        h('span', { class: 'grow' }, h('span', { class: 'name' }, fmtStamp(b.time)), h('span', { class: 'sub' }, `${b.name} · ${fmtBytes(b.size)}`)),
        h('button', { type: 'button', 'data-backup': 'restore', 'data-path': b.path }, t('backup.restore')),
        h('button', { type: 'button', class: 'danger', 'data-backup': 'delete', 'data-path': b.path }, t('common.delete')))))
        : h('p', { class: 'empty' }, t('backup.none')))];
  },
  accounts: () => drawAccounts(),
  calendars: () => drawCalendars(),
  widgets: async () => {
    const list = (await attempt(() => call('widgets.list'))) ?? [];
    return [section(t('widgets.add'), h('div', { class: 'buttons wrap' },
      WIDGET_KINDS.map((k) => h('button', { type: 'button', 'data-widget-add': k }, t(`widget.kind.${k}`))))),
    section(t('widgets.open'),
      list.length ? h('ul', { class: 'plain-list widgets' }, list.map((w) => h('li', { class: 'item' },
        h('span', { class: 'grow' }, h('span', { class: 'name' }, t(`widget.kind.${WIDGET_KINDS.includes(w.type) ? w.type : 'miniMonth'}`)),
          h('span', { class: 'sub' }, `${w.w} × ${w.h}`)),
        h('button', { type: 'button', class: 'danger', 'data-widget-close': w.id }, t('common.remove')))))
        : h('p', { class: 'empty' }, t('widgets.none')),
      h('div', { class: 'buttons' }, h('button', { type: 'button', 'data-widget-front': '1' }, t('widgets.front'))))];
  },
};

export function fmtStamp(text) {
  const ms = Date.parse(text);
  if (!Number.isFinite(ms)) return String(text ?? '');
  return new Intl.DateTimeFormat(document.documentElement.lang || 'en', { dateStyle: 'medium', timeStyle: 'short', timeZone: store.get().info?.tz || 'UTC' }).format(new Date(ms));
}

const NUMERIC = new Set(['weekStart', 'dayStartHour', 'weekDayCount', 'agendaDays', 'defaultDuration', 'defaultReminder', 'defaultAllDayReminder',
  'syncIntervalMin', 'tasksSyncIntervalMin', 'backupKeep', 'fontScale']);

export async function setSetting(key, value) {
  const values = { [key]: value };
  // The clock format also sets the older switch that native texts read.
  if (key === 'timeFormat') values.use24h = value === 'auto' ? null : value === '24h';
  const next = await attempt(() => call('settings.set', { values }));
  if (next) store.set({ settings: next });
  return next;
}

function wireSettings(frame) {
  frame.addEventListener('change', async (e) => {
    const el = e.target;
    if (!el.name || el.closest('[data-local]')) return;
    let value = el.type === 'checkbox' ? el.checked : el.value;
    if (NUMERIC.has(el.name)) { value = +value; if (!Number.isFinite(value)) return; }
    if (el.name === 'googleClientSecret' && !value) return; // empty keeps the stored secret
    if (el.name === 'defaultCalendarId') {
      // The native side stores the default itself.
      await attempt(() => call('calendars.setDefault', { id: value }));
      const next = await attempt(() => call('settings.get'));
      if (next) store.set({ settings: next });
      return;
    }
    await setSetting(el.name, value);
    if (el.name === 'googleClientSecret') refreshPanel('settings');
  });
  frame.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    const d = b.dataset;
    if (d.panel === 'close') closePanel();
    else if (d.tab) { settingsTab = d.tab; refreshPanel('settings'); } else if (d.accent != null) { await setSetting('accent', d.accent); refreshPanel('settings'); } else if (d.workday != null) {
      const days = new Set(settingOf('workDays', [1, 2, 3, 4, 5]));
      const n = +d.workday;
      if (days.has(n)) days.delete(n); else days.add(n);
      await setSetting('workDays', [...days].sort((a, b2) => a - b2));
      refreshPanel('settings');
    } else if (d.backup) await backupAction(d.backup, d.path);
    else if (d.widgetAdd) { await attempt(() => call('widgets.add', { type: d.widgetAdd })); refreshPanel('settings'); } else if (d.widgetClose) { await attempt(() => call('widgets.close', { id: d.widgetClose, remove: true })); setTimeout(() => refreshPanel('settings'), 200); } else if (d.widgetFront) await attempt(() => call('widgets.showAll'));
  });
}

async function backupAction(kind, path) {
  if (kind === 'run') { const p = await attempt(() => call('backup.run')); if (p) toast(t('common.saved', { path: p })); } else if (kind === 'pickDir') {
    const dir = await attempt(() => call('backup.pickDir'));
    if (dir) { const s = await attempt(() => call('settings.get')); if (s) store.set({ settings: s }); }
  } else if (kind === 'defaultDir') await setSetting('backupDir', '');
  else if (kind === 'delete') {
    if (await ask(t('backup.deleteTitle'), path, [{ value: 'yes', label: t('common.delete'), danger: true }]) !== 'yes') return;
    await attempt(() => call('backup.delete', { path }));
  } else if (kind === 'restore' || kind === 'restoreFile') {
    const file = kind === 'restore' ? path : await attempt(() => call('backup.pickFile'));
    if (!file) return;
    if (await ask(t('backup.restoreTitle'), t('backup.restoreWarn', { path: file }), [{ value: 'yes', label: t('backup.restore'), danger: true }]) !== 'yes') return;
    if (await attempt(() => call('backup.restore', { path: file }), t('backup.restored'))) {
      const s = await attempt(() => call('settings.get'));
      if (s) store.set({ settings: s });
    }
  }
  refreshPanel('settings');
}
