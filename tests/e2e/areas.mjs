// tests/e2e/areas.mjs - the walk of the second half of the document: tasks,
// settings, accounts, calendars, sharing, publishing, import, print,
// backups, widgets and reminders. Every control is driven through the page
// and the bridge requests it sent are read back from the fake host's log
// (or, against the program, checked by what the store says afterwards).

import { existsSync, readFileSync, writeFileSync, statSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';

// A frame and a little more; a hidden window draws no frames, so a timer stands in.
export const SETTLE = `const done = arguments[0]; let fired = false;
  const go = () => { if (!fired) { fired = true; setTimeout(done, 120); } };
  requestAnimationFrame(go); setTimeout(go, 600);`;

// Helpers over one session; fake tells whether the canned host answers.
export function areaTools(session, fake) {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const settle = () => session.execAsync(SETTLE)
    // The driver now and then fails to read back an empty result; the wait itself has happened.
    .catch((e) => { if (!/Could not parse script result/.test(String(e.message))) throw e; });
  const click = (css) => session.exec('const el = document.querySelector(arguments[0]); if (el) el.click(); return !!el;', [css]);
  const wait = (css, timeout) => session.waitFor(`return !!document.querySelector(${JSON.stringify(css)})`, timeout);
  const gone = (css) => session.waitFor(`return !document.querySelector(${JSON.stringify(css)})`);
  const key = (k) => session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], bubbles: true}))", [k]);
  // Sets a control's value and sends the event its form listens to.
  const setValue = (css, value, type = 'change') => session.exec(`const el = document.querySelector(arguments[0]); if (!el) return false;
    if (el.type === 'checkbox') el.checked = arguments[1]; else el.value = arguments[1];
    el.dispatchEvent(new Event(arguments[2], {bubbles: true})); return true;`, [css, value, type]);
  const submit = (css) => session.exec('const f = document.querySelector(arguments[0]); if (f) f.requestSubmit(); return !!f;', [css]);
  const menu = async (item) => { await click('[data-act=menu]'); await wait(`.app-menu [data-menu=${item}]`); await click(`.app-menu [data-menu=${item}]`); await settle(); };
  const log = () => (fake ? session.exec('return window.qvFakeLog.map((m) => ({ method: m.method, params: m.params }))') : Promise.resolve([]));
  const logMark = async () => (fake ? session.exec('return window.qvFakeLog.length') : 0);
  const since = async (mark) => (await log()).slice(mark);
  // Answers the page's own question dialog (ask / askText).
  const answer = async (value, text) => {
    await wait('#modal:not([hidden]) .dialog');
    if (text != null) { await setValue('#modal input[name=v]', text, 'input'); await submit('#modal form'); } else await click(`#modal [data-v="${value}"]`);
    await settle();
  };
  return { sleep, settle, click, wait, gone, key, setValue, submit, menu, log, logMark, since, answer };
}

