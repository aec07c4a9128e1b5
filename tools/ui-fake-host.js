// tools/ui-fake-host.js - a stand-in for the native web view host, injected
// by tools/ui-serve.mjs --fake only: it answers every bridge method from
// canned data so that the document can be looked at and timed without the
// program. Query keys: lang (titles), load=<n> (n generated items in every
// listing), theme, lunar, weeks (week numbers), today (YYYY-MM-DD).
(function () {
  'use strict';
  const q = new URLSearchParams(location.search);
  const ko = (q.get('lang') || q.get('sys') || '').startsWith('ko');
  const today = q.get('today') || '2026-03-18';
  const load = +(q.get('load') || 0);
  const DAY = 86400000;
  const dayOf = (iso) => Math.floor(Date.parse(iso.slice(0, 10) + 'T00:00:00Z') / DAY);
  const isoOf = (d) => new Date(d * DAY).toISOString().slice(0, 10);
  const inst = (d, min) => new Date(d * DAY + min * 60000 - 9 * 3600000).toISOString().replace('.000', '');
  const listeners = [];
  const calls = [];
  let nativeStrings = {};
  const L = (en, k) => (ko ? k : en);

  const accounts = [
    { id: 'acc-local', provider: 'local', name: L('My calendars', '내 캘린더'), hidden: false, order: 0 },
    { id: 'acc-google', provider: 'google', name: 'jimin.park@example.test', hidden: false, order: 1 },
    { id: 'acc-holiday', provider: 'holiday', name: L('Holidays', '공휴일'), hidden: false, order: 2 },
    { id: 'acc-webcal', provider: 'webcal', name: L('Subscriptions', '구독'), hidden: false, order: 3 },
  ];
  const calendars = [
    { id: 'cal-personal', accountId: 'acc-local', name: L('Personal', '개인'), color: '#4F7CF7', visible: true, readOnly: false, type: 'normal' },
    { id: 'cal-family', accountId: 'acc-local', name: L('Family', '가족'), color: '#2DB37A', visible: true, readOnly: false, type: 'normal' },
    { id: 'cal-work', accountId: 'acc-google', name: L('Work', '업무'), color: '#E85D75', visible: true, readOnly: false, type: 'normal' },
    { id: 'cal-kr', accountId: 'acc-holiday', name: L('South Korean holidays', '대한민국 공휴일'), color: '#E5484D', visible: true, readOnly: true, type: 'holiday' },
    { id: 'cal-feed', accountId: 'acc-webcal', name: L('Team schedule', '팀 일정'), color: '#8E6CEF', visible: true, readOnly: true, type: 'normal' },
  ];
  const calById = (id) => calendars.find((c) => c.id === id);

  // Korean holidays of 2026 as the engine names them.
  const HOLIDAYS = [['2026-01-01', 'holiday.newYear'], ['2026-02-16', 'holiday.seollalHoliday'], ['2026-02-17', 'holiday.seollal'],
    ['2026-02-18', 'holiday.seollalHoliday'], ['2026-03-01', 'holiday.independence'], ['2026-03-02', 'holiday.substitute', true],
    ['2026-05-05', 'holiday.children'], ['2026-05-24', 'holiday.buddha'], ['2026-05-25', 'holiday.substitute', true],
    ['2026-06-06', 'holiday.memorial'], ['2026-08-15', 'holiday.liberation'], ['2026-08-17', 'holiday.substitute', true],
    ['2026-09-24', 'holiday.chuseokHoliday'], ['2026-09-25', 'holiday.chuseok'], ['2026-09-26', 'holiday.chuseokHoliday'],
    ['2026-10-03', 'holiday.foundation'], ['2026-10-05', 'holiday.substitute', true], ['2026-10-09', 'holiday.hangul'], ['2026-12-25', 'holiday.christmas']];
  // First days of the Korean lunar months around 2026: [solar day, month, leap, lunar year].
  const LUNAR_STARTS = [['2025-12-20', 11, false, 2025], ['2026-01-19', 12, false, 2025], ['2026-02-17', 1, false, 2026], ['2026-03-19', 2, false, 2026],
    ['2026-04-17', 3, false, 2026], ['2026-05-17', 4, false, 2026], ['2026-06-15', 5, false, 2026], ['2026-07-14', 6, false, 2026],
    ['2026-08-13', 7, false, 2026], ['2026-09-11', 8, false, 2026], ['2026-10-11', 9, false, 2026], ['2026-11-09', 10, false, 2026],
    ['2026-12-09', 11, false, 2026], ['2027-01-08', 12, false, 2026], ['2027-02-07', 1, false, 2027]].map(([d, m, l, y]) => [dayOf(d), m, l, y]);

  const t0 = dayOf(today);
  const base = (o) => ({ calendarId: 'cal-personal', uid: o.id + '@fake', location: '', description: '', color: '', tz: 'Asia/Seoul', rrule: '',
    exdates: [], recurringMasterId: '', originalStart: null, reminders: [10], attendees: [], organizer: '', meetingUrl: '', showAs: 'busy',
    visibility: 'default', categories: [], rsvp: '', updated: '', masterId: '', instanceStart: null, instanceId: o.id, isRecurring: false, allDay: false, ...o });
  const stored = [
    base({ id: 'e1', title: L('Design review', '디자인 검토'), calendarId: 'cal-work', start: inst(t0, 600), end: inst(t0, 690), location: L('Room 4B', '4B 회의실'),
      meetingUrl: 'https://meet.example.test/abc', description: L('Agenda: https://docs.example.test/review\nBring the prototypes.', '안건: https://docs.example.test/review\n시제품을 가져오세요.') }),
    base({ id: 'e2', title: L('Lunch with Minseo', '민서와 점심'), start: inst(t0, 720), end: inst(t0, 780), calendarId: 'cal-family' }),
    base({ id: 'e3', title: L('Quarterly planning', '분기 계획 회의'), calendarId: 'cal-work', start: inst(t0, 630), end: inst(t0, 750),
      attendees: [{ email: 'me@example.test', name: L('Me', '나'), response: 'needsAction', required: true, self: true, organizer: false },
        { email: 'lead@example.test', name: L('Hyunwoo Kim', '김현우'), response: 'accepted', required: true, self: false, organizer: true }], organizer: 'lead@example.test' }),
    base({ id: 'e4', title: L('Busan trip', '부산 여행'), allDay: true, start: isoOf(t0 + 2), end: isoOf(t0 + 6), calendarId: 'cal-family', tz: '' }),
    base({ id: 'e5', title: L('Dentist', '치과'), start: inst(t0 + 1, 900), end: inst(t0 + 1, 960), location: L('Gangnam clinic', '강남 치과') }),
    base({ id: 'e6', title: L('Project deadline', '프로젝트 마감'), allDay: true, start: isoOf(t0 + 8), end: isoOf(t0 + 9), calendarId: 'cal-work', tz: '' }),
    base({ id: 'e7', title: L('Team offsite', '팀 워크숍'), calendarId: 'cal-feed', readOnly: true, start: inst(t0 - 6, 540), end: inst(t0 - 6, 1020) }),
    base({ id: 'e8', title: L('Yoga', '요가'), start: inst(t0 - 2, 1140), end: inst(t0 - 2, 1200) }),
    base({ id: 'e9', title: L('Conference', '컨퍼런스'), allDay: true, start: isoOf(t0 - 9), end: isoOf(t0 - 7), calendarId: 'cal-work', tz: '' }),
    base({ id: 'e10', title: L('Call with the Seoul office', '서울 사무소 통화'), calendarId: 'cal-work', start: inst(t0 + 1, 630), end: inst(t0 + 1, 660) }),
    base({ id: 'e11', title: L('Book club', '독서 모임'), start: inst(t0 + 9, 1170), end: inst(t0 + 9, 1260), calendarId: 'cal-family' }),
    base({ id: 'e12', title: L('Late release', '야간 배포'), calendarId: 'cal-work', start: inst(t0 + 3, 1320), end: inst(t0 + 4, 90) }),
  ];
  const series = [
    { id: 's1', title: L('Stand-up', '데일리 스탠드업'), calendarId: 'cal-work', startMin: 570, dur: 15, every: 1, weekdays: [1, 2, 3, 4, 5], rrule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR' },
    { id: 's2', title: L("Mother's birthday (lunar)", '어머니 생신 (음력)'), calendarId: 'cal-family', allDay: true, lunarDay: [2, 8], rrule: 'RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD' },
  ];

  function occurrences(from, to) {
    const out = [];
    for (const e of stored) {
      const c = calById(e.calendarId);
      if (!c.visible) continue;
      const s = e.allDay ? dayOf(e.start) : Math.floor((Date.parse(e.start) + 9 * 3600000) / DAY);
      const en = e.allDay ? dayOf(e.end) : Math.floor((Date.parse(e.end) + 9 * 3600000) / DAY) + 1;
      if (s < to && en > from) out.push(decorate({ ...e }));
    }
    for (const sr of series) {
      const c = calById(sr.calendarId);
      if (!c.visible) continue;
      for (let d = from; d < to; d++) {
        if (sr.weekdays && !sr.weekdays.includes(((d + 4) % 7 + 7) % 7)) continue;
        if (sr.lunarDay) { const l = lunarOf(d); if (!l || l[0] !== sr.lunarDay[0] || l[1] !== sr.lunarDay[1]) continue; }
        const start = sr.allDay ? isoOf(d) : inst(d, sr.startMin);
        out.push(decorate(base({ id: sr.id, title: sr.title, calendarId: sr.calendarId, allDay: !!sr.allDay, tz: sr.allDay ? '' : 'Asia/Seoul',
          start, end: sr.allDay ? isoOf(d + 1) : inst(d, sr.startMin + sr.dur), rrule: sr.rrule, masterId: sr.id, instanceStart: start,
          instanceId: `${sr.id}@${Math.floor(Date.parse(sr.allDay ? start + 'T00:00:00Z' : start) / 1000)}`, isRecurring: true,
          lunar: sr.lunarDay ? { month: sr.lunarDay[0], day: sr.lunarDay[1], leap: false } : undefined })));
      }
    }
    for (const [d, key, sub] of HOLIDAYS) {
      const day = dayOf(d);
      if (day >= from - 1 && day <= to) out.push(decorate(base({ id: `kr-holiday-${d}`, calendarId: 'cal-kr', allDay: true, tz: '', start: d, end: isoOf(day + 1),
        title: nativeStrings[key] || key, holiday: true, substitute: !!sub, reminders: [] })));
    }
    if (load) out.push(...generated(from, to, load));
    return out;
  }
  function decorate(o) {
    const c = calById(o.calendarId);
    if (c) Object.assign(o, { calendarColor: c.color, calendarName: c.name, readOnly: !!(o.readOnly || c.readOnly), calendarType: c.type, color: o.color || c.color });
    return o;
  }
  // Deterministic filler: n items over the range, most timed, some multi-day.
  function generated(from, to, n) {
    let seed = from * 7919 + to;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const out = [];
    const cals = ['cal-personal', 'cal-family', 'cal-work'];
    for (let i = 0; i < n; i++) {
      const d = from + Math.floor(rnd() * (to - from));
      const cal = cals[i % 3];
      if (i % 10 === 0) out.push(decorate(base({ id: `g${from}-${i}`, title: `${L('Item', '항목')} ${i}`, allDay: true, tz: '', calendarId: cal,
        start: isoOf(d), end: isoOf(d + 1 + Math.floor(rnd() * 3)) })));
      else {
        const m = 420 + Math.floor(rnd() * 52) * 15;
        out.push(decorate(base({ id: `g${from}-${i}`, title: `${L('Item', '항목')} ${i}`, calendarId: cal, start: inst(d, m), end: inst(d, m + 30 + Math.floor(rnd() * 4) * 15) })));
      }
    }
    return out;
  }
  function lunarOf(d) {
    for (let i = LUNAR_STARTS.length - 2; i >= 0; i--) {
      const [s, m, leap, y] = LUNAR_STARTS[i];
      if (d >= s && d < LUNAR_STARTS[i + 1][0]) return [m, d - s + 1, leap, y];
    }
    return null;
  }
  const settings = {
    theme: q.get('theme') || 'system', accent: '', language: 'system', weekStart: +(q.get('weekStart') || 0), workDays: [1, 2, 3, 4, 5], dayStartHour: 8,
    use24h: null, showWeekNumber: q.get('weeks') === '1', weekNumberRule: 'iso', weekendColor: 'satBlueSunRed', lunar: q.get('lunar') || 'korean',
    reducePastBrightness: true, defaultView: q.get('view') || 'month', weekDayCount: 7, sidePanel: q.get('side') || 'agenda', defaultDuration: 60, defaultReminder: 10,
    defaultAllDayReminder: -99999, remindersEnabled: true, reminderStyle: 'popup', closeToTray: true, startupOption: 'main', syncIntervalMin: 15,
    tasksSyncIntervalMin: 60, googleClientId: '', googleClientSecret: '', microsoftClientId: '', microsoftTenant: 'common', backupAuto: true, backupDir: '',
    backupKeep: 10, widgetsOnShowDesktop: true, timeFormat: 'auto', showDeclined: false, defaultCalendarId: 'cal-personal', agendaDays: 30, fontScale: 1,
    googleClientSecretSet: false, googleConfigured: false, microsoftConfigured: false, runAtStartup: false, associations: false, backupDefaultDir: '/tmp/backup',
  };
  let maximized = false;
  const emit = (event, data) => setTimeout(() => deliver({ event, data }), 0);
  const answers = {
    'app.ping': (p) => ({ pong: p }),
    'app.info': () => ({ version: '1.0.0.0', kind: 'main', widgetId: '', dark: q.get('dark') === '1', accent: '#4F7CF7', tz: 'Asia/Seoul', dataDir: '/tmp/qv',
      runAtStartup: false, associations: false, today, legacyOs: false }),
    'settings.get': () => settings,
    'settings.set': (p) => { Object.assign(settings, p.values || {}); if (p.key) settings[p.key] = p.value; emit('settings.changed', settings); return settings; },
    'app.setNativeStrings': (p) => { nativeStrings = p.strings || {}; return true; },
    'accounts.list': () => accounts,
    'calendars.list': () => calendars,
    'calendars.update': (p) => { const c = calById(p.id); Object.assign(c, p); emit('events.changed', {}); return c; },
    'network.status': () => ({ online: true, connected: true, internet: true, reason: '', since: 0 }),
    'window.state': () => ({ maximized }),
    'window.toggleMaximize': () => { maximized = !maximized; emit('window.state', { maximized }); return true; },
    'events.list': (p) => occurrences(dayOf(p.from), dayOf(p.to)),
    'events.get': (p) => {
      const id = String(p.id).split('@')[0];
      const hit = stored.find((e) => e.id === id) || series.find((s) => s.id === id);
      if (!hit) throw new Error('event not found');
      return decorate(base({ ...hit, start: hit.start || inst(t0, hit.startMin || 0), end: hit.end || inst(t0, (hit.startMin || 0) + (hit.dur || 60)) }));
    },
    'events.search': (p) => occurrences(t0 - 60, t0 + 60).filter((o) => o.title.includes(p.text)).slice(0, 200),
    'events.searchAdvanced': (p) => { const r = occurrences(p.from ? dayOf(p.from) : t0 - 60, p.to ? dayOf(p.to) : t0 + 60).filter((o) => !p.text || o.title.includes(p.text)); return { results: r.slice(0, p.limit || 2000), total: r.length, truncated: r.length > (p.limit || 2000) }; },
    'lunar.range': (p) => { const out = {}; for (let d = dayOf(p.from); d <= dayOf(p.to); d++) { const l = lunarOf(d); if (l) out[isoOf(d)] = l; } return out; },
    'tz.list': () => [{ id: 'America/New_York', name: '(UTC-05:00) Eastern Time', bias: -300 }, { id: 'UTC', name: '(UTC) Coordinated Universal Time', bias: 0 },
      { id: 'Europe/Berlin', name: '(UTC+01:00) Berlin', bias: 60 }, { id: 'Asia/Seoul', name: '(UTC+09:00) Seoul', bias: 540 }],
    'events.save': (p) => { emit('events.changed', { calendarId: p.event.calendarId }); return { ...p.event, id: p.event.id || 'new1' }; },
    'events.move': (p) => { emit('events.changed', {}); return p; },
    'events.delete': () => { emit('events.changed', {}); return true; },
    'events.respond': () => { emit('events.changed', {}); return {}; },
    'events.bulk': (p) => { emit('events.changed', {}); return { done: (p.items || []).length, skipped: 0, error: '' }; },
    'sync.now': () => ({ queued: 2, offline: false }),
  };
  function deliver(msg) { for (const fn of listeners) fn({ data: msg }); }
  window.qvFakeCalls = calls;
  window.qvFakeLog = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(msg) {
      calls.push(msg.method);
      window.qvFakeLog.push(msg);
      const fn = answers[msg.method];
      setTimeout(() => {
        try { deliver({ id: msg.id, result: fn ? fn(msg.params || {}) : true }); } catch (e) { deliver({ id: msg.id, error: { message: e.message } }); }
      }, 0);
    },
    addEventListener(type, fn) { if (type === 'message') listeners.push(fn); },
    postMessageWithAdditionalObjects(msg) { calls.push('drop:' + msg.kind); },
  };
})();
