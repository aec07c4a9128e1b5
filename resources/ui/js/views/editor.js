// js/views/editor.js - the event editor sheet. It holds its own form state
// (the store only knows it is open), reads the stored row, and saves through
// the series question when one occurrence of a series is changed.
import { h, $, isColor, safeUrl, linkify } from '../dom.js';
import { t } from '../i18n.js';
import { call } from '../bridge.js';
import { dayFromIso, isoFromDay, ymdOfDay, weekdayOfDay, daysInMonth, localToUtc, utcToLocal, parseInstant, formatInstant, MS_MIN } from '../time.js';
import { formFromRule, ruleFromForm, isLunarRule, RRULE_DAYS } from '../rrule.js';
import { store, actions, settingOf, zone, PALETTE, weekdayNames, toast } from './ctx.js';
import { askScope, confirmDelete } from './dialogs.js';

const REMINDER_CHOICES = [0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10080];
const ALLDAY_REMINDER_CHOICES = [0, -540, 900];
let editorZones = null;

const pad = (n) => String(n).padStart(2, '0');
const minToText = (m) => `${pad(Math.floor(m / 60))}:${pad(m % 60)}`;
const textToMin = (s) => { const m = /^(\d\d?):(\d\d)/.exec(s || ''); return m ? +m[1] * 60 + +m[2] : 0; };

// The start as the repeat form needs it.
function startFacts(day) {
  const { d, y, m } = ymdOfDay(day);
  const n = Math.ceil(d / 7);
  return { day, weekday: weekdayOfDay(day), monthDay: d, month: m, weekOfMonth: d + 7 > daysInMonth(y, m) ? -1 : n };
}

function calendarProvider(cal) {
  const acc = store.get().accounts.find((a) => a.id === cal?.accountId);
  return acc?.provider ?? 'local';
}
const isSyncedCalendar = (cal) => ['google', 'microsoft', 'caldav'].includes(calendarProvider(cal));

// item: an occurrence from a listing, or null for a new event; seed: times
// for a new one {startDay, startMin, endDay, endMin, allDay}.
export async function openEditor(item, seed) {
  let row = null;
  if (item && item.id && !item.holiday) {
    try {
      row = await call('events.get', { id: item.id });
      if (!row.rrule && item.masterId && item.masterId !== row.id) {
        const master = await call('events.get', { id: item.masterId }).catch(() => null);
        if (master) row = { ...row, seriesRule: master.rrule };
      }
    } catch (e) { toast(e.message, 'error'); return; }
  }
  const s = store.get();
  const tz = zone();
  const writable = s.calendars.filter((c) => !c.readOnly);
  const cal = s.calendars.find((c) => c.id === (row?.calendarId ?? item?.calendarId));
  const readOnly = !!(item?.holiday || item?.readOnly || row?.readOnly || (cal && cal.readOnly));
  const src = { ...(item ?? {}), ...(row ?? {}) };
  // Times come from the occurrence, not from the stored series start.
  const span = item?.span;
  const ev = {
    id: row?.id ?? '', calendarId: src.calendarId || settingOf('defaultCalendarId', '') || writable[0]?.id || '',
    title: src.title ?? '', allDay: seed?.allDay ?? !!src.allDay, tz: src.tz || tz,
    location: src.location ?? '', description: src.description ?? '', color: isColor(src.color) && src.color !== cal?.color ? src.color : '',
    rrule: src.rrule || src.seriesRule || '', reminders: Array.isArray(src.reminders) ? [...src.reminders] : null,
    attendees: Array.isArray(src.attendees) ? src.attendees.map((a) => ({ ...a })) : [], meetingUrl: src.meetingUrl ?? '',
    showAs: src.showAs || 'busy', visibility: src.visibility || 'default', rsvp: src.rsvp ?? '', organizer: src.organizer ?? '',
  };
  let startDay; let startMin; let endDay; let endMin;
  if (span) {
    if (span.allDay) { startDay = span.startDay; endDay = span.endDay - 1; startMin = 540; endMin = 600; } else {
      const a = utcToLocal(span.startMs, ev.tz); const b = utcToLocal(span.endMs, ev.tz);
      startDay = a.day; startMin = a.min; endDay = b.day; endMin = b.min;
    }
  } else {
    startDay = seed?.startDay ?? s.cursor; startMin = seed?.startMin ?? 540;
    const dur = settingOf('defaultDuration', 60);
    endDay = seed?.endDay ?? startDay; endMin = seed?.endMin ?? Math.min(1439, startMin + dur);
    if (ev.allDay) endDay = (seed?.endDay ?? startDay + 1) - 1;
  }
  if (!ev.reminders) {
    const def = ev.allDay ? settingOf('defaultAllDayReminder', -99999) : settingOf('defaultReminder', -1);
    ev.reminders = def >= 0 || (ev.allDay && def !== -99999) ? [def] : [];
  }
  const context = { item, row, readOnly, isNew: !row, instanceStart: item?.instanceStart ?? null, isRecurring: !!item?.isRecurring && !!item?.instanceStart };
  const form = formFromRule(ev.rrule, startFacts(startDay));
  // A UTC UNTIL shows as its date in the event's zone.
  const u = /UNTIL=(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)Z/i.exec(ev.rrule);
  if (u && !ev.allDay) form.until = isoFromDay(utcToLocal(parseInstant(`${u[1]}-${u[2]}-${u[3]}T${u[4]}:${u[5]}:${u[6]}Z`), ev.tz).day);
  form.lunarYears = 10;
  buildSheet(ev, { startDay, startMin, endDay, endMin }, form, context);
}

