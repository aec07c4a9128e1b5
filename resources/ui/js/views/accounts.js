// js/views/accounts.js - the accounts and calendars tabs of Settings, adding
// an account (browser sign-in, CalDAV, subscription, holidays), and the
// sharing and publishing sheet of one calendar.
import { h, colorOr, isColor } from '../dom.js';
import { call } from '../bridge.js';
import { t } from '../i18n.js';
import { store, PALETTE, toast, actions } from './ctx.js';
import { openPanel, refreshPanel, closePanel, panelFrame, field, choice, toggle, section, attempt, panelName } from './panel.js';
import { ask } from './dialogs.js';
import { fmtStamp, openSettings } from './settings.js';

const SYNCED = new Set(['google', 'microsoft', 'caldav', 'webcal']);
const INTERVALS = [30, 60, 180, 360, 720, 1440];

async function reloadLists() {
  const [calendars, accounts] = await Promise.all([call('calendars.list'), call('accounts.list')]);
  store.set({ calendars, accounts });
  return { calendars, accounts };
}

const swatches = (attr, id, current) => h('div', { class: 'swatches' }, PALETTE.map((c) => h('button', {
  type: 'button', class: 'sw', [attr]: c, 'data-id': id, style: { '--c': c }, 'aria-label': c, 'aria-pressed': current === c ? 'true' : 'false' })));

function statusOf(a, s) {
  const live = s.syncStatus?.[a.id];
  const status = live?.status || a.status || '';
  if (!SYNCED.has(a.provider)) return null;
  if (!s.online) return ['offline', t('sync.offline')];
  if (status === 'syncing') return ['syncing', t('sync.syncing')];
  if (status === 'error') return ['error', live?.message || a.config?.lastError || t('sync.error')];
  if (status === 'needAttention') return ['error', t('acct.needAttention')];
  return ['ok', a.lastSync ? t('acct.lastSync', { time: fmtStamp(new Date(a.lastSync * 1000).toISOString()) }) : t('sync.ok')];
}

export async function drawAccounts() {
  const { accounts } = await reloadLists();
  const s = store.get();
  const sorted = [...accounts].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  return [
    s.online ? null : h('p', { class: 'banner offline' }, t('acct.offlineBanner')),
    section(null, h('p', { class: 'hint' }, t('acct.reorderHint')),
      h('ul', { class: 'plain-list accounts', role: 'list' }, sorted.map((a) => {
        const st = statusOf(a, s);
        const cfg = a.config ?? {};
        return h('li', { class: 'item acct', draggable: 'true', 'data-acct': a.id },
          h('span', { class: 'handle', 'aria-hidden': 'true' }, '⋮⋮'),
          h('div', { class: 'grow' },
            h('div', { class: 'acct-head' },
              h('input', { type: 'text', class: 'name-input', 'data-acct-name': a.id, value: a.name || '', 'aria-label': t('acct.name') }),
              h('span', { class: 'badge' }, t(`provider.${a.provider}`)),
              st ? h('span', { class: `status-chip ${st[0]}`, title: st[1] }, h('span', { class: 'dot' }), st[1]) : null),
            a.email ? h('div', { class: 'sub' }, a.email) : null,
            h('div', { class: 'acct-opts' },
              toggle('hidden', a.hidden, t('acct.hidden'), { 'data-acct-hidden': a.id, 'data-local': '1' }),
              a.provider === 'webcal' ? field(t('acct.interval'), choice('intervalMin', INTERVALS.map((m) => [m, t('set.minutes', { n: m })]), cfg.intervalMin ?? 360,
                { 'data-acct-interval': a.id, 'data-local': '1' })) : null,
              a.provider === 'google' || a.provider === 'microsoft' ? toggle('tasksEnabled', cfg.tasksEnabled !== false, t('acct.tasks'), { 'data-acct-tasks': a.id, 'data-local': '1' }) : null,
              a.provider === 'webcal' ? swatches('data-acct-color', a.id, cfg.color) : null)),
          h('div', { class: 'acct-buttons' },
            SYNCED.has(a.provider) ? h('button', { type: 'button', 'data-acct-sync': a.id }, t('acct.syncNow')) : null,
            ['google', 'microsoft', 'caldav'].includes(a.provider) ? h('button', { type: 'button', 'data-acct-reauth': a.id, 'data-provider': a.provider }, t('acct.reauth')) : null,
            // The local account that holds the default calendar cannot go.
            a.provider === 'local' && s.calendars.some((c) => c.accountId === a.id && c.id === s.settings.defaultCalendarId) ? null
              : h('button', { type: 'button', class: 'danger', 'data-acct-remove': a.id }, t('common.remove'))));
      }))),
    section(t('acct.add'), h('div', { class: 'buttons wrap' },
      ['google', 'microsoft', 'caldav', 'webcal', 'holiday'].map((p) => h('button', { type: 'button', 'data-add': p }, t(`acct.add.${p}`))))),
  ];
}

