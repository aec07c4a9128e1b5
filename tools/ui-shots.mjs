#!/usr/bin/env node
// tools/ui-shots.mjs - the dev harness: the assembled document with the fake
// host, in a WebKitGTK browser driven by WebKitWebDriver, photographed in
// every main view, light and dark, English and Korean, and timed (month
// switch with 1,000 items, week view with 300). Needs a display (xvfb-run).
//
//   xvfb-run -a node tools/ui-shots.mjs [--doc build/default/ui/index.html] [--out build/default/ui-shots]
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { serveDocument } from './ui-serve.mjs';
import { startDriver, Session } from '../tests/e2e/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const opt = (name, fallback) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : fallback; };
const doc = opt('--doc', join(here, '..', 'build', 'default', 'ui', 'index.html'));
const out = opt('--out', join(here, '..', 'build', 'default', 'ui-shots'));
const browser = opt('--browser', '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser');
mkdirSync(out, { recursive: true });

const server = await serveDocument({ doc, fake: true });
const origin = `http://127.0.0.1:${server.address().port}/index.html`;
const driver = await startDriver();
const session = await Session.create(driver.base, { binary: browser, args: ['--automation'] });
const report = { shots: [], timings: {} };
try {
  await session.setWindowRect({ width: 1280, height: 800 }).catch(() => {});
  const open = async (query) => {
    await session.go(`${origin}?${query}#/main`);
    await session.waitFor("return !!document.querySelector('#view [role=grid], #view .agenda, #view .year') && (window.qvFakeCalls||[]).includes('events.list')");
    await settle();
  };
  const settle = () => session.execAsync('const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 150));');
  const key = (k) => session.exec(`document.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], bubbles: true}));`, [k]);
  const shot = async (name) => { await settle(); const file = join(out, `${name}.png`); writeFileSync(file, await session.screenshot()); report.shots.push(file); };

  for (const lang of opt('--only', '') ? [] : ['en', 'ko']) {
    for (const theme of ['light', 'dark']) {
      const q = `lang=${lang}&sys=${lang === 'ko' ? 'ko-KR' : 'en-US'}&theme=${theme}&weeks=1`;
      await open(q);
      for (const [k, view] of [['m', 'month'], ['w', 'week'], ['d', 'day'], ['a', 'agenda'], ['y', 'year']]) {
        await key(k);
        await session.waitFor(`return document.querySelector('#view').dataset.view === '${view}'`);
        await shot(`${view}-${theme}-${lang}`);
      }
      // The "+n" popover, the app menu and the series question.
      await key('m');
      await session.waitFor("return document.querySelector('#view').dataset.view === 'month'");
      if (await session.exec("const b = document.querySelector('.month .more'); if (b) b.click(); return !!b")) await shot(`month-popover-${theme}-${lang}`);
      await key('Escape');
      await session.exec("document.querySelector('[data-act=menu]').click()");
      await shot(`menu-${theme}-${lang}`);
      await key('Escape');
      await key('w');
      await session.waitFor("return document.querySelector('#view').dataset.view === 'week'");
      await session.exec("document.querySelector('.ev[data-key^=\"s1@\"]')?.click()");
      await session.waitFor("return !!document.querySelector('#sheet form')");
      await session.exec("document.querySelector('#sheet [data-act=delete]').click()");
      await session.waitFor("return !!document.querySelector('#modal [data-v=following]')");
      await shot(`scope-${theme}-${lang}`);
      await session.exec("document.querySelector('#modal [data-v=\"\"]').click(); document.querySelector('#sheet [data-act=cancel]').click()");
      await session.exec("document.querySelector('.ev[data-key=\"e3\"]')?.click()");
      await session.waitFor("return !!document.querySelector('#sheet form')");
      await shot(`editor-${theme}-${lang}`);
      await session.exec("const b = document.querySelector('#sheet .sheet-body'); b.scrollTop = b.scrollHeight;");
      await shot(`editor-lower-${theme}-${lang}`);
      await session.exec("document.querySelector('#sheet [data-act=cancel]').click()");
      await session.exec("const f = document.querySelector('.search-box'); f.q.value = arguments[0]; f.requestSubmit();", [lang === 'ko' ? '회의' : 'review']);
      await session.waitFor("return document.querySelector('#view').dataset.view === 'search'");
      await session.exec("document.querySelector('.results input[type=checkbox]')?.click()");
      await shot(`search-${theme}-${lang}`);
    }
  }

  // The areas of part two: settings tabs, sheets and dialogs over the main
  // window, then every widget route at its own size and the reminder pop-up.
  const only = opt('--only', '');
  const panels = async (lang, theme) => {
    const q = `lang=${lang}&sys=${lang === 'ko' ? 'ko-KR' : 'en-US'}&theme=${theme}&reminders=1&side=tasks`;
    await open(q);
    await shot(`tasks-${theme}-${lang}`);
    for (const tab of ['look', 'calendar', 'events', 'system', 'backups', 'accounts', 'calendars', 'widgets']) {
      await session.exec("document.querySelector('[data-act=menu]').click(); document.querySelector('.app-menu [data-menu=settings]').click()");
      await session.waitFor("return !!document.querySelector('#panel .tabs')");
      await session.exec('document.querySelector(`#panel [data-tab=${arguments[0]}]`).click()', [tab]);
      await session.waitFor(`return document.querySelector('#panel .panel')?.dataset.tab === '${tab}'`);
      await shot(`settings-${tab}-${theme}-${lang}`);
      await key('Escape');
    }
    const sheet = async (name, script, ready) => {
      await session.exec(script);
      await session.waitFor(ready);
      await shot(`${name}-${theme}-${lang}`);
      await key('Escape');
      await session.exec("document.querySelector('#modal')?.replaceChildren(); if (document.querySelector('#modal')) document.querySelector('#modal').hidden = true;");
    };
    const openCal = "document.querySelector('[data-act=menu]').click(); document.querySelector('.app-menu [data-menu=calendars]').click();";
    await session.exec(openCal); await session.waitFor("return !!document.querySelector('[data-cal-share=cal-work]')");
    await sheet('sharing', "document.querySelector('[data-cal-share=cal-work]').click()", "return !!document.querySelector('#panel .people')");
    await session.exec(openCal); await session.waitFor("return !!document.querySelector('[data-cal-share=cal-family]')");
    await sheet('publish', "document.querySelector('[data-cal-share=cal-family]').click()", "return !!document.querySelector('#panel .pub')");
    for (const kind of ['caldav', 'webcal', 'holiday']) {
      await session.exec("document.querySelector('[data-act=menu]').click(); document.querySelector('.app-menu [data-menu=accounts]').click();");
      await session.waitFor(`return !!document.querySelector('[data-add=${kind}]')`);
      await session.exec(`document.querySelector('[data-add=${kind}]').click()`);
      await session.waitFor("return !!document.querySelector('#panel .add-form')");
      if (kind === 'webcal') {
        await session.exec("const f = document.querySelector('#panel .add-form'); f.elements.url.value = 'https://feeds.example.test/team.ics'; f.elements.url.dispatchEvent(new Event('change', {bubbles: true})); document.querySelector('[data-add-act=preview]').click()");
        await session.waitFor("return !!document.querySelector('#panel .preview-line')");
      }
      await shot(`add-${kind}-${theme}-${lang}`);
      await key('Escape');
    }
    await sheet('signin', "document.querySelector('[data-act=menu]').click(); document.querySelector('.app-menu [data-menu=accounts]').click(); setTimeout(() => document.querySelector('[data-add=google]').click(), 300)",
      "return !!document.querySelector('#modal form input')");
    await sheet('import', "document.querySelector('[data-act=menu]').click(); document.querySelector('.app-menu [data-menu=import]').click()", "return !!document.querySelector('#panel [data-import]')");
    await sheet('reminders-view', "document.querySelector('[data-act=reminders]').click()", "return document.querySelectorAll('#panel .card').length > 0");
  };
  const widgets = async (lang, theme) => {
    const q = `lang=${lang}&sys=${lang === 'ko' ? 'ko-KR' : 'en-US'}&theme=${theme}&reminders=1`;
    const routes = [['miniMonth', 300, 320], ['miniAgenda', 300, 420], ['miniApp', 340, 560], ['month', 760, 560], ['week', 820, 520], ['reminder', 380, 260]];
    for (const [kind, w, hgt] of routes) {
      const hash = kind === 'reminder' ? '#/reminder' : `#/widget/${kind}?id=w-${kind}`;
      await session.go(`${origin}?${q}${hash}`);
      await session.waitFor("return !!document.querySelector('.widget .w-body') && (window.qvFakeCalls||[]).includes(document.querySelector('.reminder-popup') ? 'reminders.pending' : 'events.list')");
      // The window has a least size; the widget's own frame is sized instead.
      await session.exec("const a = document.getElementById('app'); a.style.width = arguments[0] + 'px'; a.style.height = arguments[1] + 'px';", [w, hgt]);
      await settle();
      // Cut from the whole view: WebKit's element screenshots come out partly black.
      const small = async (name) => { await settle(); const f = join(out, `${name}.png`); writeFileSync(f, await session.screenshot());
        execFileSync('convert', [f, '-crop', `${w}x${hgt}+0+0`, '+repage', f]); report.shots.push(f); };
      await small(`widget-${kind}-${theme}-${lang}`);
      if (kind !== 'reminder' && theme === 'light') {
        await session.exec("document.querySelector('[data-wact=gear]').click()");
        await session.waitFor("return !!document.querySelector('.w-menu')");
        await small(`widget-${kind}-gear-${theme}-${lang}`);
      }
    }
  };
  for (const lang of ['en', 'ko']) {
    for (const theme of ['light', 'dark']) {
      if (only !== 'widgets') await panels(lang, theme);
      if (only !== 'panels') await widgets(lang, theme);
    }
  }
  if (only) { writeFileSync(join(out, 'report.json'), JSON.stringify(report, null, 2)); process.exit(0); }

  // Timings: the page's own marks, from the input to the painted view.
  // Whole: input to painted; listed: the reply arrived; drawn: the DOM is built.
  const measure = (name) => session.exec(`const at = (m) => performance.getEntriesByName(arguments[0] + ':' + m).at(-1)?.startTime;
    const s = at('start'); return { total: Math.round(at('painted') - s), listed: Math.round(at('listed') - s), drawn: Math.round(at('drawn') - s) };`, [name]);
  await open('lang=en&sys=en-US&load=1000');
  const month = [];
  const pause = () => new Promise((r) => setTimeout(r, 1000));
  for (let i = 0; i < 6; i++) {
    await pause();
    await session.exec("performance.clearMeasures(); document.querySelector('[data-act=next]').click()");
    await session.waitFor("return performance.getEntriesByName('month-switch', 'measure').length > 0");
    month.push(await measure('month-switch'));
  }
  report.timings.monthSwitch1000 = month;
  report.timings.monthChips = await session.exec("return document.querySelectorAll('.month .chip').length");
  await open('lang=en&sys=en-US&load=300&view=week');
  const week = [];
  for (let i = 0; i < 6; i++) {
    await pause();
    await session.exec("performance.clearMeasures(); document.querySelector('[data-act=next]').click()");
    await session.waitFor("return performance.getEntriesByName('week-switch', 'measure').length > 0");
    week.push(await measure('week-switch'));
  }
  report.timings.weekView300 = week;
  report.timings.weekItems = await session.exec("return document.querySelectorAll('.tgrid .ev, .tgrid .chip').length");
  await shot('week-300-light-en');
  writeFileSync(join(out, 'report.json'), JSON.stringify(report, null, 2));
  console.log(JSON.stringify(report.timings));
} finally {
  await session.close();
  driver.proc.kill();
  server.close();
}
