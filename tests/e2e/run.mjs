#!/usr/bin/env node
// tests/e2e/run.mjs - the end-to-end walk of the main window: every control
// of the caption, views, editor, search and selection bar, in English and in
// Korean, checked against what the native side answers, with screenshots.
//
// Against the program (its automation flag and temporary XDG folders; the
// end-to-end build, whose dialogs the walk answers and whose services are the
// fake services server's):
//   xvfb-run -a dbus-run-session node tests/e2e/run.mjs --program build/default/tests/quorvanta_e2e --embedded
// Against the dev harness (canned host; no program needed):
//   xvfb-run -a node tests/e2e/run.mjs --fake
//
// Options: --args "<program arguments>" (default "--automation"), --out <dir>,
// --min-methods <n> (fail when the page called fewer distinct methods),
// --embedded (the program shows its built-in document; otherwise the built
// document is served on the loopback and given to it as QUORVANTA_DEV_URL),
// --areas-only (against the program: the areas and the window, without the
// views' walk and the timings).
import { mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { startDriver, Session } from './webdriver.mjs';
import { walkAreas, walkWidgets, walkProgramAreas, walkSignIns, shootRoutes, walkProgramWindow, SETTLE } from './areas.mjs';
import { startFakeServices, dialogFolder, childrenOf, alive } from './program_support.mjs';
import { createServer } from 'node:http';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { METHODS } from '../../resources/ui/test/protocol.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const argv = process.argv.slice(2);
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const fake = argv.includes('--fake');
const out = resolve(opt('--out', join(root, 'build', 'default', fake ? 'e2e-fake' : 'e2e')));
mkdirSync(out, { recursive: true });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Raw bridge requests from the test, through the page's own host object: the
// same road the page takes, with ids the page's client ignores.
const RAW_CALL = `const [method, params, done] = arguments;
  const host = window.chrome.webview; const id = 'e2e-' + Math.random().toString(36).slice(2);
  const onMessage = (ev) => { let d = ev.data; if (typeof d === 'string') { try { d = JSON.parse(d); } catch { return; } }
    if (d && d.id === id) { host.removeEventListener && host.removeEventListener('message', onMessage); done(d); } };
  host.addEventListener('message', onMessage); host.postMessage({ id, method, params });`;
// Saves every event given and answers with each reply's error (null when none).
const SAVE_ALL = `const [events, done] = arguments;
  const host = window.chrome.webview; const tag = 'e2e-all-' + Math.random().toString(36).slice(2) + '-';
  const out = []; let left = events.length;
  const onMessage = (ev) => { let d = ev.data; if (typeof d === 'string') { try { d = JSON.parse(d); } catch { return; } }
    if (!d || typeof d.id !== 'string' || !d.id.startsWith(tag)) return;
    out.push({ error: d.error ?? null });
    if (--left === 0) { host.removeEventListener && host.removeEventListener('message', onMessage); done(out); } };
  host.addEventListener('message', onMessage);
  events.forEach((event, i) => host.postMessage({ id: tag + i, method: 'events.save', params: { event } }));`;

async function main() {
  let server = null;
  let home = null;
  const env = { ...process.env };
  let browserOptions;
  let origin = '';
  let services = null;
  let dlg = null;
  const areasOnly = argv.includes('--areas-only');
  if (fake) {
    const { serveDocument } = await import('../../tools/ui-serve.mjs');
    server = await serveDocument({ doc: opt('--doc', join(root, 'build', 'default', 'ui', 'index.html')), fake: true });
    origin = `http://127.0.0.1:${server.address().port}/index.html`;
    browserOptions = { binary: opt('--browser', '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'), args: ['--automation'] };
  } else {
    home = mkdtempSync(join(tmpdir(), 'qv-e2e-'));
    for (const [k, d] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_STATE_HOME', 'state']]) {
      env[k] = join(home, d); mkdirSync(env[k], { recursive: true });
    }
    env.HOME = home;
    // The program's services are the fake's, on the loopback; its dialogs are the walk's.
    services = await startFakeServices(root);
    await seedServices(services);
    mkdirSync(join(home, 'dialogs'));
    dlg = dialogFolder(join(home, 'dialogs'));
    // The sign-in hands its address to xdg-open itself: the first one in PATH
    // writes it down with the dialogs and launches nothing.
    mkdirSync(join(home, 'bin'));
    writeFileSync(join(home, 'bin', 'xdg-open'), `#!/bin/sh\nexec python3 -c 'import json, sys; open(sys.argv[1], "a").write(json.dumps({"kind": "opener", "uri": sys.argv[2]}) + "\\n")' "${join(home, 'dialogs', 'asked.jsonl')}" "$1"\n`, { mode: 0o700 });
    env.PATH = `${join(home, 'bin')}:${env.PATH}`;
    Object.assign(env, { QUORVANTA_E2E_SERVICES: services.base, QUORVANTA_E2E_CA: services.ca, QUORVANTA_E2E_DIALOGS: dlg.dir, no_proxy: '*', NO_PROXY: '*' });
    if (!argv.includes('--embedded')) {
      const { serveDocument } = await import('../../tools/ui-serve.mjs');
      server = await serveDocument({ doc: opt('--doc', join(root, 'build', 'default', 'ui', 'index.html')) });
      env.QUORVANTA_DEV_URL = `http://127.0.0.1:${server.address().port}/index.html`;
    }
    browserOptions = { binary: resolve(opt('--program', join(root, 'build', 'default', 'tests', 'quorvanta_e2e'))), args: opt('--args', '--automation').split(' ').filter(Boolean) };
  }
  let driver;
  let session;
  let programPids = [];
  try {
    driver = await startDriver({ env });
    session = await Session.create(driver.base, browserOptions);
  } catch (e) { driver?.proc.kill(); await services?.stop(); server?.close(); throw e; }
  // The program is the driver's child; it must be gone at the end.
  if (!fake) programPids = childrenOf(driver.proc.pid);
  const programEnded = () => programPids.length > 0 && programPids.every((p) => !alive(p));
  const methods = new Set();
  const report = { target: fake ? 'fake host' : browserOptions.binary, checks: [], shots: [], methods: [] };
  const check = (name, ok, detail = '') => { report.checks.push({ name, ok: !!ok, detail }); if (!ok) console.error(`FAIL ${name} ${detail}`); };
  const bridge = async (method, params = {}) => {
    const reply = await session.execAsync(RAW_CALL, [method, params]);
    if (reply.error) throw new Error(`${method}: ${reply.error.message}`);
    return reply.result;
  };
  const settle = () => session.execAsync(SETTLE)
    // The driver now and then fails to read back an empty result; the wait itself has happened.
    .catch((e) => { if (!/Could not parse script result/.test(String(e.message))) throw e; });
  const key = (k, target = 'document') => session.exec(`${target}.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], bubbles: true}));`, [k]);
  const click = (css) => session.exec('const el = document.querySelector(arguments[0]); if (el) el.click(); return !!el;', [css]);
  const viewIs = (v) => session.waitFor(`return document.querySelector('#view')?.dataset.view === '${v}'`);
  const collect = async () => {
    try { for (const m of await session.exec('return [...(globalThis.qvBridgeStats?.methods ?? [])]')) methods.add(m); } catch (e) { if (!programEnded()) throw e; }
  };
  // A view the driver cannot photograph is noted and the walk goes on.
  // crop: [width, height] of the top left corner only (a route laid out at a widget's size).
  const shot = async (name, crop) => {
    await settle();
    const f = join(out, `${name}.png`);
    try {
      writeFileSync(f, await session.screenshot());
      if (crop) execFileSync('convert', [f, '-crop', `${crop[0]}x${crop[1]}+0+0`, '+repage', f]);
      report.shots.push(f);
    } catch (e) { (report.shotErrors ??= []).push(`${name}: ${e.message.slice(0, 120)}`); }
  };

  const open = async (lang, theme) => {
    if (fake) await session.go(`${origin}?lang=${lang}&sys=${lang === 'ko' ? 'ko-KR' : 'en-US'}&theme=${theme}#/main`);
    else {
      // The program starts its main view itself; language and theme are settings.
      await session.waitFor('return !!window.chrome?.webview', 30000);
      await bridge('settings.set', { values: { theme } });
      const now = await bridge('settings.get');
      if (now.language !== lang) {
        // The native side reloads every view for a new language, often before
        // the reply reaches this page: an unloaded page is the expected answer.
        await bridge('settings.set', { key: 'language', value: lang }).catch((e) => {
          if (!/unload|no such frame/.test(String(e.message))) throw e;
        });
        await sleep(500);
        await session.waitFor('return !!window.chrome?.webview', 30000);
      }
    }
    await session.waitFor("return !!document.querySelector('#view [role=grid], #view .agenda, #view .year')", 30000);
    await settle();
  };

  try {
    await session.setWindowRect({ width: 1280, height: 800 }).catch(() => {});
    await open('en', 'light');
    const seeded = fake ? null : await seed(bridge);

    for (const lang of (areasOnly ? [] : ['en', 'ko'])) {
      for (const theme of ['light', 'dark']) {
        await open(lang, theme);
        for (const [k, v] of [['m', 'month'], ['w', 'week'], ['d', 'day'], ['a', 'agenda'], ['y', 'year']]) {
          await key(k); await viewIs(v); await shot(`${v}-${theme}-${lang}`);
        }
        await key('m'); await viewIs('month');
        if (theme === 'light') await walkControls({ session, click, key, viewIs, settle, check, lang, fake, bridge });
        if (theme === 'light' && fake) { await walkAreas({ session, check, lang, fake }); await collect(); await open(lang, theme); }
        await collect();
      }
      await key('m'); await viewIs('month');
      await checkMonthAgainstStore({ session, bridge, check, lang });
    }
    if (areasOnly) { /* straight to the areas */ } else if (seeded) await checkFollowingSplit({ session, bridge, click, settle, check, seeded });
    else await checkFollowingRequest({ session, click, settle, check });
    await collect();
    if (!areasOnly) {
      report.timings = await measureSwitches({ session, bridge, fake, origin, seeded });
      await checkStepAhead({ session, bridge, check });
      await collect();
      await walkWindow({ session, click, settle, check, fake, collect });
      await collect();
    }
    if (fake) for (const lang of ['en', 'ko']) await walkWidgets({ session, check, lang, fake, origin, collect });
    else {
      const feed = await serveFeed();
      const caldav = await startRadicale();
      const only = opt('--steps', '') ? new RegExp(opt('--steps', '')) : null;
      const note = (list) => { for (const m of list ?? []) methods.add(m); };
      const ctx = (lang) => ({ note, only, session, check, lang, bridge, collect, dlg, services, home, feedUrl: feed.url, caldavUrl: caldav?.url, programEnded });
      try {
        await open('en', 'light');
        await walkSignIns(ctx('en'));
        await collect();
        for (const lang of ['en', 'ko']) {
          await open(lang, 'light');
          await walkProgramAreas(ctx(lang));
          await collect();
        }
        // Every widget route and the pop-up with a reminder on it, in both
        // languages and themes.
        const widgets = {};
        for (const type of ['miniMonth', 'miniAgenda', 'miniApp', 'month', 'week']) widgets[type] = (await bridge('widgets.add', { type })).id;
        const info = await bridge('app.info');
        const defaultId = (await bridge('settings.get')).defaultCalendarId;
        const cal = (await bridge('calendars.list')).find((c) => c.id === defaultId);
        const at = new Date(Math.ceil((Date.now() + 120000) / 60000) * 60000);
        const iso = (d) => d.toISOString().replace(/\.\d+Z$/, 'Z');
        const due = await bridge('events.save', { event: { calendarId: cal.id, title: 'E2E pop-up', start: iso(at), end: iso(new Date(+at + 1800000)), tz: 'UTC', reminders: [10], location: 'Room 1' } });
        for (const lang of ['en', 'ko']) {
          for (const theme of ['light', 'dark']) {
            await open(lang, theme);
            await shootRoutes({ session, bridge, shot, lang, theme, widgets, collect });
            await collect();
          }
        }
        await bridge('events.delete', { id: due.id, scope: 'all' });
        for (const type of ['miniAgenda', 'miniApp', 'month', 'week']) await bridge('widgets.close', { id: widgets[type], remove: true });
        void info;
        await open('en', 'light');
        await walkProgramWindow(ctx('en'));
      } finally { feed.server.close(); caldav?.stop(); }
    }
    await collect();
  } finally {
    report.methods = [...methods].sort();
    writeFileSync(join(out, 'report.json'), JSON.stringify(report, null, 2));
    writeFileSync(join(out, 'driver.log'), driver.stderr());
    if (dlg) writeFileSync(join(out, 'asked.jsonl'), dlg.lines().map((l) => JSON.stringify(l)).join('\n'));
    await session.close();
    driver.proc.kill();
    server?.close();
    // Whatever of the program is still there is ended by its pid.
    for (const p of programPids) if (alive(p)) { try { process.kill(p, 'SIGTERM'); } catch { /* gone */ } }
    await sleep(programPids.some(alive) ? 2000 : 0);
    for (const p of programPids) if (alive(p)) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
    await services?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  }
  const failed = report.checks.filter((c) => !c.ok);
  // Every method of the native table must have been reached by some control.
  const min = +opt('--min-methods', METHODS.length);
  const missing = METHODS.filter((m) => !report.methods.includes(m));
  if (missing.length) console.log(`methods not called (${missing.length}): ${missing.join(' ')}`);
  console.log(`timings (ms): ${JSON.stringify(report.timings)}`);
  if (report.shotErrors?.length) console.log(`screenshots not taken (${report.shotErrors.length}), first: ${report.shotErrors[0]}`);
  console.log(`${report.checks.length - failed.length}/${report.checks.length} checks passed; ${report.methods.length} methods called; screenshots in ${out}`);
  assert.equal(failed.length, 0, 'end-to-end checks failed');
  assert.ok(report.methods.length >= min, `the page called ${report.methods.length} methods, fewer than ${min}`);
}

// What the fake services hold before the program signs in: the two sign-in
// clients, the user, a Google calendar the user owns with an invitation on
// it, and an Outlook calendar.
async function seedServices(services) {
  await services.call({ cmd: 'oauth', clients: { 'e2e-google-client': { secret: 'e2e-google-secret', provider: 'google' }, 'e2e-ms-client': { provider: 'microsoft' } } });
  await services.call({ cmd: 'seed', service: 'oauth', data: { users: [{ sub: 'e2e-1', email: 'e2e@example.test', name: 'E2E User' }] } });
  const today = new Date().toISOString().slice(0, 10);
  await services.call({ cmd: 'seed', service: 'google_calendar', data: {
    calendars: [{ id: 'e2e@example.test', summary: 'E2E Google', accessRole: 'owner', primary: true, backgroundColor: '#4285F4', timeZone: 'UTC' }],
    acl: { 'e2e@example.test': [{ id: 'user:e2e@example.test', role: 'owner', scope: { type: 'user', value: 'e2e@example.test' } }] },
    events: { 'e2e@example.test': [{ id: 'e2e-invitation', status: 'confirmed', summary: 'E2E invitation', iCalUID: 'e2e-invitation@example.test',
      start: { dateTime: `${today}T11:00:00Z` }, end: { dateTime: `${today}T11:30:00Z` }, organizer: { email: 'boss@example.test' },
      attendees: [{ email: 'e2e@example.test', self: true, responseStatus: 'needsAction' }, { email: 'boss@example.test', organizer: true, responseStatus: 'accepted' }] }] } } });
  await services.call({ cmd: 'seed', service: 'graph', data: {
    me: { id: 'e2e-ms-1', displayName: 'E2E User', mail: 'e2e-ms@example.test', userPrincipalName: 'e2e-ms@example.test' },
    calendars: [{ id: 'e2e-outlook', name: 'E2E Outlook', canEdit: true, canShare: true, isDefaultCalendar: true, owner: { address: 'e2e-ms@example.test' } }],
    events: { 'e2e-outlook': [] } } });
}

// An iCalendar feed on the loopback for the subscription walk.
async function serveFeed() {
  const body = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//e2e//feed//EN', 'X-WR-CALNAME:E2E feed',
    'BEGIN:VEVENT', 'UID:feed-1@e2e', 'DTSTAMP:20260101T000000Z', 'DTSTART:20260320T010000Z', 'DTEND:20260320T020000Z', 'SUMMARY:E2E feed one', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:feed-2@e2e', 'DTSTAMP:20260101T000000Z', 'DTSTART;VALUE=DATE:20260325', 'DTEND;VALUE=DATE:20260326', 'SUMMARY:E2E feed two', 'END:VEVENT',
    'END:VCALENDAR', ''].join('\r\n');
  const server = createServer((req, res) => { res.writeHead(200, { 'content-type': 'text/calendar' }); res.end(body); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}/feed.ics` };
}

// A radicale on the loopback with a throwaway store, any user accepted.
async function startRadicale() {
  try { execFileSync('radicale', ['--version'], { stdio: 'ignore' }); } catch { return null; }
  const dir = mkdtempSync(join(tmpdir(), 'qv-radicale-'));
  const probe = createServer(); await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  const port = probe.address().port; probe.close();
  const proc = spawn('radicale', ['--server-hosts', `127.0.0.1:${port}`, '--storage-filesystem-folder', join(dir, 'store'), '--auth-type', 'none', '--rights-type', 'owner_only'], { stdio: 'ignore' });
  await sleep(1500);
  return { url: `http://127.0.0.1:${port}/e2e/`, stop: () => { proc.kill(); rmSync(dir, { recursive: true, force: true }); } };
}

// A store with series, an override, a lunar repeat, a multi-day and a single
// event in the current month, through the bridge as any page would do it.
async function seed(bridge) {
  const info = await bridge('app.info');
  const cals = await bridge('calendars.list');
  const cal = cals.find((c) => !c.readOnly) ?? cals[0];
  const month = info.today.slice(0, 8);
  const at = (d, hm) => `${month}${String(d).padStart(2, '0')}T${hm}:00Z`;
  const daily = await bridge('events.save', { event: { calendarId: cal.id, title: 'E2E daily', start: at(5, '01:00'), end: at(5, '02:00'), rrule: 'FREQ=DAILY;COUNT=10', tz: 'UTC' } });
  const weekly = await bridge('events.save', { event: { calendarId: cal.id, title: 'E2E weekly', start: at(3, '03:00'), end: at(3, '04:00'), rrule: 'FREQ=WEEKLY;COUNT=4', tz: 'UTC' } });
  await bridge('events.save', { event: { id: `${weekly.id}@0`, calendarId: cal.id, title: 'E2E weekly moved', start: at(10, '05:00'), end: at(10, '06:00') },
    scope: 'this', instanceStart: at(10, '03:00') });
  await bridge('events.save', { event: { calendarId: cal.id, title: 'E2E lunar', allDay: true, start: `${month}15`, end: `${month}16`, rrule: 'RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD' } });
  await bridge('events.save', { event: { calendarId: cal.id, title: 'E2E trip', allDay: true, start: `${month}20`, end: `${month}23` } });
  return { daily, cal, third: at(7, '01:00') };
}

async function walkControls({ session, click, key, viewIs, settle, check, lang, fake, bridge }) {
  const title = () => session.exec("return document.querySelector('.caption .title').textContent");
  const t0 = await title();
  await click('[data-act=next]'); await settle(); const t1 = await title();
  await click('[data-act=prev]'); await settle(); const t2 = await title();
  check(`${lang}: next and previous change the period and come back`, t1 !== t0 && t2 === t0, `${t0} / ${t1} / ${t2}`);
  await key('ArrowRight'); await settle(); await key('t'); await settle();
  check(`${lang}: T returns to today`, (await title()) === t0);
  const before = await session.exec("const b = document.querySelector('#view .month .num[tabindex=\"0\"]'); b.focus(); return +b.dataset.goto");
  await key('ArrowDown', 'document.activeElement'); await settle();
  check(`${lang}: arrows move the focused day`, (await session.exec('return +document.activeElement?.dataset.goto')) === before + 7);
  await key('t'); await settle();
  for (const v of ['week', 'day', 'agenda', 'year', 'month']) { await click(`.switch [data-view=${v}]`); await viewIs(v); }
  check(`${lang}: view switch`, true);
  await click('[data-act=menu]'); await settle();
  const items = await session.exec("return [...document.querySelectorAll('.app-menu [data-menu]')].map((b) => b.dataset.menu)");
  check(`${lang}: app menu`, ['newEvent', 'hide', 'devtools', 'reload', 'dataFolder', 'quit'].every((m) => items.includes(m)), items.join(','));
  await key('Escape'); await settle();
  // The editor: new event by key, cancel; a holiday opens read-only.
  await key('n'); await session.waitFor("return !!document.querySelector('#sheet form')");
  const fields = await session.exec("return ['title','allDay','startDate','startTime','endDate','endTime','tz','repeat','interval','scale','skip','lunarYears','endKind','calendarId','location','description','meetingUrl','showAs','visibility'].filter((n) => !document.querySelector('#sheet form').elements[n])");
  check(`${lang}: editor has every field`, fields.length === 0, fields.join(','));
  await session.exec("const f = document.querySelector('#sheet form'); f.elements.repeat.value = 'lunarYearly'; f.elements.repeat.dispatchEvent(new Event('input', {bubbles: true}));");
  await settle();
  check(`${lang}: lunar repeat shows its options`, await session.exec("return getComputedStyle(document.querySelector('#sheet .lunar-opts')).display !== 'none'"));
  await click('#sheet [data-act=cancel]'); await settle();
  await walkEditor({ session, click, settle, check, lang, fake });
  await click('[data-act=maximize]'); await settle(); await click('[data-act=maximize]'); await settle();
  await click('[data-act=sync]'); await settle();
  await dragInWeek({ session, settle, check, lang });
  const hol = await session.exec("const c = [...document.querySelectorAll('#view .month .day')].find((d) => d.querySelector('.hol')); return c ? c.dataset.day : null");
  if (hol) {
    await click(`#view .month .day[data-day="${hol}"] [data-goto]`); await viewIs('day');
    check(`${lang}: a holiday is a red day label, not a chip`, await session.exec("return !!document.querySelector('#view .col-head.off .hol') && !document.querySelector('#view .allday .chip[data-key^=\"kr-holiday-\"]')"));
    await key('m'); await viewIs('month');
  }
  // Search, its advanced form, and the selection bar.
  await key('/');
  check(`${lang}: / focuses the search box`, await session.exec("return document.activeElement?.name === 'q'"));
  await session.exec("const f = document.querySelector('.search-box'); f.q.value = arguments[0]; f.requestSubmit();", [fake ? (lang === 'ko' ? '회의' : 'review') : 'E2E']);
  await viewIs('search');
  await session.waitFor("return document.querySelectorAll('.results .row').length > 0");
  await click('[data-act=toggleAdvanced]'); await settle();
  await session.exec("document.querySelector('form[data-form=advanced]').requestSubmit()"); await settle();
  await session.waitFor("return document.querySelectorAll('.results .row').length > 0");
  await click('.results input[type=checkbox]'); await settle();
  check(`${lang}: selecting a row shows the selection bar`, await session.exec("return !document.querySelector('#selbar').hidden"));
  if (fake) {
    await click('#selbar [data-bulk=color]'); await settle();
    await click('.results input[type=checkbox]'); await settle();
    await click('#selbar [data-bulk=exportCsv]'); await settle();
    await click('#selbar [data-bulk=delete]');
    await session.waitFor("return !!document.querySelector('#modal [data-v=yes]')");
    await click('#modal [data-v=yes]'); await settle();
    await click('.results input[type=checkbox]'); await settle();
    const log = await session.exec("return window.qvFakeLog.filter((m) => m.method === 'events.bulk' || m.method === 'events.exportList').map((m) => [m.method, m.params.action || m.params.format, (m.params.csv || '').split('\\r\\n')[0]])");
    check(`${lang}: bulk recolour, CSV export and confirmed delete`, log.some((l) => l[0] === 'events.bulk' && l[1] === 'color')
      && log.some((l) => l[0] === 'events.exportList' && l[1] === 'csv' && /,/.test(l[2])) && log.some((l) => l[0] === 'events.bulk' && l[1] === 'delete'), JSON.stringify(log));
  }
  await click('#selbar [data-bulk=clear]');
  await key('Escape');
  await key('m'); await viewIs('month');
}

// An existing event: zone list, link, copy, More, RSVP, delete with scope.
async function walkEditor({ session, click, settle, check, lang, fake }) {
  // The seeded series meet on the 10th; today's week may hold none of them.
  if (!fake) {
    await click('#view .month .day:not(.other)[aria-label$="-10"] [data-goto]');
    await session.waitFor("return document.querySelector('#view')?.dataset.view === 'day'");
  }
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'w', bubbles: true}))");
  await session.waitFor("return document.querySelectorAll('#view .tgrid .ev').length > 0");
  const target = fake ? '#view .ev[data-key="e3"]' : '#view .tgrid .ev';
  await click(target);
  await session.waitFor("return !!document.querySelector('#sheet form')");
  await session.exec("const z = document.querySelector('#sheet select[name=tz]'); z.dispatchEvent(new FocusEvent('focus'));");
  await session.waitFor("return document.querySelectorAll('#sheet select[name=tz] option').length > 1");
  await session.exec("const f = document.querySelector('#sheet form'); f.elements.meetingUrl.value = 'https://meet.example.test/x'; f.elements.meetingUrl.dispatchEvent(new Event('input', {bubbles: true})); f.elements.description.value = 'notes https://docs.example.test/a'; f.elements.description.dispatchEvent(new Event('input', {bubbles: true}));");
  await settle();
  check(`${lang}: links in the description are live, Join shows`, await session.exec("return !!document.querySelector('#sheet .desc-links a[data-url=\"https://docs.example.test/a\"]') && !document.querySelector('#sheet .join').hidden"));
  if (fake) { await click('#sheet .join'); await click('#sheet .desc-links a'); }
  await click('#sheet [data-act=more]'); await click('#sheet [data-act=copy]'); await settle();
  if (fake) {
    await click('#sheet [data-act=more]'); await click('#sheet [data-act=exportIcs]'); await settle();
    await click('#sheet [data-act=more]'); await click('#sheet [data-act=invite]'); await settle();
    if (await session.exec("return !!document.querySelector('#sheet [data-rsvp=accepted]')")) { await click('#sheet [data-rsvp=accepted]'); await settle(); }
    await session.waitFor("return document.querySelector('#sheet').hidden || !!document.querySelector('#sheet form')");
    if (!(await session.exec("return document.querySelector('#sheet').hidden"))) await click('#sheet [data-act=cancel]');
    await click('#view .ev[data-key^="s1@"]');
    await session.waitFor("return !!document.querySelector('#sheet [data-act=delete]')");
    await click('#sheet [data-act=delete]');
    await session.waitFor("return !!document.querySelector('#modal [data-v=this]')");
    await click('#modal [data-v=this]'); await settle();
    const log = await session.exec("return window.qvFakeLog.map((m) => m.method)");
    const want = ['events.get', 'tz.list', 'app.openExternal', 'app.copyText', 'events.exportIcs', 'events.exportInvite', 'events.respond', 'events.delete'];
    check(`${lang}: editor controls reach their methods`, want.every((m) => log.includes(m)), want.filter((m) => !log.includes(m)).join(','));
  } else {
    await click('#sheet [data-act=cancel]');
  }
  await settle();
}