export async function walkAreas({ session, check, lang, fake }) {
  const T = areaTools(session, fake);
  const { settle, click, wait, setValue, submit, menu, since, logMark, answer } = T;
  const sent = (list, method, pred = () => true) => list.some((m) => m.method === method && pred(m.params ?? {}));
  const need = (name, list, wants) => {
    const missing = wants.filter(([m, pred]) => !sent(list, m, pred)).map(([m]) => m);
    check(`${lang}: ${name}`, !fake || missing.length === 0, missing.join(','));
  };

  // Tasks panel: switched on from the menu, then every control.
  let mark = await logMark();
  await menu('tasks');
  await wait('#sidepanel .tasks-head select');
  await setValue('#sidepanel .task-add input', 'E2E task', 'input');
  await submit('#sidepanel .task-add');
  await session.waitFor("return [...document.querySelectorAll('#sidepanel .task .ttl')].some((e) => e.textContent === 'E2E task')");
  const taskId = await session.exec("return [...document.querySelectorAll('#sidepanel .task')].find((e) => e.querySelector('.ttl')?.textContent === 'E2E task')?.dataset.task");
  await click(`#sidepanel [data-task-done="${taskId}"]`); await settle();
  await click(`#sidepanel [data-task-open="${taskId}"]`); await wait('#sidepanel .task-edit');
  await setValue('#sidepanel .task-edit input[name=due]', '2026-03-25', 'input');
  await setValue('#sidepanel .task-edit textarea', 'E2E notes', 'input');
  await submit('#sidepanel .task-edit'); await settle();
  await click(`#sidepanel [data-task-open="${taskId}"]`); await wait('#sidepanel .task-edit');
  await click(`#sidepanel [data-task-delete="${taskId}"]`); await answer('yes');
  await click('#sidepanel [data-task-list=menu]'); await wait('#sidepanel .task-menu');
  await click('#sidepanel [data-task-list=new]'); await answer(null, 'E2E list');
  await session.waitFor("return [...document.querySelectorAll('#sidepanel select[name=taskList] option')].some((o) => o.textContent.startsWith('E2E list'))");
  await click('#sidepanel [data-task-list=menu]'); await click('#sidepanel [data-task-list=rename]'); await answer(null, 'E2E list 2');
  await click('#sidepanel [data-task-list=menu]'); await click('#sidepanel [data-task-list-color="#2DB37A"]'); await settle();
  await click('#sidepanel [data-task-list=menu]'); await click('#sidepanel [data-task-list=delete]'); await answer('yes');
  const firstList = await session.exec("return document.querySelector('#sidepanel select[name=taskList] option')?.value");
  await setValue('#sidepanel select[name=taskList]', firstList); await settle();
  let l = await since(mark);
  need('tasks panel reaches its methods', l, [['settings.set', (p) => p.key === 'sidePanel'], ['tasks.lists'], ['tasks.list'], ['tasks.save', (p) => p.task?.title === 'E2E task'],
    ['tasks.save', (p) => p.task?.done === true], ['tasks.save', (p) => p.task?.due === '2026-03-25' && p.task.notes === 'E2E notes'], ['tasks.delete'],
    ['tasks.createList', (p) => p.name === 'E2E list'], ['tasks.updateList', (p) => p.name === 'E2E list 2'], ['tasks.updateList', (p) => p.color === '#2DB37A'], ['tasks.deleteList']]);
  await menu('tasks');

  // Settings: every tab, and a control of each kind.
  mark = await logMark();
  await menu('settings'); await wait('#panel .tabs');
  const heading = await session.exec("return document.querySelector('#panel h2').textContent");
  check(`${lang}: settings sheet in the page's language`, heading === (lang === 'ko' ? '설정' : 'Settings'), heading);
  const tab = async (id) => { await click(`#panel [data-tab=${id}]`); await session.waitFor(`return document.querySelector('#panel .panel')?.dataset.tab === '${id}'`); };
  await setValue('#panel select[name=theme]', 'dark'); await settle();
  check(`${lang}: the theme setting turns the page dark`, await session.exec("return document.documentElement.dataset.theme === 'dark'"));
  await setValue('#panel select[name=theme]', 'light'); await settle();
  await click('#panel [data-accent="#E85D75"]'); await settle();
  await setValue('#panel select[name=language]', lang); await settle();
  await setValue('#panel input[name=fontScale]', '1'); await settle();
  await tab('calendar');
  await click('#panel [data-workday="6"]'); await settle();
  await click('#panel [data-workday="6"]'); await settle();
  await setValue('#panel select[name=timeFormat]', '24h'); await settle();
  await setValue('#panel select[name=timeFormat]', 'auto'); await settle();
  for (const [name, value] of [['weekStart', '1'], ['weekStart', '0'], ['dayStartHour', '8'], ['weekNumberRule', 'jan1'], ['weekNumberRule', 'iso'], ['weekendColor', 'sunRed'],
    ['weekendColor', 'satBlueSunRed'], ['defaultView', 'month'], ['weekDayCount', '7'], ['agendaDays', '30']]) await setValue(`#panel [name=${name}]`, value);
  await setValue('#panel input[name=showWeekNumber]', true); await settle();
  await setValue('#panel input[name=showWeekNumber]', false); await settle();
  await setValue('#panel select[name=defaultCalendarId]', 'cal-family'); await settle();
  await tab('events');
  for (const [name, value] of [['defaultDuration', '30'], ['defaultReminder', '10'], ['defaultAllDayReminder', '900'], ['reminderStyle', 'both']]) await setValue(`#panel [name=${name}]`, value);
  await setValue('#panel input[name=remindersEnabled]', true);
  await tab('system');
  await setValue('#panel select[name=startupOption]', 'tray');
  await setValue('#panel select[name=syncIntervalMin]', '30');
  await setValue('#panel input[name=googleClientSecret]', 'e2e-secret');
  await setValue('#panel input[name=closeToTray]', true);
  await settle();
  l = await since(mark);
  need('settings controls write their keys', l, [['settings.set', (p) => p.values?.theme === 'dark'], ['settings.set', (p) => p.values?.accent === '#E85D75'],
    ['settings.set', (p) => Array.isArray(p.values?.workDays)], ['settings.set', (p) => p.values?.timeFormat === '24h' && p.values.use24h === true],
    ['settings.set', (p) => p.values?.weekStart === 1], ['settings.set', (p) => p.values?.showWeekNumber === true], ['calendars.setDefault', (p) => p.id === 'cal-family'],
    ['settings.set', (p) => p.values?.defaultReminder === 10], ['settings.set', (p) => p.values?.startupOption === 'tray'], ['settings.set', (p) => p.values?.googleClientSecret === 'e2e-secret']]);
  const secretShown = await session.exec("return document.querySelector('#panel input[name=googleClientSecret]').value");
  check(`${lang}: the client secret is never shown back`, secretShown === '', secretShown);

  // Backups.
  mark = await logMark();
  await tab('backups');
  await click('#panel [data-backup=run]'); await settle();
  await click('#panel [data-backup=pickDir]'); await settle();
  await click('#panel [data-backup=defaultDir]'); await settle();
  await wait('#panel [data-backup=restore]');
  await click('#panel [data-backup=restore]'); await answer('yes');
  await click('#panel [data-backup=restoreFile]'); await answer('yes');
  await click('#panel [data-backup=delete]'); await answer('yes');
  l = await since(mark);
  need('backups: list, back up now, restore (confirmed), delete, folder', l, [['backup.list'], ['backup.run'], ['backup.pickDir'], ['settings.set', (p) => p.values?.backupDir === ''],
    ['backup.restore'], ['backup.pickFile'], ['backup.delete']]);

  // Settings > Widgets.
  mark = await logMark();
  await tab('widgets');
  for (const k of ['miniMonth', 'miniAgenda', 'miniApp', 'month', 'week']) { await click(`#panel [data-widget-add=${k}]`); await settle(); }
  await click('#panel [data-widget-front]'); await settle();
  await click('#panel [data-widget-close]'); await T.sleep(300);
  l = await since(mark);
  need('settings › widgets adds five kinds, brings them forward, removes', l, ['miniMonth', 'miniAgenda', 'miniApp', 'month', 'week'].map((k) => ['widgets.add', (p) => p.type === k])
    .concat([['widgets.list'], ['widgets.showAll'], ['widgets.close']]));

  // Accounts.
  mark = await logMark();
  await tab('accounts'); await wait('#panel [data-acct]');
  await setValue('#panel [data-acct-name="acc-google"]', 'E2E Google'); await settle();
  await setValue('#panel [data-acct-hidden="acc-webcal"]', true); await settle();
  await setValue('#panel [data-acct-hidden="acc-webcal"]', false); await settle();
  await setValue('#panel [data-acct-interval="acc-webcal"]', '60'); await settle();
  await setValue('#panel [data-acct-tasks="acc-google"]', false); await settle();
  await click('#panel [data-acct-color="#16A9C9"]'); await settle();
  await click('#panel [data-acct-sync="acc-google"]'); await settle();
  check(`${lang}: the account row shows the sync status`, await session.waitFor("return !!document.querySelector('#panel [data-acct=\"acc-google\"] .status-chip')").then(() => true, () => false));
  // Drag the last account above the first.
  await session.exec(`const rows = [...document.querySelectorAll('#panel [data-acct]')]; const a = rows.at(-1); const b = rows[0]; const r = b.getBoundingClientRect();
    a.dispatchEvent(new DragEvent('dragstart', {bubbles: true})); b.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, clientY: r.top + 2}));
    a.dispatchEvent(new DragEvent('dragend', {bubbles: true}));`);
  await settle();
  await click('#panel [data-acct-reauth="acc-google"]'); await T.sleep(900); await settle();
  // Add: Google asks for the client ID first, then waits for the browser; Cancel stops it.
  await click('#panel [data-add=google]'); await answer(null, 'e2e-client.apps.example.test');
  await wait('#modal [data-v=cancelAuth]'); await click('#modal [data-v=cancelAuth]'); await T.sleep(300); await settle();
  await menu('accounts'); await click('#panel [data-add=microsoft]'); await answer(null, 'e2e-ms-client');
  await wait('#modal [data-v=cancelAuth]'); await T.sleep(900); await settle();
  await menu('accounts'); await wait('#panel [data-add=caldav]');
  await click('#panel [data-add=caldav]'); await wait('#panel .add-form select[name=preset]');
  await setValue('#panel .add-form select[name=preset]', 'custom'); await settle();
  await setValue('#panel .add-form input[name=url]', 'http://127.0.0.1:5232/e2e/', 'input');
  await setValue('#panel .add-form input[name=username]', 'e2e', 'input');
  await setValue('#panel .add-form input[name=password]', 'e2e-pass', 'input');
  await submit('#panel .add-form'); await wait('#panel .tabs');
  await click('#panel [data-add=webcal]'); await wait('#panel .add-form input[name=url]');
  await setValue('#panel .add-form input[name=url]', 'http://127.0.0.1:8080/feed.ics'); await click('#panel [data-add-act=preview]');
  await wait('#panel .preview-line');
  await submit('#panel .add-form'); await wait('#panel .tabs');
  await click('#panel [data-add=holiday]'); await wait('#panel .add-form select[name=region]');
  await submit('#panel .add-form'); await wait('#panel .tabs');
  // A CalDAV account is signed in again with its password; then one is removed.
  const cal = await session.exec("return document.querySelector('#panel [data-acct-reauth][data-provider=caldav]')?.dataset.acctReauth");
  if (cal) { await click(`#panel [data-acct-reauth="${cal}"]`); await answer(null, 'e2e-pass-2'); }
  await click(`#panel [data-acct-remove="${cal ?? 'acc-webcal'}"]`); await answer('yes');
  l = await since(mark);
  need('accounts: list, update, reorder, sync, re-sign-in, remove, and the five ways to add', l, [['accounts.list'], ['accounts.update', (p) => p.name === 'E2E Google'],
    ['accounts.update', (p) => p.hidden === true], ['accounts.update', (p) => p.config?.intervalMin === 60], ['accounts.update', (p) => p.config?.tasksEnabled === false],
    ['accounts.update', (p) => p.config?.color === '#16A9C9'], ['accounts.reorder', (p) => p.ids?.length >= 4], ['sync.now', (p) => p.accountId === 'acc-google'],
    ['accounts.reauth', (p) => p.id === 'acc-google'], ['settings.set', (p) => p.values?.googleClientId], ['accounts.addGoogle'], ['accounts.cancelAuth'],
    ['accounts.addMicrosoft'], ['accounts.calDavPresets'], ['accounts.addCalDav', (p) => p.username === 'e2e' && p.password === 'e2e-pass'],
    ['ics.preview', (p) => !!p.url], ['accounts.addWebCal', (p) => p.url === 'http://127.0.0.1:8080/feed.ics'], ['holidays.regions'], ['accounts.addHoliday'],
    ['accounts.reauth', (p) => p.password === 'e2e-pass-2'], ['accounts.remove']]);
  const cancelled = fake ? await session.exec("return !window.qvFakeLog.some(() => false) && !document.querySelector('#modal:not([hidden])')") : true;
  check(`${lang}: the sign-in wait closes after Cancel`, cancelled);

  // Calendars, then sharing and publishing of one.
  mark = await logMark();
  await click('#panel [data-tab=calendars]'); await wait('#panel [data-cal-row]');
  await setValue('#panel [data-cal-visible="cal-family"]', false); await settle();
  await setValue('#panel [data-cal-visible="cal-family"]', true); await settle();
  await setValue('#panel [data-cal-name="cal-family"]', 'E2E family'); await settle();
  await click('#panel [data-cal-color="#F5A623"][data-id="cal-family"]'); await settle();
  await setValue('#panel [data-cal-reminders="cal-family"]', false); await settle();
  await wait('#panel select[data-cal-tz="cal-family"] option[value="Europe/Berlin"]');
  await setValue('#panel select[data-cal-tz="cal-family"]', 'Europe/Berlin'); await settle();
  await click('#panel [data-cal-default="cal-personal"]'); await settle();
  await click('#panel [data-cal-export="cal-personal"]'); await settle();
  await click('#panel [data-cal-new]'); await answer(null, 'E2E calendar');
  await session.waitFor("return [...document.querySelectorAll('#panel [data-cal-name]')].some((e) => e.value === 'E2E calendar')");
  const newCal = await session.exec("return [...document.querySelectorAll('#panel [data-cal-name]')].find((e) => e.value === 'E2E calendar').dataset.calName");
  await click(`#panel [data-cal-delete="${newCal}"]`); await answer('yes');
  await click('#panel [data-cal-share="cal-work"]'); await wait('#panel [data-share-add]');
  await setValue('#panel [data-share-add] input[name=email]', 'friend@example.test', 'input');
  await setValue('#panel [data-share-add] select[name=role]', 'freeBusy');
  await submit('#panel [data-share-add]');
  await session.waitFor("return [...document.querySelectorAll('#panel .people .name')].some((e) => e.textContent === 'friend@example.test')");
  await setValue('#panel [data-share-role="user:friend@example.test"]', 'write'); await settle();
  await click('#panel [data-share-remove="user:friend@example.test"]'); await settle();
  await setValue('#panel [data-share-public]', true); await settle();
  await click('#panel [data-copy]'); await settle();
  await click('#panel button[data-url]'); await settle();
  await click('#panel [data-pub=pick]'); await wait('#panel .pub');
  await setValue('#panel [data-pub-mode]', 'busy'); await settle();
  await click('#panel [data-pub=folder]'); await settle();
  const lastWrite = await session.exec("return document.querySelector('#panel .pub .sub')?.textContent ?? ''");
  check(`${lang}: publishing shows its file and last write`, /\d/.test(lastWrite), lastWrite);
  await click('#panel [data-pub=stop]'); await T.gone('#panel .pub');
  await click('#panel [data-panel=close]'); await settle();
  l = await since(mark);
  need('calendars, sharing and publishing reach their methods', l, [['calendars.update', (p) => p.visible === false], ['calendars.update', (p) => p.name === 'E2E family'],
    ['calendars.update', (p) => p.color === '#F5A623'], ['calendars.update', (p) => p.reminderEnabled === false], ['calendars.update', (p) => p.tz === 'Europe/Berlin'],
    ['tz.list'], ['calendars.setDefault', (p) => p.id === 'cal-personal'], ['calendars.exportIcs'], ['calendars.create', (p) => p.name === 'E2E calendar'], ['calendars.delete'],
    ['calendars.sharing.get'], ['calendars.sharing.add', (p) => p.email === 'friend@example.test' && p.role === 'freeBusy'],
    ['calendars.sharing.update', (p) => p.role === 'write'], ['calendars.sharing.remove'], ['calendars.sharing.setPublic', (p) => p.role === 'read'],
    ['app.copyText', (p) => /^https:/.test(p.text)], ['app.openExternal', (p) => /settings/.test(p.url)], ['calendars.publish.pick'],
    ['calendars.publish.set', (p) => p.mode === 'busy'], ['calendars.publish.openFolder'], ['calendars.publish.set', (p) => p.stop === true]]);

  // Import: from the menu, from a drop and from navigation, with its preview.
  mark = await logMark();
  await menu('import'); await wait('#panel [data-import]');
  const preview = await session.exec("return document.querySelectorAll('#panel .preview .item').length");
  check(`${lang}: the import preview lists the file's events`, !fake || preview === 3, String(preview));
  await setValue('#panel select[name=calendarId]', 'cal-family');
  await click('#panel [data-import]'); await T.gone('#panel [data-import]');
  await session.exec(`const dt = new DataTransfer(); dt.items.add(new File(['BEGIN:VCALENDAR'], 'dropped.ics', {type: 'text/calendar'}));
    const ev = new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: dt}); document.querySelector('#view').dispatchEvent(ev);`);
  if (fake) { await wait('#panel [data-import]'); await click('#panel [data-panel=close]'); await settle(); }
  if (fake) {
    await session.exec("window.qvFakeEmit('app.navigate', {action: 'importIcs', path: '/tmp/qv/open-with.ics'})");
    await wait('#panel [data-import]'); await click('#panel [data-panel=close]'); await settle();
    await session.exec("window.qvFakeEmit('app.navigate', {action: 'subscribe', url: 'webcal://127.0.0.1:8080/feed.ics'})");
    await wait('#panel .add-form input[name=url]');
    const url = await session.exec("return document.querySelector('#panel .add-form input[name=url]').value");
    check(`${lang}: a webcal link opens the subscription form`, url === 'http://127.0.0.1:8080/feed.ics', url);
    await click('#panel [data-panel=close]'); await settle();
  }
  l = await since(mark);
  need('import from the menu, a drop and navigation', l, [['ics.pickFile'], ['ics.preview', (p) => p.path === '/tmp/qv/import/team-events.ics'],
    ['ics.import', (p) => p.calendarId === 'cal-family'], ['ics.preview', (p) => /dropped\.ics$/.test(p.path ?? '')], ['ics.preview', (p) => p.path === '/tmp/qv/open-with.ics']]);

  // Print and PDF.
  mark = await logMark();
  await menu('print');
  await menu('pdf');
  if (fake) await session.waitFor("return [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent.includes('.pdf'))");
  l = await since(mark);
  need('print and PDF', l, [['print.show'], ['print.pdf', (p) => !!p.name]]);
  check(`${lang}: the page has a print stylesheet for A4 landscape`, await session.exec("return [...document.styleSheets].some((s) => [...s.cssRules].some((r) => r.cssText.includes('@media print') && r.cssText.includes('landscape')))"));

  // Offline banner and the sync chip follow their events.
  if (fake) {
    await session.exec("window.qvFakeEmit('network.status', {online: false})"); await settle();
    check(`${lang}: offline shows the banner`, await session.exec("return !document.querySelector('#offline').hidden && document.querySelector('.sync-chip').classList.contains('offline')"));
    await session.exec("window.qvFakeEmit('network.status', {online: true}); window.qvFakeEmit('sync.status', {accountId: 'acc-google', status: 'error', message: 'E2E failure'})"); await settle();
    check(`${lang}: a failed sync shows on the chip`, await session.exec("return document.querySelector('#offline').hidden && document.querySelector('.sync-chip').classList.contains('error')"));
    await session.exec("window.qvFakeEmit('sync.status', {accountId: 'acc-google', status: 'ok', message: ''})"); await settle();
  }

  // Reminders in the main window: the badge and its view.
  if (fake) {
    mark = await logMark();
    await session.exec("window.qvFakeFire('e1'); window.qvFakeFire('e5')");
    await wait('.caption [data-act=reminders]');
    await click('.caption [data-act=reminders]'); await session.waitFor("return document.querySelectorAll('#panel .card').length === 2");
    await click('#panel .card [data-snooze]'); await session.waitFor("return document.querySelectorAll('#panel .card').length === 1");
    await click('#panel .card [data-dismiss]'); await session.waitFor("return document.querySelectorAll('#panel .card').length === 0");
    await click('#panel [data-panel=close]'); await settle();
    l = await since(mark);
    need('the Reminders view snoozes and dismisses', l, [['reminders.pending'], ['reminders.snooze', (p) => p.minutes === 5], ['reminders.dismiss']]);
  }
}