export async function drawCalendars() {
  const { calendars, accounts } = await reloadLists();
  const zones = store.get().zones ?? (await attempt(() => call('tz.list'))) ?? [];
  store.set({ zones });
  const def = store.get().settings.defaultCalendarId;
  const local = accounts.find((a) => a.provider === 'local');
  return [
    ...accounts.map((a) => {
      const cals = calendars.filter((c) => c.accountId === a.id);
      if (!cals.length) return null;
      return section(a.name || t(`provider.${a.provider}`), h('ul', { class: 'plain-list cals' }, cals.map((c) => h('li', { class: 'item cal-row', 'data-cal-row': c.id, style: { '--c': colorOr(c.color, PALETTE[0]) } },
        h('input', { type: 'checkbox', 'data-cal-visible': c.id, checked: c.visible !== false, 'aria-label': t('cal.visible') }),
        h('span', { class: 'swatch' }),
        h('div', { class: 'grow' },
          h('input', { type: 'text', class: 'name-input', 'data-cal-name': c.id, value: c.name || '', readonly: c.readOnly && c.type === 'holiday', 'aria-label': t('cal.name') }),
          h('div', { class: 'acct-opts' },
            swatches('data-cal-color', c.id, c.color),
            toggle('reminderEnabled', c.reminderEnabled !== false, t('cal.reminders'), { 'data-cal-reminders': c.id, 'data-local': '1' }),
            field(t('cal.zone'), choice('tz', [['', t('cal.zoneDefault')], ...zones.map((z) => [z.id, z.name])], c.tz || '', { 'data-cal-tz': c.id, 'data-local': '1' })))),
        h('div', { class: 'acct-buttons' },
          c.readOnly ? h('span', { class: 'badge' }, t('event.readOnly')) : h('button', { type: 'button', 'data-cal-default': c.id, 'aria-pressed': c.id === def ? 'true' : 'false' }, c.id === def ? t('cal.isDefault') : t('cal.makeDefault')),
          h('button', { type: 'button', 'data-cal-share': c.id }, t('cal.share')),
          h('button', { type: 'button', 'data-cal-export': c.id }, t('cal.export')),
          a.provider === 'local' && c.id !== def ? h('button', { type: 'button', class: 'danger', 'data-cal-delete': c.id }, t('common.delete')) : null)))));
    }),
    local ? section(null, h('div', { class: 'buttons' }, h('button', { type: 'button', class: 'primary', 'data-cal-new': local.id }, t('cal.new')))) : null,
  ];
}