// The page's own marks from the input to the painted view: the month switch
// with 1,000 items in view and the week with 300 timed items.
async function measureSwitches({ session, bridge, fake, origin, seeded }) {
  const marks = (name) => session.exec(`const at = (m) => performance.getEntriesByName(arguments[0] + ':' + m).at(-1)?.startTime;
    const s = at('start'); return { total: Math.round(at('painted') - s), listed: Math.round(at('listed') - s), drawn: Math.round(at('drawn') - s) };`, [name]);
  const ready = "return !!document.querySelector('#view [role=grid]')";
  const run = async (name, n) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      await sleep(1000);
      await session.exec("performance.clearMeasures(); document.querySelector('[data-act=next]').click()");
      await session.waitFor(`return performance.getEntriesByName('${name}', 'measure').length > 0`);
      out.push(await marks(name));
    }
    return out;
  };
  if (fake) {
    await session.go(`${origin}?lang=en&sys=en-US&load=1000#/main`); await session.waitFor(ready);
    const month = await run('month-switch', 5);
    await session.go(`${origin}?lang=en&sys=en-US&load=300&view=week#/main`); await session.waitFor(ready);
    return { monthSwitch1000: month, weekSwitch300: await run('week-switch', 5) };
  }
  // The store gets 1,000 items in each of the next three months and 300 in
  // each of the next three weeks, so that every switch lists that many.
  const info = await bridge('app.info');
  const base = Date.parse(`${info.today}T00:00:00Z`);
  const day = (n) => new Date(base + n * 86400000).toISOString().slice(0, 10);
  const cal = seeded.cal.id;
  // Saved 200 to a script run: thousands of driver round trips are slow, and
  // the driver now and then fails to read back one of them.
  const saveAll = async (events) => {
    for (let i = 0; i < events.length; i += 200) {
      const replies = await session.execAsync(SAVE_ALL, [events.slice(i, i + 200)]);
      const failed = replies.find((r) => r.error);
      if (failed) throw new Error(`events.save: ${failed.error.message}`);
    }
  };
  await saveAll(Array.from({ length: 3000 }, (_, i) => {
    const d = 35 + (i % 90);
    const h = String(7 + (i % 12)).padStart(2, '0');
    return { calendarId: cal, title: `Load ${i}`, start: `${day(d)}T${h}:00:00Z`, end: `${day(d)}T${h}:30:00Z`, tz: 'UTC' };
  }));
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'm', bubbles: true}))");
  const month = await run('month-switch', 3);
  await saveAll(Array.from({ length: 900 }, (_, i) => {
    const d = 7 + (i % 21);
    const h = String(6 + (i % 14)).padStart(2, '0');
    return { calendarId: cal, title: `Week ${i}`, start: `${day(d)}T${h}:15:00Z`, end: `${day(d)}T${h}:45:00Z`, tz: 'UTC' };
  }));
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 't', bubbles: true})); document.dispatchEvent(new KeyboardEvent('keydown', {key: 'w', bubbles: true}))");
  return { monthSwitch1000: month, weekSwitch300: await run('week-switch', 3) };
}