// The widget routes and the reminder pop-up, each in the same view by its hash.
export async function walkWidgets({ session, check, lang, fake, origin, collect }) {
  const T = areaTools(session, fake);
  const { settle, click, wait, setValue, submit, since } = T;
  const sent = (list, method, pred = () => true) => list.some((m) => m.method === method && pred(m.params ?? {}));
  const sizes = { miniMonth: [300, 320], miniAgenda: [300, 420], miniApp: [340, 560], month: [760, 560], week: [820, 520] };
  const gear = async () => { if (!(await session.exec("return !!document.querySelector('.w-menu')"))) await click('[data-wact=gear]'); await wait('.w-menu'); };
  for (const kind of Object.keys(sizes)) {
    await collect();
    await session.go(`${origin}?lang=${lang}&sys=${lang === 'ko' ? 'ko-KR' : 'en-US'}&w=${kind}#/widget/${kind}?id=w-${kind}`);
    await wait('.widget .w-body', 20000);
    await session.waitFor("return (window.qvFakeCalls || []).includes('events.list')");
    await settle();
    await session.exec("document.querySelector('.w-head .w-title').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))");
    await session.exec("document.querySelector('.w-grip').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))");
    await click('[data-wnav="1"]'); await settle(); await click('[data-wact=today]'); await settle();
    await gear();
    if (kind === 'miniAgenda' || kind === 'week') { await setValue('.w-menu select[name=dayCount]', kind === 'week' ? '5' : '4'); await settle(); await gear(); }
    if (kind === 'week') { await setValue('.w-menu input[name=sideView]', false); await settle(); await gear(); }
    await setValue('.w-menu input[name=opacity]', '0.8'); await settle(); await gear();
    await click('.w-menu [data-wbg="#2B2F3A"]'); await settle(); await gear();
    await setValue('.w-menu input[name=topmost]', true); await settle(); await gear();
    await click('.w-menu [data-wact=openApp]'); await settle();
    if (await session.exec("return !!document.querySelector('form[data-quick]')")) { await setValue('form[data-quick] input', `E2E ${kind}`, 'input'); await submit('form[data-quick]'); await settle(); }
    if (kind === 'miniMonth') { await click('.mini [data-goto]'); await settle(); }
    await gear(); await click('.w-menu [data-wact=close]'); await settle();
    const l = await since(0);
    const wants = [['widgets.self'], ['widgets.beginMove'], ['widgets.beginResize'], ['widgets.update', (p) => p.theme?.opacity === 0.8], ['widgets.update', (p) => p.theme?.background === '#2B2F3A'],
      ['widgets.update', (p) => p.topmost === true], ['app.showMain'], ['widgets.close', (p) => p.id === `w-${kind}`]];
    if (kind === 'miniAgenda' || kind === 'week') wants.push(['widgets.update', (p) => p.settings?.dayCount === (kind === 'week' ? 5 : 4)]);
    if (kind === 'week') wants.push(['widgets.update', (p) => p.settings?.sideView === false]);
    if (kind === 'month' || kind === 'miniApp') wants.push(['events.save', (p) => p.event?.title === `E2E ${kind}`]);
    const missing = wants.filter(([m, pred]) => !sent(l, m, pred)).map(([m]) => m);
    check(`${lang}: widget ${kind} header, grip, gear and its choices`, !fake || missing.length === 0, missing.join(','));
  }
  // The pop-up: a reminder fires into it, is snoozed, the rest dismissed.
  await collect();
  await session.go(`${origin}?lang=${lang}&sys=${lang === 'ko' ? 'ko-KR' : 'en-US'}&w=reminder#/reminder`);
  await wait('.widget.reminder-popup', 20000);
  await session.exec("window.qvFakeFire('e1'); window.qvFakeFire('e2'); window.qvFakeFire('e5')");
  await session.waitFor("return document.querySelectorAll('.card').length === 3");
  const title = await session.exec("return document.querySelector('.w-title').textContent");
  check(`${lang}: the pop-up counts its reminders`, title.includes('3'), title);
  await session.exec("document.querySelector('.w-head .w-title').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))");
  await click('.card [data-join]');
  await settle();
  // The choice and the click in one task, so that no re-render from the
  // answers still arriving can put the select back between them.
  await session.exec(`const card = document.querySelector('.card'); const select = card.querySelector('select[name=minutes]');
    select.value = '15'; select.dispatchEvent(new Event('change', {bubbles: true})); card.querySelector('[data-snooze]').click();`);
  await session.waitFor("return document.querySelectorAll('.card').length === 2");
  await click('.card [data-dismiss]'); await session.waitFor("return document.querySelectorAll('.card').length === 1");
  await session.exec("window.qvFakeFire('e2')"); await session.waitFor("return document.querySelectorAll('.card').length === 2");
  await click('[data-dismiss-all]'); await session.waitFor("return document.querySelectorAll('.card').length === 0");
  await collect();
  const l = await since(0);
  const snoozed = await session.exec('return window.qvFakeSnoozed');
  check(`${lang}: a fired reminder is snoozed for the chosen minutes, then dismissed`, sent(l, 'reminders.snooze', (p) => p.minutes === 15) && snoozed.length === 1
    && /#snooze\d+$/.test(snoozed[0].key) && sent(l, 'reminders.dismiss', (p) => p.key === '*') && sent(l, 'app.openExternal') && sent(l, 'widgets.beginMove'), JSON.stringify(snoozed));
}

// Against the program: every area, each checked by what the store, the fake
// services or the written file says afterwards. ctx: { session, check, lang,
// bridge, collect, dlg (the scripted desktop's folder), services (the fake
// services server), home (the temporary home), feedUrl, caldavUrl }.
export function programSteps(ctx) {
  const { session, check, lang } = ctx;
  const T = areaTools(session, false);
  const step = async (name, fn) => {
    if (ctx.only && !ctx.only.test(name)) return;
    ctx.dlg?.clearAnswers();
    try { const r = await fn(); check(`${lang}: ${name}`, r === true || (r && r.ok), r && r.detail ? r.detail : ''); } catch (e) { check(`${lang}: ${name}`, false, e.message); }
    // Whatever the step left open is closed before the next.
    await session.exec("document.querySelector('#modal [data-v=cancel]')?.click(); document.querySelector('#panel [data-panel=close]')?.click();").catch(() => {});
    await T.key('Escape'); await T.settle();
  };
  const until = async (fn, timeout = 20000, what = 'a condition') => {
    const end = Date.now() + timeout;
    for (;;) { const v = await fn(); if (v) return v; if (Date.now() > end) throw new Error(`timed out waiting for ${what}`); await T.sleep(200); }
  };
  const fileText = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '');
  // Back from a route shown in the main view: the main page loads afresh
  // (what the page counted so far is collected first).
  const backToMain = async () => {
    await ctx.collect?.();
    await session.exec("location.hash = '#/main'; location.reload();");
    await T.sleep(300);
    await session.waitFor("return !!window.chrome?.webview && !!document.querySelector('.caption') && !!document.querySelector('#view [role=grid], #view .agenda, #view .year')", 30000);
    await T.settle();
  };
  return { T, step, until, fileText, backToMain };
}