// Controls of the two tabs; frame is the settings sheet.
export function wireAccounts(frame) {
  let dragged = null;
  frame.addEventListener('dragstart', (e) => { const li = e.target.closest?.('[data-acct]'); if (li) { dragged = li; li.classList.add('dragging'); e.dataTransfer?.setData('text/plain', li.dataset.acct); } });
  frame.addEventListener('dragover', (e) => {
    const li = e.target.closest?.('[data-acct]');
    if (!dragged || !li || li === dragged) return;
    e.preventDefault();
    const r = li.getBoundingClientRect();
    li.parentElement.insertBefore(dragged, e.clientY > r.top + r.height / 2 ? li.nextSibling : li);
  });
  frame.addEventListener('drop', (e) => { if (dragged) e.preventDefault(); });
  frame.addEventListener('dragend', async () => {
    if (!dragged) return;
    const ids = [...dragged.parentElement.children].map((li) => li.dataset.acct);
    dragged.classList.remove('dragging'); dragged = null;
    await attempt(() => call('accounts.reorder', { ids }));
    refreshPanel('settings');
  });
  frame.addEventListener('change', async (e) => {
    const d = e.target.dataset;
    const update = (id, patch) => attempt(() => call('accounts.update', { id, ...patch }));
    const cal = (id, patch) => attempt(() => call('calendars.update', { id, ...patch }));
    if (d.acctName) await update(d.acctName, { name: e.target.value.trim() });
    else if (d.acctHidden) await update(d.acctHidden, { hidden: e.target.checked });
    else if (d.acctInterval) await update(d.acctInterval, { config: { intervalMin: +e.target.value } });
    else if (d.acctTasks) await update(d.acctTasks, { config: { tasksEnabled: e.target.checked } });
    else if (d.calVisible) await cal(d.calVisible, { visible: e.target.checked });
    else if (d.calName) await cal(d.calName, { name: e.target.value.trim() });
    else if (d.calReminders) await cal(d.calReminders, { reminderEnabled: e.target.checked });
    else if (d.calTz != null && e.target.name === 'tz') await cal(d.calTz, { tz: e.target.value });
    else return;
    actions.refresh?.();
    refreshPanel('settings');
  });
  frame.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    const d = b.dataset;
    if (d.acctColor && isColor(d.acctColor)) await attempt(() => call('accounts.update', { id: d.id, config: { color: d.acctColor } }));
    else if (d.calColor && isColor(d.calColor)) { await attempt(() => call('calendars.update', { id: d.id, color: d.calColor })); actions.refresh?.(); } else if (d.acctSync) {
      const r = await attempt(() => call('sync.now', { accountId: d.acctSync }));
      if (r?.offline) toast(t('acct.offlineBanner'), 'error');
      return;
    } else if (d.acctReauth) { await reauth(d.acctReauth, d.provider); } else if (d.acctRemove) {
      const a = store.get().accounts.find((x) => x.id === d.acctRemove);
      if (await ask(t('acct.removeTitle'), a?.name ?? '', [{ value: 'yes', label: t('common.remove'), danger: true }]) !== 'yes') return;
      await attempt(() => call('accounts.remove', { id: d.acctRemove }));
      actions.refresh?.();
    } else if (d.add) { await addAccount(d.add); return; } else if (d.calDefault) {
      await attempt(() => call('calendars.setDefault', { id: d.calDefault }));
      const s = await attempt(() => call('settings.get')); if (s) store.set({ settings: s });
    } else if (d.calShare) { await openSharing(d.calShare); return; } else if (d.calExport) {
      const path = await attempt(() => call('calendars.exportIcs', { id: d.calExport }));
      if (path) toast(t('common.saved', { path }));
      return;
    } else if (d.calDelete) {
      const c = store.get().calendars.find((x) => x.id === d.calDelete);
      if (await ask(t('cal.deleteTitle'), c?.name ?? '', [{ value: 'yes', label: t('common.delete'), danger: true }]) !== 'yes') return;
      await attempt(() => call('calendars.delete', { id: d.calDelete }));
      actions.refresh?.();
    } else if (d.calNew) {
      const name = await askText(t('cal.new'), t('cal.name'), '');
      if (name == null) return;
      await attempt(() => call('calendars.create', { accountId: d.calNew, name: name || undefined, color: PALETTE[store.get().calendars.length % PALETTE.length] }));
    } else return;
    refreshPanel('settings');
  });
}

async function reauth(id, provider) {
  if (provider === 'caldav') {
    const password = await askText(t('acct.reauth'), t('acct.password'), '', 'password');
    if (password == null) return;
    await attempt(() => call('accounts.reauth', { id, password }), t('acct.reauthDone'));
  } else {
    const stop = waitingForBrowser();
    try { await call('accounts.reauth', { id }); toast(t('acct.reauthDone')); } catch (e) { toast(e.message, 'error'); } finally { stop(); }
  }
  refreshPanel('settings');
}

// A one-field question over the sheet; null when cancelled.
export function askText(title, label, value, type = 'text') {
  return new Promise((resolve) => {
    const layer = document.getElementById('modal');
    const close = (v) => { layer.replaceChildren(); layer.hidden = true; resolve(v); };
    const input = h('input', { type, name: 'v', value, 'aria-label': label, autocomplete: 'off', spellcheck: 'false' });
    const form = h('form', { class: 'dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
      h('h2', null, title), field(label, input),
      h('div', { class: 'buttons' }, h('button', { type: 'submit', class: 'primary' }, t('common.ok')), h('button', { type: 'button', 'data-v': 'cancel' }, t('common.cancel'))));
    form.addEventListener('submit', (e) => { e.preventDefault(); close(input.value.trim()); });
    form.addEventListener('click', (e) => { if (e.target.closest('[data-v=cancel]')) close(null); });
    form.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); close(null); } });
    layer.replaceChildren(form); layer.hidden = false; input.focus();
  });
}