// A step in the week view brings forward the week drawn ahead: it shows the
// week the caption names, opens at the day's start hour and takes the clicks.
async function checkStepAhead({ session, bridge, check }) {
  const startHour = Number((await bridge('settings.get')).dayStartHour ?? 7);
  const step = async (dir, scrollFirst) => {
    await sleep(1000);
    await session.exec(`const page = document.getElementById('view'); page.dataset.was = 'shown';
      if (arguments[1]) page.querySelector('.grid-scroll').scrollTop = 0;
      performance.clearMeasures(); document.querySelector('[data-act=' + arguments[0] + ']').click()`, [dir, scrollFirst]);
    await session.waitFor("return performance.getEntriesByName('week-switch', 'measure').length > 0");
    const got = await session.exec(`const page = document.getElementById('view'); const grid = page.querySelector('.grid-scroll');
      const r = grid.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      const days = [...page.querySelectorAll('.col-head .num')].map((x) => x.textContent);
      for (const p of document.querySelectorAll('.view-stack > .view')) delete p.dataset.was;
      return { ahead: !page.dataset.was, hit: page.contains(hit), scroll: grid.scrollTop, days, title: document.querySelector('#caption .title').textContent };`);
    const titled = got.days.length === 7 && [got.days[0], got.days[6]].every((d) => got.title.includes(d));
    return got.ahead && got.hit && got.scroll === Math.max(0, startHour * 48 - 10) && titled ? '' : JSON.stringify(got);
  };
  // Back to a week scrolled while in view: it opens at the day start again.
  const bad = [await step('next', false), await step('prev', true)].filter(Boolean);
  check('week step: the week drawn ahead comes forward at the day start and takes clicks', !bad.length, bad.join(' '));
  // The spares show nothing: the grid looks the same with them gone.
  const r = await session.exec("const r = document.querySelector('#view .grid-scroll').getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.floor)");
  const grid = async (name) => {
    await sleep(300);
    const f = join(out, `spares-${name}.png`);
    writeFileSync(f, await session.screenshot());
    // The overlay scroll bar on the right comes and goes: left out.
    execFileSync('convert', [f, '-crop', `${r[2] - 24}x${Math.min(r[3], 400)}+${r[0]}+${r[1]}`, '+repage', f]);
    return f;
  };
  const shown = await grid('there');
  await session.exec("for (const p of document.querySelectorAll('.view-stack > .spare')) p.style.display = 'none'");
  const gone = await grid('gone');
  await session.exec("for (const p of document.querySelectorAll('.view-stack > .spare')) p.style.removeProperty('display')");
  const diff = spawnSync('compare', ['-metric', 'AE', shown, gone, 'null:'], { encoding: 'utf8' });
  check('week step: nothing of the spare pages shows through', diff.stderr.trim() === '0', `differing pixels: ${diff.stderr.trim()}`);
}