function buildSheet(ev, times, form, ctx) {
  const s = store.get();
  const sheet = $('#sheet');
  const dis = ctx.readOnly ? { disabled: true } : {};
  const field = (label, ...control) => h('label', { class: 'field' }, h('span', { class: 'lbl' }, label), ...control);
  const opt = (value, label, cur) => h('option', { value, selected: String(value) === String(cur) }, label);
  const cals = s.calendars.filter((c) => !c.readOnly || c.id === ev.calendarId);
  const dayNames = weekdayNames('short');
  const self = ev.attendees.find((a) => a.self);
  const invited = self && !self.organizer;

  const zoneSelect = h('select', { name: 'tz', ...dis, 'aria-label': t('event.zone') }, opt(ev.tz, ev.tz, ev.tz));
  zoneSelect.addEventListener('focus', () => fillZones(zoneSelect, ev.tz), { once: true });
  const reminderList = h('div', { class: 'reminders' });
  const attendeeList = h('div', { class: 'attendees' });
  const lunarInfo = h('span', { class: 'lunar-start' });
  const descLinks = h('div', { class: 'desc-links' }, linkify(ev.description));

  const f = h('form', { class: 'editor', 'aria-label': t(ctx.isNew ? 'event.new' : 'event.edit'), autocomplete: 'off' },
    h('header', { class: 'sheet-head' },
      h('input', { class: 'title-input', name: 'title', value: ev.title, placeholder: t('event.titlePlaceholder'), 'aria-label': t('event.title'), ...dis }),
      ctx.readOnly ? h('span', { class: 'ro-badge' }, t('event.readOnly')) : null),
    h('div', { class: 'sheet-body' },
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'allDay', checked: ev.allDay, ...dis }), t('event.allDay')),
      h('div', { class: 'times' },
        field(t('event.start'), h('input', { type: 'date', name: 'startDate', value: isoFromDay(times.startDay), ...dis }),
          h('input', { type: 'time', name: 'startTime', step: 900, value: minToText(times.startMin), ...dis })),
        field(t('event.end'), h('input', { type: 'date', name: 'endDate', value: isoFromDay(times.endDay), ...dis }),
          h('input', { type: 'time', name: 'endTime', step: 900, value: minToText(times.endMin), ...dis })),
        field(t('event.zone'), zoneSelect)),
      h('fieldset', { class: 'repeat' }, h('legend', null, t('event.repeat')),
        h('select', { name: 'repeat', 'aria-label': t('event.repeat'), ...dis },
          ['none', 'daily', 'weekly', 'monthlyDate', 'monthlyWeekday', 'yearly', 'lunarYearly', 'lunarMonthly']
            .map((k) => opt(k, t(`repeat.${k}`), form.kind))),
        h('div', { class: 'rep-opts' },
          field(t('repeat.every'), h('input', { type: 'number', name: 'interval', min: 1, max: 99, value: form.interval, ...dis })),
          h('div', { class: 'weekdays', role: 'group', 'aria-label': t('repeat.onDays') },
            RRULE_DAYS.map((d, i) => h('label', { class: 'wd' }, h('input', { type: 'checkbox', name: 'wd', value: d, checked: form.days.includes(d), ...dis }), dayNames[i]))),
          h('div', { class: 'lunar-opts' },
            field(t('repeat.scale'), h('select', { name: 'scale', ...dis }, opt('DANGI', t('lunar.korean'), form.scale), opt('CHINESE', t('lunar.chinese'), form.scale))),
            field(t('repeat.skip'), h('select', { name: 'skip', ...dis }, ['OMIT', 'FORWARD', 'BACKWARD'].map((k) => opt(k, t(`repeat.skip${k}`), form.skip)))),
            field(t('repeat.lunarStart'), lunarInfo),
            h('label', { class: 'field years' }, h('span', { class: 'lbl' }, t('repeat.lunarYears')),
              h('input', { type: 'number', name: 'lunarYears', min: 1, max: 50, value: form.lunarYears, ...dis }))),
          field(t('repeat.ends'), h('select', { name: 'endKind', ...dis }, opt('never', t('repeat.never'), form.end), opt('until', t('repeat.until'), form.end), opt('count', t('repeat.count'), form.end)),
            h('input', { type: 'date', name: 'until', value: form.until, ...dis }),
            h('input', { type: 'number', name: 'count', min: 1, max: 999, value: form.count, ...dis })))),
      field(t('event.reminders'), reminderList),
      field(t('event.calendar'), h('select', { name: 'calendarId', ...dis }, cals.map((c) => opt(c.id, c.name, ev.calendarId)))),
      field(t('event.color'), h('div', { class: 'swatches', role: 'radiogroup' },
        h('button', { type: 'button', class: `sw none${ev.color ? '' : ' on'}`, 'data-color': '', 'aria-label': t('event.calendarColor'), ...dis }),
        PALETTE.map((c) => h('button', { type: 'button', class: `sw${ev.color === c ? ' on' : ''}`, 'data-color': c, style: { '--c': c }, 'aria-label': c, ...dis })))),
      field(t('event.location'), h('input', { name: 'location', value: ev.location, ...dis })),
      field(t('event.description'), h('textarea', { name: 'description', rows: 3, ...dis }), descLinks),
      field(t('event.meeting'), h('input', { name: 'meetingUrl', value: ev.meetingUrl, placeholder: 'https://', ...dis }),
        h('button', { type: 'button', class: 'join', 'data-act': 'join' }, t('event.join'))),
      field(t('event.attendees'), attendeeList),
      h('div', { class: 'row2' },
        field(t('event.showAs'), h('select', { name: 'showAs', ...dis }, opt('busy', t('event.busy'), ev.showAs), opt('free', t('event.free'), ev.showAs))),
        field(t('event.visibility'), h('select', { name: 'visibility', ...dis },
          ['default', 'public', 'private', 'confidential'].map((v) => opt(v, t(`visibility.${v}`), ev.visibility))))),
      invited ? h('div', { class: 'rsvp', role: 'group', 'aria-label': t('rsvp.question') }, h('span', null, t('rsvp.question')),
        ['accepted', 'tentative', 'declined'].map((r) => h('button', { type: 'button', 'data-rsvp': r, 'aria-pressed': (ev.rsvp || self.response) === r ? 'true' : 'false' }, t(`rsvp.${r}`)))) : null),
    h('footer', { class: 'sheet-foot' },
      ctx.isNew || ctx.readOnly ? null : h('button', { type: 'button', class: 'danger', 'data-act': 'delete' }, t('common.delete')),
      h('div', { class: 'more-wrap' }, h('button', { type: 'button', 'data-act': 'more', 'aria-haspopup': 'menu' }, t('event.more')),
        h('div', { class: 'menu', role: 'menu', hidden: true },
          ctx.isNew ? null : h('button', { type: 'button', role: 'menuitem', 'data-act': 'exportIcs' }, t('event.exportIcs')),
          ctx.isNew ? null : h('button', { type: 'button', role: 'menuitem', 'data-act': 'invite' }, t('event.exportInvite')),
          h('button', { type: 'button', role: 'menuitem', 'data-act': 'copy' }, t('event.copy')),
          ctx.readOnly ? null : h('button', { type: 'button', role: 'menuitem', 'data-act': 'duplicate' }, t('event.duplicate')))),
      h('span', { class: 'grow' }),
      h('button', { type: 'button', 'data-act': 'cancel' }, t(ctx.readOnly ? 'common.close' : 'common.cancel')),
      ctx.readOnly ? null : h('button', { type: 'submit', class: 'primary' }, t('common.save'))));
  f.elements.description.value = ev.description;

  const drawReminders = () => {
    const choices = ev.allDay ? ALLDAY_REMINDER_CHOICES : REMINDER_CHOICES;
    reminderList.replaceChildren(...ev.reminders.map((m, i) => h('span', { class: 'pill' }, reminderText(m, ev.allDay),
      ctx.readOnly ? null : h('button', { type: 'button', 'data-rm': i, 'aria-label': t('common.remove') }, '×'))),
    ctx.readOnly ? '' : h('select', { name: 'addReminder', 'aria-label': t('event.addReminder') }, opt('', t('event.addReminder'), ''),
      choices.filter((m) => !ev.reminders.includes(m)).map((m) => opt(m, reminderText(m, ev.allDay), ''))));
  };
  const drawAttendees = () => {
    attendeeList.replaceChildren(...ev.attendees.map((a, i) => h('div', { class: 'att' },
      h('span', { class: `resp ${a.response || 'needsAction'}`, title: t(`resp.${a.response || 'needsAction'}`) }),
      h('span', { class: 'who' }, a.name ? `${a.name} <${a.email}>` : a.email),
      a.organizer ? h('span', { class: 'badge' }, t('event.organizer')) : null,
      h('label', { class: 'check small' }, h('input', { type: 'checkbox', 'data-req': i, checked: a.required !== false, ...dis }), t('event.required')),
      ctx.readOnly ? null : h('button', { type: 'button', 'data-ra': i, 'aria-label': t('common.remove') }, '×'))),
    ctx.readOnly ? '' : h('div', { class: 'add-att' }, h('input', { name: 'newAttendee', type: 'text', placeholder: t('event.addAttendee'), 'aria-label': t('event.addAttendee') }),
      h('label', { class: 'check small' }, h('input', { type: 'checkbox', name: 'notifyAttendees' }), t('event.notify'))));
  };
  const sync = () => {
    const kind = f.elements.repeat.value;
    const allDay = f.elements.allDay.checked;
    f.classList.toggle('all-day', allDay);
    f.dataset.repeat = kind;
    f.dataset.ends = f.elements.endKind.value;
    const cal = s.calendars.find((c) => c.id === f.elements.calendarId.value);
    f.classList.toggle('synced', isSyncedCalendar(cal));
    const join = f.querySelector('.join');
    join.hidden = !safeUrl(f.elements.meetingUrl.value);
    if (kind.startsWith('lunar')) showLunarStart(lunarInfo, f.elements.startDate.value, f.elements.scale.value);
  };
  drawReminders(); drawAttendees(); sync();

  f.addEventListener('input', (e) => {
    if (e.target.name === 'description') descLinks.replaceChildren(...linkify(e.target.value));
    if (e.target.name === 'allDay') { ev.allDay = e.target.checked; ev.reminders = []; drawReminders(); }
    if (e.target.name === 'addReminder' && e.target.value !== '') { ev.reminders.push(+e.target.value); ev.reminders.sort((a, b) => a - b); drawReminders(); }
    if (e.target.dataset.req) ev.attendees[+e.target.dataset.req].required = e.target.checked;
    sync();
  });
  f.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target.name === 'newAttendee') {
      e.preventDefault();
      const email = e.target.value.trim();
      if (/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) && !ev.attendees.some((a) => a.email === email)) {
        ev.attendees.push({ email, name: '', response: 'needsAction', required: true, self: false, organizer: false });
        drawAttendees();
        f.elements.newAttendee?.focus();
      } else if (email) toast(t('event.badEmail'), 'error');
    }
    if (e.key === 'Escape') { e.preventDefault(); closeEditor(); }
  });
  f.addEventListener('click', async (e) => {
    const el = e.target.closest('button, a[data-url]');
    if (!el) return;
    if (el.dataset.url) { actions.openUrl(el.dataset.url); return; }
    if (el.dataset.rm) { ev.reminders.splice(+el.dataset.rm, 1); drawReminders(); return; }
    if (el.dataset.ra) { ev.attendees.splice(+el.dataset.ra, 1); drawAttendees(); return; }
    if ('color' in el.dataset) { ev.color = el.dataset.color; for (const b of f.querySelectorAll('.sw')) b.classList.toggle('on', b === el); return; }
    if (el.dataset.rsvp) { await respond(ctx, el.dataset.rsvp); return; }
    const act = el.dataset.act;
    if (act === 'cancel') closeEditor();
    else if (act === 'join') actions.openUrl(f.elements.meetingUrl.value);
    else if (act === 'more') { const m = el.nextElementSibling; m.hidden = !m.hidden; if (!m.hidden) m.querySelector('button')?.focus(); }
    else if (act === 'delete') await deleteFromEditor(ctx, ev);
    else if (act === 'exportIcs') await runQuiet(() => call('events.exportIcs', { id: ev.id }));
    else if (act === 'invite') await runQuiet(() => call('events.exportInvite', { id: ev.id, organizer: settingOf('inviteEmail', '') }));
    else if (act === 'copy') { await call('app.copyText', { text: summaryText(collect(f, ev, form), f) }); toast(t('event.copied')); }
    else if (act === 'duplicate') { const copy = collect(f, ev, form); closeEditor(); openCopy(copy); }
  });
  f.addEventListener('submit', (e) => { e.preventDefault(); if (!ctx.readOnly) save(f, ev, form, ctx); });

  sheet.replaceChildren(f);
  sheet.hidden = false;
  store.set({ editor: { id: ev.id } });
  if (!ctx.readOnly) f.elements.title.focus(); else f.querySelector('[data-act=cancel]').focus();
}