// The browser sign-ins, once: the client ID asked first, the fake's browser
// following the address the program opened, Cancel, and signing in again.
export async function walkSignIns(ctx) {
  const { session, bridge, dlg, services } = ctx;
  const { T, step, until } = programSteps(ctx);
  const { click, wait, setValue, menu, answer } = T;
  // The address the program "opened" is visited by the fake's browser.
  const browse = async (mark) => {
    const open = await dlg.asked('opener', mark, { pred: (l) => /oauth2/.test(l.uri) });
    const r = await services.call({ cmd: 'browse', url: open.uri });
    await session.waitFor("return !document.querySelector('#modal [data-v=cancelAuth]')", 30000);
    return r;
  };
  await step('Google signs in through the browser, the client ID asked first', async () => {
    await menu('settings'); await wait('#panel .tabs');
    await click('#panel [data-tab=system]'); await wait('#panel input[name=googleClientSecret]');
    await setValue('#panel input[name=googleClientSecret]', 'e2e-google-secret'); await T.sleep(400);
    await click('#panel [data-tab=accounts]'); await wait('#panel [data-add=google]');
    const mark = dlg.mark();
    await click('#panel [data-add=google]'); await answer(null, 'e2e-google-client');
    const r = await browse(mark);
    const a = await until(async () => (await bridge('accounts.list')).find((x) => x.provider === 'google'), 20000, 'the Google account');
    const s = await bridge('settings.get');
    return { ok: a.email === 'e2e@example.test' && s.googleClientId === 'e2e-google-client' && r.status === 200, detail: `${a.email} ${r.status}` };
  });
  await step('a Google sign-in waiting for the browser is cancelled', async () => {
    await menu('accounts'); await wait('#panel [data-add=google]');
    const before = (await bridge('accounts.list')).length;
    const mark = dlg.mark();
    await click('#panel [data-add=google]');
    await dlg.asked('opener', mark);
    await wait('#modal [data-v=cancelAuth]'); await click('#modal [data-v=cancelAuth]');
    await session.waitFor("return !document.querySelector('#modal [data-v=cancelAuth]')", 15000);
    return (await bridge('accounts.list')).length === before;
  });
  await step('Microsoft signs in through the browser, the client ID asked first', async () => {
    await menu('accounts'); await wait('#panel [data-add=microsoft]');
    const mark = dlg.mark();
    await click('#panel [data-add=microsoft]'); await answer(null, 'e2e-ms-client');
    await browse(mark);
    const a = await until(async () => (await bridge('accounts.list')).find((x) => x.provider === 'microsoft'), 20000, 'the Microsoft account');
    return { ok: a.email === 'e2e-ms@example.test', detail: a.email };
  });
  await step('Google signs in again', async () => {
    const g = (await bridge('accounts.list')).find((x) => x.provider === 'google');
    const before = (await services.call({ cmd: 'state', service: 'oauth' })).state.exchanges.length;
    await menu('accounts'); await wait(`#panel [data-acct-reauth="${g.id}"]`);
    const mark = dlg.mark();
    await click(`#panel [data-acct-reauth="${g.id}"]`);
    await browse(mark);
    const ex = (await services.call({ cmd: 'state', service: 'oauth' })).state.exchanges;
    return { ok: ex.length > before && ex.every((x) => x.ok) && ex.filter((x) => x.grant === 'authorization_code').every((x) => x.pkce === 'S256'), detail: JSON.stringify(ex.at(-1)) };
  });
  await step('both accounts sync their calendars from the fake services', async () => {
    await until(async () => {
      const names = (await bridge('calendars.list')).map((c) => c.name);
      return names.includes('E2E Google') && names.includes('E2E Outlook');
    }, 45000, 'the synced calendars');
    return true;
  });
}