// The window's own controls last: some of them hide or end the program.
async function walkWindow({ session, click, settle, check, fake, collect }) {
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'w', bubbles: true}))");
  await session.waitFor("return document.querySelectorAll('#view .tgrid .ev').length > 0");
  // Move an item one hour down by dragging it.
  await session.exec(`const ev = [...document.querySelectorAll('#view .tgrid .ev')].find((e) => !e.dataset.key.includes('@')) ?? document.querySelector('#view .tgrid .ev');
    const r = ev.getBoundingClientRect(); const x = r.left + 5; const y = r.top + 6;
    const fire = (type, yy, target) => target.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: x, clientY: yy, button: 0, pointerId: 1}));
    fire('pointerdown', y, ev); fire('pointermove', y + 24, window); fire('pointermove', y + 48, window); fire('pointerup', y + 48, window);`);
  await settle();
  if (await session.exec("return !!document.querySelector('#modal [data-v=this]')")) await click('#modal [data-v=this]');
  await settle();
  // Dragging an item's lower edge an hour down makes it end an hour later.
  const resized = await session.exec(`const ev = [...document.querySelectorAll('#view .tgrid .ev:not(.ro)')].find((e) => !e.dataset.key.includes('@'));
    if (!ev) return null;
    const r = ev.getBoundingClientRect(); const x = r.left + 5; const y = r.bottom - 2;
    const fire = (type, yy, target) => target.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: x, clientY: yy, button: 0, pointerId: 1}));
    fire('pointerdown', y, ev); fire('pointermove', y + 24, window); fire('pointermove', y + 48, window); fire('pointerup', y + 48, window);
    return { key: ev.dataset.key, minutes: Math.round((r.height + 2) / 48 * 60) };`);
  await settle();
  if (fake) {
    const moved = await session.exec("return window.qvFakeLog.filter((m) => m.method === 'events.move').at(-1)?.params ?? null");
    const minutes = moved ? (Date.parse(moved.end) - Date.parse(moved.start)) / 60000 : NaN;
    check("dragging an item's lower edge makes it longer", !!resized && Math.abs(minutes - resized.minutes - 60) <= 15, JSON.stringify({ resized, moved }));
  } else {
    const height = resized ? await session.exec("return document.querySelector(`#view .tgrid .ev[data-key=\"${arguments[0]}\"]`)?.getBoundingClientRect().height ?? 0", [resized.key]) : 0;
    check("dragging an item's lower edge makes it longer", !!resized && Math.abs(Math.round((height + 2) / 48 * 60) - resized.minutes - 60) <= 15, `${resized?.minutes} -> ${height}px`);
  }
  await click('.cal-list input[data-visible]'); await settle(); await click('.cal-list input[data-visible]'); await settle();
  await session.exec("document.querySelector('.caption .drag-fill').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0, detail: 1}))");
  await session.exec("document.querySelector('.edge[data-edge=\"8\"]').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))");
  for (const item of ['devtools', 'dataFolder']) { await click('[data-act=menu]'); await settle(); await click(`.app-menu [data-menu=${item}]`); await settle(); }
  await collect();
  if (!fake) { check('window controls', true); return; }
  await click('[data-act=minimize]'); await click('[data-act=close]');
  for (const item of ['hide', 'reload', 'quit']) { await click('[data-act=menu]'); await settle(); await click(`.app-menu [data-menu=${item}]`); await settle(); }
  await collect();
  const log = await session.exec("return window.qvFakeLog.map((m) => m.method)");
  const want = ['events.move', 'calendars.update', 'window.beginMove', 'window.beginResize', 'window.minimize', 'window.close',
    'app.hideMain', 'app.devtools', 'app.reload', 'app.openDataFolder', 'app.exit'];
  check('window and app menu controls reach their methods', want.every((m) => log.includes(m)), want.filter((m) => !log.includes(m)).join(','));
}