function reminderText(m, allDay) {
  if (allDay && m < 0) return t('reminder.onDayAt', { time: minToText(-m) });
  if (allDay && m > 0 && m < 1440) return t('reminder.dayBeforeAt', { time: minToText(1440 - m) });
  if (m === 0) return t('reminder.atStart');
  if (m % 1440 === 0) return t('reminder.days', { n: m / 1440 });
  if (m % 60 === 0) return t('reminder.hours', { n: m / 60 });
  return t('reminder.minutes', { n: m });
}

async function fillZones(select, current) {
  try {
    editorZones ??= await call('tz.list');
    const ids = new Set();
    select.replaceChildren(...editorZones.filter((z) => z.id && !ids.has(z.id) && ids.add(z.id))
      .map((z) => h('option', { value: z.id, selected: z.id === current }, `${z.name || z.id}`)));
    if (!ids.has(current)) select.prepend(h('option', { value: current, selected: true }, current));
  } catch (e) { toast(e.message, 'error'); }
}

async function showLunarStart(el, iso, scale) {
  try {
    const r = await call('lunar.range', { from: iso, to: iso, type: scale === 'CHINESE' ? 'chinese' : 'korean' });
    const v = r[iso];
    el.textContent = v ? t('lunar.date', { m: v[0], d: v[1], leap: v[2] ? t('lunar.leap') : '' }) : '';
  } catch { el.textContent = ''; }
}