// The browser sign-in is waited for with a Cancel button that stops it.
function waitingForBrowser() {
  const layer = document.getElementById('modal');
  const box = h('div', { class: 'dialog', role: 'alertdialog', 'aria-modal': 'true', 'aria-label': t('acct.signingIn') },
    h('h2', null, t('acct.signingIn')), h('p', null, t('acct.browserHint')),
    h('div', { class: 'buttons' }, h('button', { type: 'button', 'data-v': 'cancelAuth' }, t('common.cancel'))));
  box.addEventListener('click', (e) => { if (e.target.closest('[data-v=cancelAuth]')) call('accounts.cancelAuth').catch(() => {}); });
  layer.replaceChildren(box); layer.hidden = false;
  box.querySelector('button').focus();
  return () => { if (layer.firstChild === box) { layer.replaceChildren(); layer.hidden = true; } };
}

let addState = null;
export async function addAccount(kind, preset = {}) {
  if (kind === 'google' || kind === 'microsoft') {
    const key = kind === 'google' ? 'googleClientId' : 'microsoftClientId';
    if (!store.get().settings[key]) {
      const id = await askText(t(`acct.add.${kind}`), t(`set.${key}`), '');
      if (!id) return;
      const next = await attempt(() => call('settings.set', { values: { [key]: id } }));
      if (next) store.set({ settings: next });
    }
    const stop = waitingForBrowser();
    try {
      const a = kind === 'google' ? await call('accounts.addGoogle') : await call('accounts.addMicrosoft');
      toast(t('acct.added', { name: a?.name || a?.email || t(`provider.${kind}`) }));
    } catch (e) { toast(e.message, 'error'); } finally { stop(); }
    actions.refresh?.();
    if (panelName() === 'settings') refreshPanel('settings'); else openSettings('accounts');
    return;
  }
  addState = { kind, preview: null, busy: false, ...preset };
  if (kind === 'caldav') addState.presets = (await attempt(() => call('accounts.calDavPresets'))) ?? [];
  if (kind === 'holiday') addState.regions = (await attempt(() => call('holidays.regions'))) ?? [];
  openPanel('addAccount', drawAdd);
}