// Drag on an empty stretch of the grid opens a new event for that time.
async function dragInWeek({ session, settle, check, lang }) {
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'w', bubbles: true}))");
  await session.waitFor("return !!document.querySelector('#view .tgrid .col')");
  await session.exec(`const col = document.querySelectorAll('#view .tgrid .col')[0]; col.scrollIntoView({block: 'nearest'});
    const r = col.getBoundingClientRect(); const x = r.left + 10; const y0 = r.top + 48 * 14; const y1 = y0 + 48;
    const ev = (type, y, target) => target.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: x, clientY: y, button: 0, pointerId: 1}));
    ev('pointerdown', y0, col); ev('pointermove', y0 + 24, window); ev('pointermove', y1, window); ev('pointerup', y1, window);`);
  await session.waitFor("return !!document.querySelector('#sheet form')");
  const times = await session.exec("const f = document.querySelector('#sheet form'); return [f.elements.startTime.value, f.elements.endTime.value]");
  check(`${lang}: dragging on the grid creates an event of that length`, times[0] === '14:00' && times[1] === '15:00', times.join('-'));
  await session.exec("const f = document.querySelector('#sheet form'); f.elements.title.value = 'E2E dragged'; f.requestSubmit();");
  await session.waitFor("return document.querySelector('#sheet').hidden");
  await settle();
}