// The form as an event object for "events.save".
function collect(f, ev, form) {
  const el = f.elements;
  const allDay = el.allDay.checked;
  const tz = el.tz.value || ev.tz;
  const startDay = dayFromIso(el.startDate.value);
  let endDay = dayFromIso(el.endDate.value);
  if (!(endDay >= startDay)) endDay = startDay;
  let start; let end;
  if (allDay) { start = isoFromDay(startDay); end = isoFromDay(endDay + 1); } else {
    const a = localToUtc(startDay, textToMin(el.startTime.value), tz);
    let b = localToUtc(endDay, textToMin(el.endTime.value), tz);
    if (b <= a) b = a + settingOf('defaultDuration', 60) * MS_MIN;
    start = formatInstant(a); end = formatInstant(b);
  }
  const repeat = { ...form, kind: el.repeat.value, interval: +el.interval.value, days: [...f.querySelectorAll('input[name=wd]:checked')].map((x) => x.value),
    end: el.endKind.value, until: el.until.value, count: +el.count.value, scale: el.scale.value, skip: el.skip.value, allDay };
  const untilDay = dayFromIso(el.until.value);
  if (!allDay && Number.isFinite(untilDay)) repeat.untilUtc = formatInstant(localToUtc(untilDay, 1439, tz) + 59000).replace(/[-:]/g, '');
  const meetingUrl = el.meetingUrl.value.trim();
  const out = {
    id: ev.id, calendarId: el.calendarId.value, title: el.title.value.trim(), allDay, start, end, tz: allDay ? '' : tz,
    rrule: ruleFromForm(repeat, { ...(startFacts(startDay)) }), reminders: [...ev.reminders], color: ev.color,
    location: el.location.value, description: el.description.value, meetingUrl, showAs: el.showAs.value,
    visibility: el.visibility.value, attendees: ev.attendees,
  };
  if (el.notifyAttendees) out.notifyAttendees = el.notifyAttendees.checked;
  return { event: out, lunarYears: Math.min(50, Math.max(1, +el.lunarYears.value || 10)) };
}

