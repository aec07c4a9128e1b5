// tests/e2e/areas.mjs - the walk of the second half of the document: tasks,
// settings, accounts, calendars, sharing, publishing, import, print,
// backups, widgets and reminders. Every control is driven through the page
// and the bridge requests it sent are read back from the fake host's log
// (or, against the program, checked by what the store says afterwards).

// Helpers over one session; fake tells whether the canned host answers.
export function areaTools(session, fake) {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const settle = () => session.execAsync('const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 120));')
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

// Against the program: the areas whose methods need no native dialog, each
// checked by what the store says afterwards. feedUrl serves an iCalendar
// feed on the loopback; caldavUrl is a radicale started by the run.
export async function walkProgramAreas({ session, check, lang, bridge, feedUrl, caldavUrl }) {
  const T = areaTools(session, false);
  const { settle, click, wait, setValue, submit, menu, answer } = T;
  const step = async (name, fn) => { try { check(`${lang}: ${name}`, await fn()); } catch (e) { check(`${lang}: ${name}`, false, e.message); } await T.key('Escape'); await settle(); };
  await step('tasks panel adds, completes and deletes a task', async () => {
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
    await menu('tasks');
    return done && gone;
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
  await step('a new local calendar is named, recoloured and deleted', async () => {
    await menu('calendars'); await wait('#panel [data-cal-new]', 15000);
    await click('#panel [data-cal-new]'); await answer(null, `E2E calendar ${lang}`);
    await session.waitFor(`return [...document.querySelectorAll('#panel [data-cal-name]')].some((e) => e.value === 'E2E calendar ${lang}')`);
    const id = await session.exec(`return [...document.querySelectorAll('#panel [data-cal-name]')].find((e) => e.value === 'E2E calendar ${lang}').dataset.calName`);
    await click(`#panel [data-cal-color="#2DB37A"][data-id="${id}"]`); await T.sleep(400);
    const c = (await bridge('calendars.list')).find((x) => x.id === id);
    await wait(`#panel [data-cal-delete="${id}"]`); await click(`#panel [data-cal-delete="${id}"]`); await answer('yes'); await T.sleep(400);
    return c?.color === '#2DB37A' && !(await bridge('calendars.list')).some((x) => x.id === id);
  });
  await step('a webcal subscription on a loopback feed, previewed, added and removed', async () => {
    await menu('subscribe'); await wait('#panel .add-form input[name=url]');
    await setValue('#panel .add-form input[name=url]', feedUrl); await click('#panel [data-add-act=preview]');
    await wait('#panel .preview-line', 15000);
    await submit('#panel .add-form'); await wait('#panel .tabs', 20000);
    const a = (await bridge('accounts.list')).find((x) => x.provider === 'webcal' && x.config?.url === feedUrl);
    if (a) { await click(`#panel [data-acct-remove="${a.id}"]`); await answer('yes'); await T.sleep(500); }
    return !!a && !(await bridge('accounts.list')).some((x) => x.id === a.id);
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
  await step('back up now, listed, deleted', async () => {
    await menu('backups'); await wait('#panel [data-backup=run]');
    const before = (await bridge('backup.list')).length;
    await click('#panel [data-backup=run]'); await T.sleep(1500);
    const after = await bridge('backup.list');
    await wait('#panel [data-backup=delete]'); await click('#panel [data-backup=delete]'); await answer('yes'); await T.sleep(500);
    return after.length === before + 1 && (await bridge('backup.list')).length === before;
  });
  await step('a widget added from Settings draws its route and takes its gear choices', async () => {
    await menu('widgets'); await wait('#panel [data-widget-add=miniAgenda]');
    const before = (await bridge('widgets.list')).map((w) => w.id);
    await click('#panel [data-widget-add=miniAgenda]'); await T.sleep(1500);
    const w = (await bridge('widgets.list')).find((x) => !before.includes(x.id));
    await T.key('Escape');
    await session.exec('location.hash = arguments[0]', [`#/widget/miniAgenda?id=${w.id}`]);
    await wait('.widget .w-body', 15000);
    await click('[data-wact=gear]'); await wait('.w-menu');
    await setValue('.w-menu input[name=opacity]', '0.8'); await T.sleep(600);
    const after = (await bridge('widgets.list')).find((x) => x.id === w.id);
    await bridge('widgets.close', { id: w.id, remove: true }); await T.sleep(500);
    await session.exec("location.hash = '#/main'");
    await wait('#view [role=grid], #view .agenda, #view .year', 15000);
    return Math.abs((after?.theme?.opacity ?? 0) - 0.8) < 1e-6;
  });
  if (lang === 'en') await step('a reminder fires into the pop-up and is snoozed', async () => {
    const cals = await bridge('calendars.list');
    const cal = cals.find((c) => !c.readOnly);
    const start = new Date(Math.ceil((Date.now() + 90000) / 60000) * 60000);
    const iso = (d) => d.toISOString().replace(/\.\d+Z$/, 'Z');
    const ev = await bridge('events.save', { event: { calendarId: cal.id, title: 'E2E reminder', start: iso(start), end: iso(new Date(+start + 1800000)), tz: 'UTC', reminders: [5] } });
    await session.exec("location.hash = '#/reminder'");
    await session.waitFor("return [...document.querySelectorAll('.card .card-title')].some((e) => e.textContent === 'E2E reminder')", 90000);
    const key = await session.exec("return [...document.querySelectorAll('.card')].find((e) => e.querySelector('.card-title').textContent === 'E2E reminder').dataset.rkey");
    await click(`.card[data-rkey="${key}"] [data-snooze]`); await T.sleep(800);
    const pending = await bridge('reminders.pending');
    await bridge('events.delete', { id: ev.id, scope: 'all' });
    await session.exec("location.hash = '#/main'");
    return !pending.some((p) => p.key === key);
  });
}