// Every listed occurrence is on the page: as a chip, under its day's "+n",
// or, for holidays, as its day's label.
async function checkMonthAgainstStore({ session, bridge, check, lang }) {
  const range = await session.exec("const d = [...document.querySelectorAll('#view .month .day')].map((c) => c.getAttribute('aria-label')); return [d[0], d[d.length - 1]]");
  const to = new Date(Date.parse(`${range[1]}T00:00:00Z`) + 86400000).toISOString().slice(0, 10);
  const listed = await bridge('events.list', { from: range[0], to });
  const page = await session.exec(`return {
    chips: [...document.querySelectorAll('#view .month .chip')].map((c) => c.dataset.key),
    more: Object.fromEntries([...document.querySelectorAll('#view .month .more')].map((b) => [b.dataset.more, parseInt(b.textContent.replace(/\\D/g, ''), 10)])),
    labels: [...document.querySelectorAll('#view .month .day')].flatMap((d) => [...d.querySelectorAll('.hol')].map((h) => d.getAttribute('aria-label') + ' ' + h.textContent)) }`);
  const chips = new Set(page.chips);
  const missing = [];
  for (const o of listed) {
    if (o.rsvp === 'declined') continue;
    if (o.holiday) { if (o.start >= range[0] && o.start <= range[1] && !page.labels.includes(`${o.start} ${o.title}`)) missing.push(`holiday ${o.start} ${o.title}`); continue; }
    if (!chips.has(o.instanceId || o.id) && !Object.keys(page.more).length) missing.push(`${o.title} ${o.start}`);
  }
  check(`${lang}: the month shows the occurrences the store lists (${listed.length})`, missing.length === 0, missing.slice(0, 5).join('; '));
}