async function save(f, ev, form, ctx) {
  const { event, lunarYears } = collect(f, ev, form);
  const params = { event };
  if (isLunarRule(event.rrule)) params.lunarYears = lunarYears;
  if (!ctx.isNew && ctx.isRecurring && ctx.row?.calendarId === event.calendarId) {
    const scope = await askScope(false);
    if (!scope) return;
    params.scope = scope;
    params.instanceStart = ctx.instanceStart;
    // An occurrence does not carry the series rule on "this".
    if (scope === 'this') delete event.rrule;
  }
  try {
    const saved = await call('events.save', params);
    closeEditor();
    if (saved?.lunarExpanded) toast(t('event.lunarExpanded', { n: saved.lunarExpanded }));
    actions.refresh();
  } catch (e) { toast(e.message, 'error'); }
}

async function deleteFromEditor(ctx, ev) {
  const params = { id: ev.id };
  if (ctx.isRecurring) {
    const scope = await askScope(true);
    if (!scope) return;
    params.scope = scope; params.instanceStart = ctx.instanceStart;
  } else if (!(await confirmDelete(ev.title))) return;
  try { await call('events.delete', params); closeEditor(); actions.refresh(); } catch (e) { toast(e.message, 'error'); }
}

async function respond(ctx, response) {
  try {
    await call('events.respond', { id: ctx.row?.id ?? ctx.item.id, response });
    toast(t(`rsvp.${response}`));
    closeEditor(); actions.refresh();
  } catch (e) { toast(e.message, 'error'); }
}

async function runQuiet(fn) {
  try { const r = await fn(); if (r) toast(t('common.saved', { path: String(r === true ? '' : r) })); } catch (e) { toast(e.message, 'error'); }
}

function summaryText({ event }, f) {
  const lines = [event.title || t('event.untitled'), `${f.elements.startDate.value} ${event.allDay ? '' : f.elements.startTime.value} – ${f.elements.endDate.value} ${event.allDay ? '' : f.elements.endTime.value}`.trim()];
  if (event.location) lines.push(event.location);
  if (event.meetingUrl) lines.push(event.meetingUrl);
  if (event.description) lines.push('', event.description);
  return lines.join('\n');
}

function openCopy({ event }) {
  const sp = event.allDay ? { allDay: true, startDay: dayFromIso(event.start), endDay: dayFromIso(event.end) }
    : { allDay: false, startMs: parseInstant(event.start), endMs: parseInstant(event.end) };
  openEditor({ ...event, id: '', instanceId: '', span: sp, isRecurring: false, instanceStart: null }, null)
    .then(() => {});
}

export function closeEditor() {
  const sheet = $('#sheet');
  sheet.replaceChildren();
  sheet.hidden = true;
  store.set({ editor: null });
  actions.focusView?.();
}