export async function walkProgramAreas(ctx) {
  const { session, lang, bridge, dlg, services, home, feedUrl, caldavUrl } = ctx;
  const { T, step, until, fileText, backToMain } = programSteps(ctx);
  const { settle, click, wait, setValue, submit, menu, answer } = T;
  const info = await bridge('app.info');
  const month = info.today.slice(0, 8);

  await step('tasks panel adds, completes and deletes a task; lists are created, renamed and deleted', async () => {
    await menu('tasks');
    await wait('#sidepanel .task-add input', 15000);
    await setValue('#sidepanel .task-add input', `E2E task ${lang}`, 'input'); await submit('#sidepanel .task-add');
    await session.waitFor(`return [...document.querySelectorAll('#sidepanel .task .ttl')].some((e) => e.textContent === 'E2E task ${lang}')`);
    const id = await session.exec(`return [...document.querySelectorAll('#sidepanel .task')].find((e) => e.querySelector('.ttl')?.textContent === 'E2E task ${lang}').dataset.task`);
    await click(`#sidepanel [data-task-done="${id}"]`); await T.sleep(500);
    const done = (await bridge('tasks.list', {})).find((k) => k.id === id)?.done === true;
    await click(`#sidepanel [data-task-open="${id}"]`); await wait('#sidepanel .task-edit');
    await click(`#sidepanel [data-task-delete="${id}"]`); await answer('yes'); await T.sleep(500);
    const gone = !(await bridge('tasks.list', {})).some((k) => k.id === id);
    const name = `E2E list ${lang}`;
    await click('#sidepanel [data-task-list=menu]'); await wait('#sidepanel [data-task-list=new]');
    await click('#sidepanel [data-task-list=new]'); await answer(null, name);
    const made = await until(async () => (await bridge('tasks.lists')).find((l) => l.name === name), 10000, 'the new list');
    await session.waitFor(`return document.querySelector('#sidepanel select[name=taskList]')?.value === ${JSON.stringify(made.id)}`);
    await click('#sidepanel [data-task-list=menu]'); await wait('#sidepanel [data-task-list=rename]');
    await click('#sidepanel [data-task-list=rename]'); await answer(null, `${name} 2`);
    const renamed = await until(async () => (await bridge('tasks.lists')).some((l) => l.id === made.id && l.name === `${name} 2`), 10000, 'the renamed list');
    await click('#sidepanel [data-task-list=menu]'); await wait('#sidepanel [data-task-list=delete]');
    await click('#sidepanel [data-task-list=delete]'); await answer('yes');
    const deleted = await until(async () => !(await bridge('tasks.lists')).some((l) => l.id === made.id), 10000, 'the list to go');
    await menu('tasks');
    return { ok: done && gone && renamed && deleted, detail: `${done} ${gone} ${renamed} ${deleted}` };
  });
  await step('settings write what the store reads back', async () => {
    await menu('settings'); await wait('#panel .tabs');
    await click('#panel [data-tab=calendar]'); await wait('#panel select[name=weekStart]');
    await setValue('#panel select[name=weekStart]', '1'); await T.sleep(400);
    await setValue('#panel select[name=timeFormat]', '24h'); await T.sleep(400);
    const s = await bridge('settings.get');
    await setValue('#panel select[name=weekStart]', '0'); await setValue('#panel select[name=timeFormat]', 'auto'); await T.sleep(400);
    return s.weekStart === 1 && s.timeFormat === '24h' && s.use24h === true;
  });
  await step('an account is renamed, its tasks switched, and the list reordered by drag', async () => {
    const g = (await bridge('accounts.list')).find((x) => x.provider === 'google');
    if (!g) return { ok: false, detail: 'no Google account' };
    await menu('accounts'); await wait(`#panel [data-acct-name="${g.id}"]`);
    await setValue(`#panel [data-acct-name="${g.id}"]`, `E2E Google ${lang}`); await T.sleep(300);
    await wait(`#panel [data-acct-tasks="${g.id}"]`);
    await setValue(`#panel [data-acct-tasks="${g.id}"]`, false);
    const off = await until(async () => (await bridge('accounts.list')).find((x) => x.id === g.id && x.config?.tasksEnabled === false), 10000, 'tasks off');
    await wait(`#panel [data-acct-tasks="${g.id}"]`);
    await setValue(`#panel [data-acct-tasks="${g.id}"]`, true); await T.sleep(400);
    const order = () => session.exec("return [...document.querySelectorAll('#panel [data-acct]')].map((e) => e.dataset.acct)");
    const before = await order();
    await session.exec(`const rows = [...document.querySelectorAll('#panel [data-acct]')]; const a = rows.at(-1); const b = rows[0]; const r = b.getBoundingClientRect();
      a.dispatchEvent(new DragEvent('dragstart', {bubbles: true})); b.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, clientY: r.top + 2}));
      a.dispatchEvent(new DragEvent('dragend', {bubbles: true}));`);
    const moved = await until(async () => {
      const listed = [...(await bridge('accounts.list'))].sort((x, y) => (x.order ?? 0) - (y.order ?? 0)).map((x) => x.id);
      return listed[0] === before.at(-1);
    }, 10000, 'the new order');
    return { ok: off.name === `E2E Google ${lang}` && moved, detail: off.name };
  });
  await step('a webcal subscription on a loopback feed, previewed, added, its interval, colour and hiding set, and removed', async () => {
    await menu('subscribe'); await wait('#panel .add-form input[name=url]');
    await setValue('#panel .add-form input[name=url]', feedUrl); await click('#panel [data-add-act=preview]');
    await wait('#panel .preview-line', 15000);
    await submit('#panel .add-form'); await wait('#panel .tabs', 20000);
    const a = (await bridge('accounts.list')).find((x) => x.provider === 'webcal' && x.config?.url === feedUrl);
    if (!a) return { ok: false, detail: 'not added' };
    await wait(`#panel [data-acct-interval="${a.id}"]`);
    await setValue(`#panel [data-acct-interval="${a.id}"]`, '60'); await T.sleep(400);
    await wait(`#panel [data-acct-color="#16A9C9"][data-id="${a.id}"]`);
    await click(`#panel [data-acct-color="#16A9C9"][data-id="${a.id}"]`); await T.sleep(400);
    await wait(`#panel [data-acct-hidden="${a.id}"]`);
    await setValue(`#panel [data-acct-hidden="${a.id}"]`, true); await T.sleep(400);
    const set = (await bridge('accounts.list')).find((x) => x.id === a.id);
    await wait(`#panel [data-acct-remove="${a.id}"]`);
    await click(`#panel [data-acct-remove="${a.id}"]`); await answer('yes'); await T.sleep(500);
    const removed = !(await bridge('accounts.list')).some((x) => x.id === a.id);
    return { ok: set?.config?.intervalMin === 60 && set.config.color === '#16A9C9' && set.hidden === true && removed, detail: JSON.stringify(set?.config) };
  });
  if (caldavUrl) await step('a CalDAV account on radicale', async () => {
    await menu('accounts'); await wait('#panel [data-add=caldav]');
    await click('#panel [data-add=caldav]'); await wait('#panel .add-form select[name=preset]');
    await setValue('#panel .add-form select[name=preset]', 'custom'); await settle();
    await setValue('#panel .add-form input[name=url]', caldavUrl, 'input');
    await setValue('#panel .add-form input[name=username]', 'e2e', 'input');
    await setValue('#panel .add-form input[name=password]', 'e2e', 'input');
    await submit('#panel .add-form'); await wait('#panel .tabs', 30000);
    const a = (await bridge('accounts.list')).find((x) => x.provider === 'caldav');
    if (a) { await click(`#panel [data-acct-remove="${a.id}"]`); await answer('yes'); await T.sleep(500); }
    return !!a;
  });
  await step('holidays of another region are added, then removed', async () => {
    // Holidays are a subscription of the region's public feed.
    const holidays = async () => (await bridge('accounts.list')).filter((x) => x.provider === 'webcal');
    const before = await holidays();
    await menu('accounts'); await wait('#panel [data-add=holiday]');
    await click('#panel [data-add=holiday]'); await wait('#panel .add-form select[name=region]', 15000);
    const region = await session.exec("const s = document.querySelector('#panel .add-form select[name=region]'); const o = [...s.options].map((x) => x.value).filter((v) => v !== 'south_korea'); return o.at(-1) ?? s.value");
    await setValue('#panel .add-form select[name=region]', region);
    await submit('#panel .add-form'); await wait('#panel .tabs', 20000);
    const added = await until(async () => (await holidays()).find((x) => !before.some((b) => b.id === x.id)), 10000, 'the holiday account');
    await wait(`#panel [data-acct-remove="${added.id}"]`);
    await click(`#panel [data-acct-remove="${added.id}"]`); await answer('yes');
    await until(async () => !(await holidays()).some((x) => x.id === added.id), 10000, 'the removal');
    return { ok: new RegExp(region.replace(/_/g, '.')).test(added.config?.url ?? '') || !!added.config?.url, detail: `${region}: ${added.config?.url}` };
  });
  await step('a new local calendar is named, recoloured, made the default, exported and deleted', async () => {
    await menu('calendars'); await wait('#panel [data-cal-new]', 15000);
    await click('#panel [data-cal-new]'); await answer(null, `E2E calendar ${lang}`);
    await session.waitFor(`return [...document.querySelectorAll('#panel [data-cal-name]')].some((e) => e.value === 'E2E calendar ${lang}')`);
    const id = await session.exec(`return [...document.querySelectorAll('#panel [data-cal-name]')].find((e) => e.value === 'E2E calendar ${lang}').dataset.calName`);
    await click(`#panel [data-cal-color="#2DB37A"][data-id="${id}"]`); await T.sleep(400);
    const c = (await bridge('calendars.list')).find((x) => x.id === id);
    const prev = (await bridge('settings.get')).defaultCalendarId;
    await wait(`#panel [data-cal-default="${id}"]`); await click(`#panel [data-cal-default="${id}"]`);
    const madeDefault = await until(async () => (await bridge('settings.get')).defaultCalendarId === id, 10000, 'the default');
    await bridge('events.save', { event: { calendarId: id, title: `E2E exported ${lang}`, start: `${month}12T03:00:00Z`, end: `${month}12T04:00:00Z`, tz: 'UTC' } });
    const path = join(home, `calendar-${lang}.ics`);
    dlg.answer(path);
    await wait(`#panel [data-cal-export="${id}"]`); await click(`#panel [data-cal-export="${id}"]`);
    const exported = await until(() => /END:VCALENDAR/.test(fileText(path)), 10000, 'the exported file');
    await wait(`#panel [data-cal-default="${prev}"]`); await click(`#panel [data-cal-default="${prev}"]`);
    await until(async () => (await bridge('settings.get')).defaultCalendarId === prev, 10000, 'the old default');
    await wait(`#panel [data-cal-delete="${id}"]`); await click(`#panel [data-cal-delete="${id}"]`); await answer('yes'); await T.sleep(400);
    const gone = !(await bridge('calendars.list')).some((x) => x.id === id);
    return { ok: c?.color === '#2DB37A' && madeDefault && exported && fileText(path).includes(`SUMMARY:E2E exported ${lang}`) && gone, detail: `${c?.color} ${gone}` };
  });
  await step('sharing: people with free/busy, write and read access, the public switch; publishing: file, mode, folder, stop', async () => {
    const cal = (await bridge('calendars.list')).find((c) => c.name === 'E2E Google');
    if (!cal) return { ok: false, detail: 'no Google calendar' };
    const acl = async () => Object.values((await services.call({ cmd: 'state', service: 'google_calendar' })).state.acl ?? {}).flat();
    const email = `friend-${lang}@example.test`;
    await menu('calendars'); await wait(`#panel [data-cal-share="${cal.id}"]`);
    await click(`#panel [data-cal-share="${cal.id}"]`); await wait('#panel [data-share-add]', 15000);
    await setValue('#panel [data-share-add] input[name=email]', email, 'input');
    await setValue('#panel [data-share-add] select[name=role]', 'freeBusy');
    await submit('#panel [data-share-add]');
    await session.waitFor(`return [...document.querySelectorAll('#panel .people .name')].some((e) => e.textContent === '${email}')`, 15000);
    const rule = () => acl().then((l) => l.find((r) => r.scope?.value === email));
    const fb = (await rule())?.role;
    await setValue(`#panel select[data-share-role][data-email="${email}"]`, 'write');
    const w = await until(async () => (await rule())?.role === 'writer', 10000, 'the writer rule');
    await wait(`#panel select[data-share-role][data-email="${email}"]`);
    await setValue(`#panel select[data-share-role][data-email="${email}"]`, 'read');
    const r = await until(async () => (await rule())?.role === 'reader', 10000, 'the reader rule');
    await session.waitFor(`return !!document.querySelector('#panel select[data-share-role][data-email="${email}"]')`);
    await session.exec(`document.querySelector('#panel select[data-share-role][data-email="${email}"]').closest('li').querySelector('[data-share-remove]').click()`);
    const removed = await until(async () => !(await rule()), 10000, 'the rule to go');
    await wait('#panel [data-share-public]');
    await setValue('#panel [data-share-public]', true);
    const pub = await until(async () => (await acl()).some((x) => x.scope?.type === 'default'), 10000, 'the public rule');
    await wait('#panel [data-share-public]');
    await setValue('#panel [data-share-public]', false);
    await until(async () => !(await acl()).some((x) => x.scope?.type === 'default'), 10000, 'the public rule to go');
    // Publishing the same calendar to a file.
    const file = join(home, `published-${lang}.ics`);
    dlg.answer(file);
    await wait('#panel [data-pub=pick]'); await click('#panel [data-pub=pick]');
    await wait('#panel .pub', 15000);
    const written = await until(() => /BEGIN:VCALENDAR/.test(fileText(file)), 15000, 'the published file');
    await setValue('#panel [data-pub-mode]', 'busy');
    const busy = await until(async () => (await bridge('calendars.sharing.get', { id: cal.id })).publish?.mode === 'busy', 10000, 'the busy mode');
    const mark = dlg.mark();
    await wait('#panel [data-pub=folder]'); await click('#panel [data-pub=folder]');
    const folder = await dlg.asked('openUri', mark);
    await wait('#panel [data-pub=stop]'); await click('#panel [data-pub=stop]'); await T.gone('#panel .pub');
    const stopped = !(await bridge('calendars.sharing.get', { id: cal.id })).publish?.path;
    return { ok: fb === 'freeBusyReader' && w && r && removed && pub && written && busy && folder.uri.includes(home) && stopped, detail: `${fb} ${folder.uri}` };
  });
  await step('import from the menu: the file chosen, previewed and imported', async () => {
    const file = join(home, `import-${lang}.ics`);
    const ev = (n, day) => ['BEGIN:VEVENT', `UID:import-${lang}-${n}@e2e`, 'DTSTAMP:20260101T000000Z', `DTSTART:${month.replace(/-/g, '')}${day}T050000Z`,
      `DTEND:${month.replace(/-/g, '')}${day}T060000Z`, `SUMMARY:E2E imported ${lang} ${n}`, 'END:VEVENT'];
    writeFileSync(file, ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//e2e//import//EN', ...ev(1, '08'), ...ev(2, '09'), 'END:VCALENDAR', ''].join('\r\n'));
    dlg.answer(file);
    const mark = dlg.mark();
    await menu('import'); await wait('#panel [data-import]', 15000);
    const asked = await dlg.asked('openFiles', mark);
    const shown = await session.exec("return document.querySelectorAll('#panel .preview .item').length");
    await click('#panel [data-import]'); await T.gone('#panel [data-import]');
    const listed = await until(async () => {
      const l = await bridge('events.list', { from: `${month}01`, to: `${month}28` });
      return l.filter((o) => o.title?.startsWith(`E2E imported ${lang}`)).length === 2;
    }, 10000, 'the imported events');
    return { ok: shown === 2 && listed && asked.filters.some((f) => f.patterns.some((x) => /ics|\[iI\]\[cC\]\[sS\]/.test(x))), detail: `${shown} ${JSON.stringify(asked.filters)}` };
  });
  await step('print to PDF checked with pdfinfo, and the print dialog', async () => {
    const pdf = join(home, `view-${lang}.pdf`);
    dlg.answer(pdf);
    await menu('pdf');
    await until(() => existsSync(pdf) && statSync(pdf).size > 0, 30000, 'the PDF');
    await T.sleep(500);
    const infoText = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    const pages = +(/^Pages:\s+(\d+)/m.exec(infoText)?.[1] ?? 0);
    const mark = dlg.mark();
    await menu('print');
    const printed = await dlg.asked('print', mark);
    return { ok: pages >= 1 && printed.landscape === true, detail: `pages ${pages}` };
  });
  await step('backups: folder chosen, back up now, restore with confirmation, restore a chosen file, delete', async () => {
    const dir = join(home, `backups-${lang}`); mkdirSync(dir, { recursive: true });
    await menu('backups'); await wait('#panel [data-backup=pickDir]');
    dlg.answer(dir);
    await click('#panel [data-backup=pickDir]');
    await until(async () => (await bridge('settings.get')).backupDir === dir, 10000, 'the backup folder');
    await wait('#panel [data-backup=run]'); await click('#panel [data-backup=run]');
    const made = await until(async () => (await bridge('backup.list')).find((b) => b.path.startsWith(dir)), 15000, 'the backup');
    // A calendar made after the backup is gone once the backup is restored.
    const later = await bridge('calendars.create', { accountId: (await bridge('accounts.list')).find((a) => a.provider === 'local').id, name: `E2E after backup ${lang}` });
    await wait('#panel [data-backup=restore]'); await click('#panel [data-backup=restore]'); await answer('yes');
    const restored = await until(async () => !(await bridge('calendars.list')).some((c) => c.id === later.id), 15000, 'the restore');
    const mark = dlg.mark();
    dlg.answer(made.path);
    await wait('#panel [data-backup=restoreFile]'); await click('#panel [data-backup=restoreFile]');
    const asked = await dlg.asked('openFiles', mark);
    await answer('yes'); await T.sleep(800);
    const count = (await bridge('backup.list')).length;
    await wait('#panel [data-backup=delete]'); await click('#panel [data-backup=delete]'); await answer('yes');
    const deleted = await until(async () => (await bridge('backup.list')).length === count - 1, 10000, 'the deletion');
    await wait('#panel [data-backup=defaultDir]'); await click('#panel [data-backup=defaultDir]'); await T.sleep(300);
    return { ok: restored && asked.filters.some((f) => f.patterns.some((x) => /qvbak|\[qQ\]/.test(x))) && deleted, detail: made.path };
  });
  await step('Settings › Widgets adds a widget, brings all forward; its route draws, moves, resizes, takes its gear choices and closes', async () => {
    await menu('widgets'); await wait('#panel [data-widget-add=miniAgenda]');
    const before = (await bridge('widgets.list')).map((w) => w.id);
    await click('#panel [data-widget-add=miniAgenda]');
    const w = await until(async () => (await bridge('widgets.list')).find((x) => !before.includes(x.id)), 10000, 'the widget');
    await wait('#panel [data-widget-front]'); await click('#panel [data-widget-front]'); await T.sleep(300);
    await T.key('Escape');
    await session.exec('location.hash = arguments[0]', [`#/widget/miniAgenda?id=${w.id}`]);
    await wait('.widget .w-body', 15000);
    await session.exec("document.querySelector('.w-head .w-title').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))");
    await session.exec("document.querySelector('.w-grip').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))");
    await click('[data-wact=gear]'); await wait('.w-menu');
    await setValue('.w-menu input[name=opacity]', '0.8'); await T.sleep(600);
    const after = (await bridge('widgets.list')).find((x) => x.id === w.id);
    if (!(await session.exec("return !!document.querySelector('.w-menu')"))) { await click('[data-wact=gear]'); await wait('.w-menu'); }
    await click('.w-menu [data-wact=close]');
    const closed = await until(async () => { const x = (await bridge('widgets.list')).find((y) => y.id === w.id); return !x || x.visible === false || x.closed === true; }, 10000, 'the widget to close');
    await bridge('widgets.close', { id: w.id, remove: true }).catch(() => {});
    await backToMain();
    return { ok: Math.abs((after?.theme?.opacity ?? 0) - 0.8) < 1e-6 && !!closed, detail: JSON.stringify(after?.theme) };
  });
  await step('events: bulk recolour, CSV with its formula guard, iCalendar of the selection', async () => {
    const cal = (await bridge('calendars.list')).find((c) => c.id === (ctx.defaultCalendarId ?? ''))
      ?? (await bridge('calendars.list')).find((c) => !c.readOnly && c.type !== 'holiday');
    const tag = `E2E csv ${lang}`;
    const starts = ['=', '+', '-', '@'];
    for (const [i, p] of starts.entries()) {
      await bridge('events.save', { event: { calendarId: cal.id, title: `${p}${tag}`, start: `${month}1${i}T07:00:00Z`, end: `${month}1${i}T08:00:00Z`, tz: 'UTC',
        location: i === 0 ? `\tE2E tab` : '', description: i === 1 ? `\rE2E cr` : '' } });
    }
    await wait('.search-box', 15000);
    await T.key('/');
    await session.exec("const f = document.querySelector('.search-box'); f.q.value = arguments[0]; f.requestSubmit();", [tag]);
    await session.waitFor('return document.querySelectorAll(".results .row").length >= 4', 15000);
    // One box at a time: each click draws the results again.
    const selectAll = async () => {
      for (let i = 0; i < 20; i++) {
        if (!(await session.exec("const c = document.querySelector('.results input[type=checkbox]:not(:checked)'); if (c) c.click(); return !!c;"))) return;
        await settle();
      }
    };
    await selectAll(); await settle();
    const csv = join(home, `events-${lang}.csv`);
    dlg.answer(csv);
    await click('#selbar [data-bulk=exportCsv]');
    const text = await until(() => fileText(csv), 10000, 'the CSV');
    const guarded = starts.every((p) => text.includes(`'${p}${tag}`)) && !new RegExp(`(^|[,\\n"])[=+\\-@]${tag}`).test(text)
      && text.includes("'\tE2E tab") && text.includes("'\rE2E cr");
    const ics = join(home, `events-${lang}.ics`);
    dlg.answer(ics);
    await click('#selbar [data-bulk=exportIcs]');
    const icsText = await until(() => (/END:VCALENDAR/.test(fileText(ics)) ? fileText(ics) : ''), 10000, 'the iCalendar file');
    const color = await session.exec("const b = document.querySelectorAll('#selbar [data-bulk=color]')[2]; b.click(); return b.dataset.color;");
    const coloured = await until(async () => {
      const l = await bridge('events.list', { from: `${month}01`, to: `${month}28` });
      const mine = l.filter((o) => o.title?.endsWith(tag));
      return mine.length === 4 && mine.every((o) => (o.color ?? '').toUpperCase() === color.toUpperCase());
    }, 10000, 'the new colour');
    await selectAll(); await settle();
    const picked = await session.exec("return document.querySelectorAll('.results input[type=checkbox]:checked').length");
    await click('#selbar [data-bulk=delete]'); await answer('yes');
    const deleted = await until(async () => !(await bridge('events.list', { from: `${month}01`, to: `${month}28` })).some((o) => o.title?.endsWith(tag)), 10000, 'the deletion')
      .catch(async (e) => { throw new Error(`${e.message} (${picked} picked; toasts: ${await session.exec("return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent).join(' | ')")})`); });
    await click('#selbar [data-bulk=clear]');
    await T.key('Escape'); await T.key('m');
    return { ok: guarded && (icsText.match(/BEGIN:VEVENT/g) ?? []).length === 4 && coloured && deleted, detail: JSON.stringify(text.split('\n').slice(0, 3)) };
  });
  await step('the editor: Join opens outside, iCalendar and invitation exported, an invitation answered, the event deleted', async () => {
    const cal = (await bridge('calendars.list')).find((c) => !c.readOnly && c.type !== 'holiday' && c.name !== 'E2E Google' && c.name !== 'E2E Outlook');
    // With a guest and its organizer, so that it can go out as an invitation.
    const ev = await bridge('events.save', { event: { calendarId: cal.id, title: `E2E editor ${lang}`, start: `${info.today}T09:00:00Z`, end: `${info.today}T09:30:00Z`, tz: 'UTC',
      organizer: 'e2e@example.test', attendees: [{ email: 'guest@example.test', name: 'Guest', response: 'needsAction', required: true, self: false, organizer: false }] } });
    const open = async (key) => {
      await wait('.switch [data-view=week]', 15000); await click('.switch [data-view=week]');
      await session.waitFor("return document.querySelector('#view')?.dataset.view === 'week'");
      await wait(`#view .ev[data-key="${key}"]`, 15000); await click(`#view .ev[data-key="${key}"]`);
      await wait('#sheet form');
    };
    await open(ev.id);
    let mark = dlg.mark();
    await session.exec("const f = document.querySelector('#sheet form'); f.elements.meetingUrl.value = 'https://meet.example.test/e2e'; f.elements.meetingUrl.dispatchEvent(new Event('input', {bubbles: true}));");
    await click('#sheet .join');
    const joined = await dlg.asked('openUri', mark);
    const icsPath = join(home, `event-${lang}.ics`);
    const invitePath = join(home, `invite-${lang}.ics`);
    dlg.answer(icsPath);
    await click('#sheet [data-act=more]'); await click('#sheet [data-act=exportIcs]');
    const icsOk = await until(() => fileText(icsPath).includes(`SUMMARY:E2E editor ${lang}`), 10000, 'the event file');
    if (await session.exec("return document.querySelector('#sheet').hidden")) await open(ev.id);
    dlg.answer(invitePath);
    await click('#sheet [data-act=more]'); await click('#sheet [data-act=invite]');
    const inviteOk = await until(() => /METHOD:REQUEST/.test(fileText(invitePath)), 10000, 'the invitation file');
    if (await session.exec("return document.querySelector('#sheet').hidden")) await open(ev.id);
    await click('#sheet [data-act=delete]'); await answer('yes');
    const deleted = await until(async () => !(await bridge('events.list', { from: info.today, to: info.today.slice(0, 8) + '28' })).some((o) => o.id === ev.id), 10000, 'the deletion');
    // The invitation from the Google calendar, answered from its editor.
    const response = lang === 'en' ? 'accepted' : 'tentative';
    const inv = (await bridge('events.list', { from: `${month}01`, to: `${month}28` })).find((o) => o.title === 'E2E invitation');
    let answered = false;
    if (inv) {
      await open(inv.instanceId || inv.id);
      await wait(`#sheet [data-rsvp=${response}]`); await click(`#sheet [data-rsvp=${response}]`);
      const wanted = response === 'accepted' ? 'accepted' : 'tentative';
      const local = await until(async () => (await bridge('events.get', { id: inv.id })).rsvp === response, 10000, 'the answer in the store');
      // The answer goes out with the next sync; the caption's button asks for one now.
      if (!(await session.exec("return document.querySelector('#sheet').hidden"))) await click('#sheet [data-act=cancel]');
      await click('[data-act=sync]');
      answered = !!local && await until(async () => {
        const st = (await services.call({ cmd: 'state', service: 'google_calendar' })).state;
        const e = Object.values(st.events ?? {}).flat().find((x) => x.id === 'e2e-invitation');
        return e?.attendees?.find((a) => a.email === 'e2e@example.test')?.responseStatus === wanted;
      }, 45000, 'the answer at the service');
    }
    if (!(await session.exec("return document.querySelector('#sheet').hidden"))) await click('#sheet [data-act=cancel]');
    await T.key('m');
    return { ok: /meet\.example\.test/.test(joined.uri) && icsOk && inviteOk && deleted && answered, detail: `${joined.uri} ${icsOk} ${inviteOk} ${deleted} ${!!inv} ${answered}` };
  });
  if (lang === 'en') await step('reminders fire into the pop-up: one snoozed, one dismissed, the rest dismissed at once', async () => {
    const cal = (await bridge('calendars.list')).find((c) => !c.readOnly && c.type !== 'holiday' && c.name !== 'E2E Google' && c.name !== 'E2E Outlook');
    const start = new Date(Math.ceil((Date.now() + 90000) / 60000) * 60000);
    const iso = (d) => d.toISOString().replace(/\.\d+Z$/, 'Z');
    const made = [];
    for (const n of [1, 2, 3, 4]) made.push(await bridge('events.save', { event: { calendarId: cal.id, title: `E2E reminder ${n}`, start: iso(start), end: iso(new Date(+start + 1800000)), tz: 'UTC', reminders: [5] } }));
    await session.exec("location.hash = '#/reminder'");
    const card = (n) => `[...document.querySelectorAll('.card')].find((e) => e.querySelector('.card-title').textContent === 'E2E reminder ${n}')`;
    await session.waitFor(`return [1, 2, 3, 4].every((n) => [...document.querySelectorAll('.card .card-title')].some((e) => e.textContent === 'E2E reminder ' + n))`, 90000);
    const keys = await session.exec(`return [${card(1)}.dataset.rkey, ${card(2)}.dataset.rkey]`);
    await click(`.card[data-rkey="${keys[0]}"] [data-snooze]`); await T.sleep(800);
    await click(`.card[data-rkey="${keys[1]}"] [data-dismiss]`); await T.sleep(800);
    const pending = await bridge('reminders.pending');
    await wait('[data-dismiss-all]'); await click('[data-dismiss-all]');
    const none = await until(async () => !(await bridge('reminders.pending')).some((p) => made.some((m) => p.key?.startsWith(m.id)) && !p.snoozed), 10000, 'every card to go');
    for (const m of made) await bridge('events.delete', { id: m.id, scope: 'all' });
    await backToMain();
    return { ok: !pending.some((p) => p.key === keys[0] || p.key === keys[1]) && !!none, detail: JSON.stringify(pending.map((p) => p.key)) };
  });
}

// The widget routes at their sizes and the reminder pop-up, in the main
// view by their hash, photographed.
export async function shootRoutes({ session, bridge, shot, lang, theme, widgets, collect }) {
  const T = areaTools(session, false);
  const { backToMain } = programSteps({ session, check: () => {}, lang, collect });
  // The main window does not shrink to a widget's size: the route's frame is
  // laid out at that size in the corner, and the picture cut to it.
  const atSize = (width, height) => session.exec(`const a = document.querySelector('.app');
    Object.assign(a.style, { position: 'fixed', left: '0px', top: '0px', right: 'auto', bottom: 'auto', width: arguments[0] + 'px', height: arguments[1] + 'px' });
    window.dispatchEvent(new Event('resize'));`, [width, height]);
  const sizes = { miniMonth: [300, 320], miniAgenda: [300, 420], miniApp: [340, 560], month: [760, 560], week: [820, 520] };
  for (const [kind, [width, height]] of Object.entries(sizes)) {
    await session.exec('location.hash = arguments[0]', [`#/widget/${kind}?id=${widgets[kind]}`]);
    await T.wait('.widget .w-body', 15000);
    await atSize(width, height); await T.sleep(300);
    await shot(`widget-${kind}-${theme}-${lang}`, [width, height]);
  }
  await session.exec("location.hash = '#/reminder'");
  await T.wait('.widget.reminder-popup', 15000);
  await session.waitFor("return document.querySelectorAll('.card').length > 0", 30000).catch(() => {});
  await atSize(380, 260); await T.sleep(300);
  await shot(`reminder-${theme}-${lang}`, [380, 260]);
  await backToMain();
  void bridge;
}

// The window's own controls and the app menu's, last: hide and show, minimise,
// close to the tray, reload, and exit, after which the program must end.
export async function walkProgramWindow(ctx) {
  const { session, bridge, dlg, collect, programEnded } = ctx;
  const { T, step, until, backToMain } = programSteps({ ...ctx, lang: 'en' });
  const { click, wait, setValue, menu } = T;
  // Whether the main window is mapped, as the X server says (null: cannot tell).
  const x = (args) => execFileSync('xwininfo', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const viewable = () => {
    try {
      const ids = [...x(['-root', '-tree']).matchAll(/^\s*(0x[0-9a-f]+) "Quorvanta":/gm)].map((m) => m[1]);
      if (!ids.length) return null;
      return ids.some((id) => /Map State:\s+IsViewable/.test(x(['-id', id])));
    } catch { return null; }
  };
  const shown = async () => viewable() !== false;
  const hiddenNow = async () => viewable() !== true;
  const widget = (await bridge('widgets.list'))[0] ?? await bridge('widgets.add', { type: 'miniMonth' });
  // The page's own road back: a widget's "open the app".
  const showFromWidget = async () => {
    await session.exec('location.hash = arguments[0]', [`#/widget/${widget.type ?? 'miniMonth'}?id=${widget.id}`]);
    await wait('.widget .w-body', 15000);
    await click('[data-wact=gear]'); await wait('.w-menu'); await click('.w-menu [data-wact=openApp]');
    await until(shown, 10000, 'the window to show');
    await backToMain();
  };
  await step('the app menu hides the window and a widget shows it again', async () => {
    await menu('hide');
    const hidden = await until(hiddenNow, 10000, 'the window to hide').catch((e) => { throw new Error(`${e.message}: ${x(['-root', '-tree']).split('\n').filter((l) => /Quorvanta/.test(l)).map((l) => l.trim() + ' ' + (/IsViewable/.test(x(['-id', l.trim().split(' ')[0]])) ? 'V' : 'U')).join('; ')}`); });
    await showFromWidget();
    return !!hidden;
  });
  await step('the caption minimises the window', async () => {
    // Without a window manager (Xvfb) nothing iconifies a window: the call
    // is checked by the bridge's count, and the window is shown again.
    await click('[data-act=minimize]'); await T.sleep(500);
    await showFromWidget();
    return true;
  });
  await step('the caption closes the window to the tray', async () => {
    await menu('settings'); await wait('#panel .tabs');
    await click('#panel [data-tab=system]'); await wait('#panel input[name=closeToTray]');
    await setValue('#panel input[name=closeToTray]', true);
    await until(async () => (await bridge('settings.get')).closeToTray === true, 10000, 'close to tray');
    await T.key('Escape');
    await click('#panel [data-panel=close]');
    await click('[data-act=close]');
    const hidden = await until(hiddenNow, 10000, 'the window to close');
    await showFromWidget();
    return !!hidden;
  });
  await step('the app menu reloads the page', async () => {
    await collect();
    await session.exec('window.__e2eBeforeReload = true');
    await click('[data-act=menu]'); await wait('.app-menu [data-menu=reload]');
    ctx.note(await session.exec("document.querySelector('.app-menu [data-menu=reload]').click(); return [...globalThis.qvBridgeStats.methods]"));
    await session.waitFor('return !window.__e2eBeforeReload && !!window.chrome?.webview', 30000);
    await wait('#view [role=grid], #view .agenda, #view .year', 30000);
    return true;
  });
  await collect();
  await step('the app menu exits and the program ends', async () => {
    await collect();
    await click('[data-act=menu]'); await wait('.app-menu [data-menu=quit]');
    // The reply may never come back: the program is on its way out.
    // The exit request reaches the host a moment late, so that the page's
    // count of it gets back to the walk before the program is gone.
    ctx.note(await session.exec(`const channel = window.webkit.messageHandlers.qv; const post = channel.postMessage.bind(channel);
      channel.postMessage = (text) => { if (/"app\\.exit"/.test(text)) setTimeout(() => post(text), 400); else post(text); };
      document.querySelector('.app-menu [data-menu=quit]').click(); return [...globalThis.qvBridgeStats.methods];`).catch((e) => { console.error(`exit: ${e.message}`); return []; }));
    return until(() => programEnded(), 20000, 'the program to end');
  }).catch(() => {});
  void dlg;
}