// The third occurrence of the seeded daily series, edited "this and following".
async function checkFollowingSplit({ session, bridge, click, settle, check, seeded }) {
  const key = `${seeded.daily.id}@${Date.parse(seeded.third) / 1000}`;
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'm', bubbles: true}))");
  await session.waitFor(`return !!document.querySelector('#view .chip[data-key="${key}"]')`);
  await click(`#view .chip[data-key="${key}"]`);
  await session.waitFor("return !!document.querySelector('#sheet form')");
  await session.exec("const f = document.querySelector('#sheet form'); f.elements.title.value = 'E2E daily later'; f.requestSubmit();");
  await session.waitFor("return !!document.querySelector('#modal [data-v=following]')");
  await click('#modal [data-v=following]');
  await session.waitFor("return document.querySelector('#sheet').hidden");
  await settle();
  const master = await bridge('events.get', { id: seeded.daily.id });
  const list = await bridge('events.list', { from: seeded.third.slice(0, 10), to: seeded.third.slice(0, 8) + '28' });
  check('a "following" edit splits the series', /UNTIL=/.test(master.rrule) && !/COUNT=/.test(master.rrule)
    && list.some((o) => o.title === 'E2E daily later') && !list.some((o) => o.title === 'E2E daily' && o.start >= seeded.third), master.rrule);
}

async function checkFollowingRequest({ session, click, settle, check }) {
  await session.exec("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'w', bubbles: true}))");
  await session.waitFor("return !!document.querySelector('#view .ev[data-key^=\"s1@\"]')");
  await click('#view .ev[data-key^="s1@"]');
  await session.waitFor("return !!document.querySelector('#sheet form')");
  await session.exec("const f = document.querySelector('#sheet form'); f.elements.title.value = 'Stand-up (new time)'; f.requestSubmit();");
  await session.waitFor("return !!document.querySelector('#modal [data-v=following]')");
  await click('#modal [data-v=following]');
  await settle();
  const sent = await session.exec("return window.qvFakeLog.filter((m) => m.method === 'events.save').at(-1)?.params");
  check('a "following" edit sends the scope and the occurrence', sent?.scope === 'following' && !!sent.instanceStart && sent.event.title === 'Stand-up (new time)', JSON.stringify(sent));
}

main().catch((e) => { console.error(e); process.exit(1); });