function drawAdd() {
  const st = addState;
  let body;
  if (st.kind === 'caldav') {
    const preset = st.presets.find((p) => p.id === st.preset) ?? st.presets[0];
    body = [section(null,
      field(t('acct.preset'), choice('preset', st.presets.map((p) => [p.id, p.name]), preset?.id ?? '', { 'data-local': '1' })),
      preset?.help ? h('p', { class: 'hint' }, preset.help) : null,
      field(t('acct.url'), h('input', { type: 'url', name: 'url', value: st.url ?? preset?.url ?? '', spellcheck: 'false' })),
      field(t('acct.username'), h('input', { type: 'text', name: 'username', value: st.username ?? '', autocomplete: 'username', spellcheck: 'false' })),
      field(t('acct.password'), h('input', { type: 'password', name: 'password', value: '', autocomplete: 'current-password' })),
      field(t('acct.name'), h('input', { type: 'text', name: 'name', value: st.name ?? '' })))];
  } else if (st.kind === 'webcal') {
    const p = st.preview;
    body = [section(null,
      field(t('acct.url'), h('div', { class: 'row2' }, h('input', { type: 'url', name: 'url', class: 'grow', value: st.url ?? '', spellcheck: 'false' }),
        h('button', { type: 'button', 'data-add-act': 'preview' }, t('acct.preview')))),
      p ? h('p', { class: 'preview-line' }, t('import.found', { events: p.events?.length ?? 0, tasks: p.todoCount ?? 0 })) : null,
      p?.events?.length ? h('ul', { class: 'plain-list preview' }, p.events.slice(0, 5).map((e) => h('li', { class: 'sub' }, e.title || t('event.untitled')))) : null,
      field(t('acct.name'), h('input', { type: 'text', name: 'name', value: st.name ?? p?.name ?? '' })),
      field(t('event.color'), swatches('data-add-color', '', st.color ?? (isColor(p?.color) ? p.color : PALETTE[4]))),
      field(t('acct.interval'), choice('intervalMin', INTERVALS.map((m) => [m, t('set.minutes', { n: m })]), st.intervalMin ?? 360)))];
  } else {
    body = [section(null,
      field(t('acct.region'), choice('region', st.regions.map((r) => [r.region, r.name]), st.region ?? 'south_korea')),
      field(t('acct.language'), choice('lang', [['ko', '한국어'], ['en', 'English']], st.lang ?? (document.documentElement.lang === 'ko' ? 'ko' : 'en'))),
      field(t('event.color'), swatches('data-add-color', '', st.color ?? '#E85D75')))];
  }
  const form = h('form', { class: 'add-form', 'data-add-form': st.kind }, ...body,
    h('footer', { class: 'sheet-foot' }, h('span', { class: 'grow' }),
      h('button', { type: 'button', 'data-panel': 'close' }, t('common.cancel')),
      h('button', { type: 'submit', class: 'primary', disabled: st.busy }, t('acct.addButton'))));
  const frame = panelFrame(t(`acct.add.${st.kind}`), null, null, form);
  const remember = () => { for (const el of form.elements) if (el.name && el.type !== 'password') st[el.name] = el.type === 'number' ? +el.value : el.value; };
  form.addEventListener('change', (e) => { remember(); if (e.target.name === 'preset') { st.url = undefined; refreshPanel('addAccount'); } });
  frame.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.panel === 'close') { closePanel(); return; }
    if (b.dataset.addColor) { remember(); st.color = b.dataset.addColor; refreshPanel('addAccount'); return; }
    if (b.dataset.addAct === 'preview') {
      remember();
      st.preview = await attempt(() => call('ics.preview', { url: st.url }));
      if (!st.name && st.preview?.name) st.name = st.preview.name;
      if (!st.color && isColor(st.preview?.color)) st.color = st.preview.color;
      refreshPanel('addAccount');
    }
  });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    remember();
    st.busy = true;
    const f = form.elements;
    let added;
    if (st.kind === 'caldav') added = await attempt(() => call('accounts.addCalDav', { url: f.url.value.trim(), username: f.username.value, password: f.password.value, name: f.name.value.trim() }));
    else if (st.kind === 'webcal') added = await attempt(() => call('accounts.addWebCal', { url: f.url.value.trim(), name: f.name.value.trim(), color: st.color ?? '', intervalMin: +f.intervalMin.value }));
    else added = await attempt(() => call('accounts.addHoliday', { region: f.region.value, lang: f.lang.value, color: st.color ?? '#E85D75' }));
    st.busy = false;
    if (!added) { refreshPanel('addAccount'); return; }
    toast(t('acct.added', { name: added.name || t(`provider.${st.kind}`) }));
    actions.refresh?.();
    openSettings('accounts');
  });
  return frame;
}

// Sharing: people and their access, the public switch, the service's
// addresses; publishing: a file kept up to date, its mode, stop and folder.
let shareId = '';
export function openSharing(id) {
  shareId = id;
  return openPanel('sharing', drawSharing);
}

async function drawSharing() {
  const info = await call('calendars.sharing.get', { id: shareId });
  const pub = info.publish;
  const roles = ['read', 'write', 'freeBusy'];
  const entries = info.sharing?.entries ?? [];
  const copyRow = (label, url) => (url ? h('div', { class: 'row2 addr' }, h('span', { class: 'lbl' }, label), h('code', { class: 'grow' }, url),
    h('button', { type: 'button', 'data-copy': url }, t('share.copy'))) : null);
  const parts = [
    info.canShare ? section(t('share.people'),
      info.offline ? h('p', { class: 'banner offline' }, t('acct.offlineBanner')) : null,
      info.sharingError ? h('p', { class: 'banner error' }, info.sharingError) : null,
      h('ul', { class: 'plain-list people' }, entries.map((p) => h('li', { class: 'item' },
        h('span', { class: 'grow' }, h('span', { class: 'name' }, p.name || p.email), p.name ? h('span', { class: 'sub' }, p.email) : null),
        p.role === 'owner' ? h('span', { class: 'badge' }, t('share.role.owner'))
          : choice('role', roles.map((r) => [r, t(`share.role.${r}`)]), p.role, { 'data-share-role': p.id, 'data-email': p.email, disabled: !p.removable }),
        p.removable ? h('button', { type: 'button', class: 'danger', 'data-share-remove': p.id }, t('common.remove')) : null))),
      h('form', { class: 'row2', 'data-share-add': '1' },
        h('input', { type: 'email', name: 'email', class: 'grow', placeholder: t('share.addPlaceholder'), 'aria-label': t('share.addPlaceholder') }),
        choice('role', roles.map((r) => [r, t(`share.role.${r}`)]), 'read'),
        h('button', { type: 'submit' }, t('share.add'))),
      info.sharing?.canPublic ? toggle('public', !!info.sharing.public, t('share.public'), { 'data-share-public': '1' }) : null)
      : section(t('share.people'), h('p', { class: 'hint' }, t('share.unsupported'))),
    info.publicIcs || info.publicWeb || info.subscribeUrl || info.manageUrl ? section(t('share.addresses'),
      copyRow(t('share.publicIcs'), info.publicIcs), copyRow(t('share.publicWeb'), info.publicWeb), copyRow(t('share.subscribeUrl'), info.subscribeUrl),
      info.manageUrl ? h('button', { type: 'button', class: 'link', 'data-url': info.manageUrl }, t('share.manage')) : null) : null,
    section(t('publish.title'),
      h('p', { class: 'hint' }, t('publish.hint')),
      pub?.path ? h('div', { class: 'pub' },
        h('div', { class: 'row2' }, h('span', { class: 'lbl' }, t('publish.file')), h('code', { class: 'grow' }, pub.path)),
        field(t('publish.mode'), choice('mode', [['full', t('publish.full')], ['busy', t('publish.busy')]], pub.mode === 'busy' ? 'busy' : 'full', { 'data-pub-mode': '1' })),
        h('p', { class: 'sub' }, pub.at ? t('publish.lastWrite', { time: fmtStamp(new Date(pub.at * 1000).toISOString()) }) : t('publish.notYet')),
        pub.error ? h('p', { class: 'banner error' }, pub.error) : null,
        h('div', { class: 'buttons' },
          h('button', { type: 'button', 'data-pub': 'folder' }, t('publish.folder')),
          h('button', { type: 'button', 'data-pub': 'pick' }, t('publish.change')),
          h('button', { type: 'button', class: 'danger', 'data-pub': 'stop' }, t('publish.stop'))))
        : h('div', { class: 'buttons' },
          choice('newMode', [['full', t('publish.full')], ['busy', t('publish.busy')]], 'full', { 'aria-label': t('publish.mode') }),
          h('button', { type: 'button', class: 'primary', 'data-pub': 'pick' }, t('publish.start')))),
  ];
  const frame = panelFrame(t('share.title', { name: info.name ?? '' }), null, null, ...parts);
  frame.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    const d = b.dataset;
    if (d.panel === 'close') { closePanel(); return; }
    if (d.copy) { await attempt(() => call('app.copyText', { text: d.copy }), t('event.copied')); return; }
    if (d.url) { actions.openUrl?.(d.url); return; }
    if (d.shareRemove) await attempt(() => call('calendars.sharing.remove', { id: shareId, shareId: d.shareRemove }));
    else if (d.pub === 'pick') {
      const mode = frame.querySelector('select[name=newMode]')?.value ?? pub?.mode ?? 'full';
      await attempt(() => call('calendars.publish.pick', { id: shareId, mode }));
    } else if (d.pub === 'stop') await attempt(() => call('calendars.publish.set', { id: shareId, stop: true }));
    else if (d.pub === 'folder') { await attempt(() => call('calendars.publish.openFolder', { id: shareId })); return; } else return;
    refreshPanel('sharing');
  });
  frame.addEventListener('change', async (e) => {
    const d = e.target.dataset;
    if (d.shareRole) await attempt(() => call('calendars.sharing.update', { id: shareId, shareId: d.shareRole, email: d.email, role: e.target.value }));
    else if (d.sharePublic) await attempt(() => call('calendars.sharing.setPublic', { id: shareId, role: e.target.checked ? 'read' : '' }));
    else if (d.pubMode) await attempt(() => call('calendars.publish.set', { id: shareId, mode: e.target.value }));
    else return;
    refreshPanel('sharing');
  });
  frame.addEventListener('submit', async (e) => {
    e.preventDefault();
    const f = e.target.elements;
    const email = f.email.value.trim();
    if (!/^[^@\s]+@[^@\s]+$/.test(email)) { toast(t('event.badEmail'), 'error'); return; }
    if (await attempt(() => call('calendars.sharing.add', { id: shareId, email, role: f.role.value }))) refreshPanel('sharing');
  });
  return frame;
}
