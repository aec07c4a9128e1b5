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
  const t0 = dayOf(today);
  const listeners = [];
  const calls = [];
  let nativeStrings = {};
  try { nativeStrings = JSON.parse(sessionStorage.getItem(`qvFakeNative:${ko ? 'ko' : 'en'}`) || '{}'); } catch { nativeStrings = {}; }
  const L = (en, k) => (ko ? k : en);

  const accounts = [
    { id: 'acc-local', provider: 'local', name: L('My calendars', '내 캘린더'), email: '', hidden: false, order: 0, status: '', lastSync: 0, config: {} },
    { id: 'acc-google', provider: 'google', name: 'jimin.park@example.test', email: 'jimin.park@example.test', hidden: false, order: 1, status: '', lastSync: 1773800000, config: { tasksEnabled: true } },
    { id: 'acc-holiday', provider: 'holiday', name: L('Holidays', '공휴일'), email: '', hidden: false, order: 2, status: '', lastSync: 0, config: {} },
    { id: 'acc-webcal', provider: 'webcal', name: L('Subscriptions', '구독'), email: '', hidden: false, order: 3, status: 'error', lastSync: 1773700000,
      config: { url: 'https://feeds.example.test/team.ics', intervalMin: 360, lastError: L('The server answered 503', '서버 응답 503') } },
  ];
  const calendars = [
    { id: 'cal-personal', accountId: 'acc-local', name: L('Personal', '개인'), color: '#4F7CF7', visible: true, readOnly: false, type: 'normal' },
    { id: 'cal-family', accountId: 'acc-local', name: L('Family', '가족'), color: '#2DB37A', visible: true, readOnly: false, type: 'normal' },
    { id: 'cal-work', accountId: 'acc-google', name: L('Work', '업무'), color: '#E85D75', visible: true, readOnly: false, type: 'normal' },
    { id: 'cal-kr', accountId: 'acc-holiday', name: L('South Korean holidays', '대한민국 공휴일'), color: '#E5484D', visible: true, readOnly: true, type: 'holiday' },
    { id: 'cal-feed', accountId: 'acc-webcal', name: L('Team schedule', '팀 일정'), color: '#8E6CEF', visible: true, readOnly: true, type: 'normal' },
  ];
  for (const c of calendars) Object.assign(c, { reminderEnabled: true, tz: '', order: 0, extra: {} });
  const calById = (id) => calendars.find((c) => c.id === id);
  const accById = (id) => accounts.find((a) => a.id === id);
  let nextId = 100;
  const newId = (p) => `${p}-${nextId++}`;
  const taskLists = [
    { id: 'tl-local', accountId: 'acc-local', name: L('Tasks', '할 일'), color: '#4F7CF7', order: 0 },
    { id: 'tl-google', accountId: 'acc-google', name: L('Work tasks', '업무 할 일'), color: '#E85D75', order: 1 },
  ];
  const tasks = [
    { id: 't1', listId: 'tl-local', title: L('Buy a birthday present', '생일 선물 사기'), notes: L('Something for the garden', '정원용품'), done: false, due: isoOf(t0 + 2), completedAt: null, order: 0, updated: '' },
    { id: 't2', listId: 'tl-local', title: L('Renew the passport', '여권 갱신'), notes: '', done: false, due: isoOf(t0 - 1), completedAt: null, order: 1, updated: '' },
    { id: 't3', listId: 'tl-local', title: L('Call the plumber', '배관공에게 전화'), notes: '', done: true, due: null, completedAt: inst(t0 - 1, 600), order: 2, updated: '' },
    { id: 't4', listId: 'tl-google', title: L('Send the quarterly report', '분기 보고서 보내기'), notes: '', done: false, due: isoOf(t0 + 1), completedAt: null, order: 0, updated: '' },
  ];
  const SIZES = { miniMonth: [300, 320], miniAgenda: [300, 420], miniApp: [340, 560], month: [760, 560], week: [820, 520] };
  const widgets = Object.keys(SIZES).map((type, i) => ({ id: `w-${type}`, type, x: 100 + i * 40, y: 100 + i * 40, w: SIZES[type][0], h: SIZES[type][1],
    topmost: false, theme: { effect: 'none', opacity: 1, shadow: true }, settings: { dayCount: type === 'week' ? 7 : 3, sideView: type === 'week' } }));
  const reminders = [];
  const fired = (o, minutes) => ({ key: `${o.id}|${o.start}|${minutes}`, eventId: o.id, masterId: o.id, title: o.title, start: o.start, end: o.end, allDay: !!o.allDay,
    location: o.location || '', minutes, instanceStart: null, meetingUrl: o.meetingUrl || '', color: o.color || calById(o.calendarId)?.color || '#4F7CF7' });
  const backups = [
    { path: '/tmp/backup/Quorvanta_20260318_090000.qvbak', name: 'Quorvanta_20260318_090000.qvbak', size: 482304, time: '2026-03-18T00:00:00Z' },
    { path: '/tmp/backup/Quorvanta_20260317_090000.qvbak', name: 'Quorvanta_20260317_090000.qvbak', size: 479232, time: '2026-03-17T00:00:00Z' },
  ];
  const sharing = { 'cal-work': [{ id: 'user:lead@example.test', email: 'lead@example.test', name: '', role: 'write', removable: true },
    { id: 'user:jimin.park@example.test', email: 'jimin.park@example.test', name: '', role: 'owner', removable: false }] };
  const publicRole = {};
  const publish = { 'cal-family': { path: '/tmp/qv/public/family.ics', mode: 'busy', at: 1773790000, error: '' } };
  const feedEvents = () => [
    { id: '', title: L('Sprint review', '스프린트 리뷰'), allDay: false, start: inst(t0 + 7, 840), end: inst(t0 + 7, 900) },
    { id: '', title: L('Release day', '출시일'), allDay: true, start: isoOf(t0 + 12), end: isoOf(t0 + 13) },
    { id: '', title: L('Team dinner', '팀 회식'), allDay: false, start: inst(t0 + 14, 1110), end: inst(t0 + 14, 1260) },
  ];
  const kindOfPage = () => (location.hash.startsWith('#/widget/') ? 'widget' : location.hash.startsWith('#/reminder') ? 'popup' : 'main');
  const widgetIdOfPage = () => (kindOfPage() === 'widget' ? new URLSearchParams(location.hash.split('?')[1] || '').get('id') || '' : '');
  const must = (v, what) => { if (!v) throw new Error(`${what} not found`); return v; };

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
    'app.info': () => ({ version: '1.0.0.0', kind: kindOfPage(), widgetId: widgetIdOfPage(), dark: q.get('dark') === '1', accent: '#4F7CF7', tz: 'Asia/Seoul', dataDir: '/tmp/qv',
      runAtStartup: false, associations: false, today, legacyOs: false }),
    'settings.get': () => settings,
    'settings.set': (p) => { Object.assign(settings, p.values || {}); if (p.key) settings[p.key] = p.value; emit('settings.changed', settings); return settings; },
    'app.setNativeStrings': (p) => { nativeStrings = p.strings || {}; try { sessionStorage.setItem(`qvFakeNative:${ko ? 'ko' : 'en'}`, JSON.stringify(nativeStrings)); } catch { /* private mode */ } return true; },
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
    'sync.now': (p) => { emit('sync.status', { accountId: p.accountId || 'acc-google', status: 'syncing' });
      setTimeout(() => deliver({ event: 'sync.status', data: { accountId: p.accountId || 'acc-google', status: 'ok', message: '' } }), 300);
      return { queued: p.accountId ? 1 : 2, offline: false }; },
    'app.openExternal': (p) => { if (!/^(https?:|mailto:)/i.test(p.url || '')) throw new Error('This address is not allowed'); return true; },
    'app.showMain': () => true,
    // Window and shell requests: the native side acts and answers true.
    ...Object.fromEntries(['app.openDataFolder', 'app.hideMain', 'app.exit', 'app.devtools', 'app.reload', 'app.copyText', 'window.minimize', 'window.close',
      'window.beginMove', 'window.beginResize'].map((m) => [m, () => true])),
    'accounts.calDavPresets': () => [
      { id: 'icloud', name: 'iCloud', url: 'https://caldav.icloud.example.test/', help: nativeStrings['caldav.icloudHelp'] || 'Use your Apple ID and an app-specific password.' },
      { id: 'naver', name: nativeStrings['caldav.naverName'] || 'Naver', url: 'https://caldav.naver.example.test/', help: nativeStrings['caldav.naverHelp'] || '' },
      { id: 'fastmail', name: 'Fastmail', url: 'https://caldav.fastmail.example.test/', help: nativeStrings['caldav.fastmailHelp'] || '' },
      { id: 'custom', name: nativeStrings['caldav.customName'] || 'Other CalDAV', url: '', help: nativeStrings['caldav.customHelp'] || '' }],
    'holidays.regions': () => [['south_korea', 'South Korea', '대한민국'], ['japan', 'Japan', '일본'], ['united_states', 'United States', '미국'], ['germany', 'Germany', '독일']]
      .map(([region, en, k]) => ({ region, name: nativeStrings[`region.${region}`] || L(en, k) })),
    'accounts.addGoogle': () => signIn(settings.googleClientId, () => addAcc('google', 'minseo.lee@example.test')),
    'accounts.addMicrosoft': () => signIn(settings.microsoftClientId, () => addAcc('microsoft', 'minseo@example.test')),
    'accounts.cancelAuth': () => { for (const stop of signIns.splice(0)) stop(); return true; },
    'accounts.addCalDav': (p) => { if (!/^https?:\/\//.test(p.url || '')) throw new Error('This address is not allowed'); return addAcc('caldav', p.name || p.username || p.url); },
    'accounts.addWebCal': (p) => { if (!/^(https?|webcals?):\/\//.test(p.url || '')) throw new Error('This is not a valid ICS address'); return addAcc('webcal', p.name || p.url, { url: p.url, intervalMin: p.intervalMin || 360, color: p.color || undefined }); },
    'accounts.addHoliday': (p) => addAcc('holiday', p.name || L('Holidays', '공휴일'), { region: p.region, lang: p.lang, color: p.color }),
    'accounts.update': (p) => { const a = must(accById(p.id), 'account'); if (p.name != null) a.name = p.name; if (p.hidden != null) a.hidden = !!p.hidden; if (p.order != null) a.order = p.order;
      if (p.config) for (const k of ['intervalMin', 'tasksEnabled', 'color']) if (k in p.config) a.config[k] = p.config[k];
      emit('accounts.changed', {}); return a; },
    'accounts.reorder': (p) => { (p.ids || []).forEach((id, i) => { const a = accById(id); if (a) a.order = i; }); accounts.sort((a, b) => a.order - b.order); emit('accounts.changed', {}); return true; },
    'accounts.remove': (p) => { const i = accounts.findIndex((a) => a.id === p.id); if (i < 0) return false; accounts.splice(i, 1);
      for (let j = calendars.length - 1; j >= 0; j--) if (calendars[j].accountId === p.id) calendars.splice(j, 1); emit('accounts.changed', {}); return true; },
    'accounts.reauth': (p) => { const a = must(accById(p.id), 'account'); a.status = ''; emit('accounts.changed', {}); return true; },
    'calendars.create': (p) => { if (accById(p.accountId)?.provider !== 'local') throw new Error('New calendars can only be created in a local account');
      const c = { id: newId('cal'), accountId: p.accountId, name: p.name || L('New calendar', '새 캘린더'), color: p.color || '#4F7CF7', visible: true, readOnly: false, type: 'normal', reminderEnabled: true, tz: '', order: 0, extra: {} };
      calendars.push(c); emit('accounts.changed', {}); return c; },
    'calendars.delete': (p) => { if (p.id === settings.defaultCalendarId) throw new Error('The default calendar cannot be deleted'); const i = calendars.findIndex((c) => c.id === p.id); if (i < 0) return false;
      calendars.splice(i, 1); emit('accounts.changed', {}); emit('events.changed', {}); return true; },
    'calendars.setDefault': (p) => { must(calById(p.id), 'calendar'); settings.defaultCalendarId = p.id; emit('settings.changed', settings); return true; },
    'calendars.exportIcs': (p) => `/tmp/qv/${must(calById(p.id), 'calendar').name}.ics`,
    'calendars.sharing.get': (p) => { const c = must(calById(p.id), 'calendar'); const a = accById(c.accountId); const provider = a?.provider || 'local';
      const canShare = provider === 'google' && c.type === 'normal';
      return { calendarId: c.id, name: c.name, provider, canShare, sharing: canShare ? { entries: sharing[c.id] || [], public: publicRole[c.id] || '', canPublic: true } : null,
        publish: publish[c.id] || null, ...(provider === 'google' ? { publicIcs: `https://calendar.example.test/calendar/ical/${c.id}/public/basic.ics`,
          publicWeb: `https://calendar.example.test/calendar/embed?src=${c.id}`, manageUrl: 'https://calendar.example.test/calendar/r/settings' } : {}),
        ...(provider === 'webcal' ? { subscribeUrl: a.config.url || '' } : {}) }; },
    'calendars.sharing.add': (p) => { if (!/@/.test(p.email || '')) throw new Error('Enter a valid e-mail address'); (sharing[p.id] ||= []).push({ id: `user:${p.email}`, email: p.email, name: '', role: p.role || 'read', removable: true }); return true; },
    'calendars.sharing.update': (p) => { const e = (sharing[p.id] || []).find((x) => x.id === p.shareId); if (e) e.role = p.role || 'read'; return true; },
    'calendars.sharing.remove': (p) => { sharing[p.id] = (sharing[p.id] || []).filter((x) => x.id !== p.shareId); return true; },
    'calendars.sharing.setPublic': (p) => { publicRole[p.id] = p.role || ''; return true; },
    'calendars.publish.pick': (p) => { const c = must(calById(p.id), 'calendar'); const path = `/tmp/qv/public/${c.name}.ics`;
      publish[p.id] = { path, mode: p.mode === 'busy' ? 'busy' : 'full', at: Math.floor(Date.now() / 1000), error: '' }; return path; },
    'calendars.publish.set': (p) => { if (p.stop) { delete publish[p.id]; return null; } const e = publish[p.id] ||= {}; if (p.mode) e.mode = p.mode === 'busy' ? 'busy' : 'full'; e.at = Math.floor(Date.now() / 1000); return e; },
    'calendars.publish.openFolder': (p) => !!publish[p.id]?.path,
    'events.exportIcs': () => '/tmp/qv/event.ics',
    'events.exportInvite': () => '/tmp/qv/invite.ics',
    'events.exportList': (p) => `/tmp/qv/${p.name || 'Quorvanta'}.${p.format === 'csv' ? 'csv' : 'ics'}`,
    'ics.pickFile': () => '/tmp/qv/import/team-events.ics',
    'ics.preview': (p) => { if (!p.path && !p.url && !p.text) throw new Error('Cannot open the file: '); return { events: feedEvents(), name: p.url ? L('Team schedule', '팀 일정') : '', color: '#16A9C9', todoCount: p.url ? 0 : 1 }; },
    'ics.import': () => { emit('events.changed', {}); emit('tasks.changed', {}); return { imported: 3, skipped: 0, tasks: 1 }; },
    'tasks.lists': () => taskLists.map((l) => ({ ...l, accountName: accById(l.accountId)?.name || '', provider: accById(l.accountId)?.provider || 'local',
      openCount: tasks.filter((k) => k.listId === l.id && !k.done).length })),
    'tasks.list': (p) => tasks.filter((k) => p.listId == null || k.listId === p.listId),
    'tasks.save': (p) => { if (!p.task || typeof p.task !== 'object') throw new Error('task required'); if (!taskLists.length) throw new Error('There is no task list');
      let k = tasks.find((x) => x.id === p.task.id);
      if (!k) { k = { id: newId('t'), listId: p.task.listId || taskLists[0].id, title: '', notes: '', done: false, due: null, completedAt: null, order: tasks.length, updated: '' }; tasks.push(k); }
      Object.assign(k, p.task, { id: k.id }); k.completedAt = k.done ? (k.completedAt || new Date().toISOString().replace('.000', '')) : null;
      emit('tasks.changed', {}); return k; },
    'tasks.delete': (p) => { const i = tasks.findIndex((k) => k.id === p.id); if (i < 0) return false; tasks.splice(i, 1); emit('tasks.changed', {}); return true; },
    'tasks.createList': (p) => { const l = { id: newId('tl'), accountId: p.accountId || 'acc-local', name: p.name || L('New list', '새 목록'), color: p.color || '#4F7CF7', order: taskLists.length };
      taskLists.push(l); emit('tasks.changed', {}); return l; },
    'tasks.updateList': (p) => { const l = must(taskLists.find((x) => x.id === p.id), 'list'); if (p.name != null) l.name = p.name; if (p.color != null) l.color = p.color; emit('tasks.changed', {}); return l; },
    'tasks.deleteList': (p) => { if (taskLists.length === 1) throw new Error('The last list cannot be deleted'); const i = taskLists.findIndex((l) => l.id === p.id); if (i < 0) return false;
      taskLists.splice(i, 1); emit('tasks.changed', {}); return true; },
    'widgets.list': () => widgets,
    'widgets.self': () => widgets.find((w) => w.id === widgetIdOfPage()) || null,
    'widgets.add': (p) => { const type = SIZES[p.type] ? p.type : 'miniMonth'; const w = { id: newId('w'), type, x: 100, y: 100, w: SIZES[type][0], h: SIZES[type][1], topmost: false,
      theme: { effect: 'none', opacity: 1, shadow: true }, settings: { dayCount: 7, sideView: false } }; widgets.push(w); emit('widgets.changed', { id: w.id }); return w.id; },
    'widgets.update': (p) => { const w = widgets.find((x) => x.id === (p.id || widgetIdOfPage())); if (!w) return null; for (const k of ['x', 'y', 'w', 'h', 'topmost', 'theme', 'settings']) if (k in p) w[k] = p[k];
      emit('widgets.changed', { id: w.id }); return w; },
    'widgets.close': (p) => { const id = p.id || widgetIdOfPage(); const i = widgets.findIndex((w) => w.id === id); if (i >= 0 && p.remove !== false) widgets.splice(i, 1); emit('widgets.changed', { id }); return true; },
    'widgets.beginMove': () => true, 'widgets.beginResize': () => true, 'widgets.showAll': () => true,
    'reminders.pending': () => reminders.slice(),
    'reminders.dismiss': (p) => { const key = p.key ?? '*'; for (let i = reminders.length - 1; i >= 0; i--) if (key === '*' || reminders[i].key === key) reminders.splice(i, 1); emit('reminders.updated', {}); return true; },
    'reminders.snooze': (p) => { const hit = reminders.filter((r) => r.key === p.key); answers['reminders.dismiss']({ key: p.key });
      window.qvFakeSnoozed.push(...hit.map((r) => ({ ...r, key: `${r.key}#snooze${Math.floor(Date.now() / 1000)}`, snoozed: true, minutes: Math.max(1, p.minutes ?? 5) }))); return true; },
    'print.show': () => true,
    'print.pdf': (p) => { const path = `/tmp/qv/${String(p.name || 'Quorvanta').replace(/[\\/:*?"<>|]/g, '_')}.pdf`; setTimeout(() => deliver({ event: 'print.pdfDone', data: { ok: true, path } }), 50); return true; },
    'backup.list': () => backups,
    'backup.run': () => { const b = { path: '/tmp/backup/Quorvanta_20260318_120000.qvbak', name: 'Quorvanta_20260318_120000.qvbak', size: 483000, time: '2026-03-18T03:00:00Z' };
      backups.unshift(b); return b.path; },
    'backup.restore': (p) => { if (!p.path) throw new Error('path required'); emit('accounts.changed', {}); emit('events.changed', {}); emit('tasks.changed', {}); emit('settings.changed', settings); return true; },
    'backup.delete': (p) => { const i = backups.findIndex((b) => b.path === p.path); if (i >= 0) backups.splice(i, 1); return true; },
    'backup.pickDir': () => { settings.backupDir = '/tmp/qv/backups'; return settings.backupDir; },
    'backup.pickFile': () => '/tmp/qv/Quorvanta_old.qvbak',
  };
  // A sign-in waits for the browser (signInMs=, default 600 ms) or a cancel.
  const signIns = [];
  function signIn(clientId, done) {
    if (!clientId) throw new Error('The OAuth client ID is not set. Enter it when adding the account.');
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { signIns.splice(signIns.indexOf(stop), 1); resolve(done()); }, +(q.get('signInMs') || 600));
      const stop = () => { clearTimeout(timer); reject(new Error('Cancelled')); };
      signIns.push(stop);
    });
  }
  function addAcc(provider, name, config = {}) {
    const a = { id: newId('acc'), provider, name, email: provider === 'google' || provider === 'microsoft' ? name : '', hidden: false, order: accounts.length, status: '', lastSync: 0, config };
    accounts.push(a);
    calendars.push({ id: newId('cal'), accountId: a.id, name: provider === 'holiday' ? name : L('Calendar', '캘린더'), color: config.color || '#16A9C9', visible: true,
      readOnly: provider === 'webcal' || provider === 'holiday', type: provider === 'holiday' ? 'holiday' : 'normal', reminderEnabled: true, tz: '', order: 0, extra: {} });
    emit('accounts.changed', {});
    return a;
  }
  // The test's hand on the fake: fire a reminder for a stored event, as the engine would.
  window.qvFakeSnoozed = [];
  window.qvFakeFire = (id, minutes = 10) => { const o = decorate({ ...stored.find((e) => e.id === id) }); reminders.push(fired(o, minutes)); deliver({ event: 'reminder.fired', data: reminders.at(-1) }); return reminders.at(-1).key; };
  window.qvFakeEmit = (event, data) => deliver({ event, data });
  if (q.get('reminders')) { for (const id of ['e1', 'e5', 'e2']) reminders.push(fired(decorate({ ...stored.find((e) => e.id === id) }), 10)); }
  function deliver(msg) { for (const fn of listeners) fn({ data: msg }); }
  window.qvFakeCalls = calls;
  window.qvFakeMethods = Object.keys(answers);
  window.qvFakeLog = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(msg) {
      calls.push(msg.method);
      window.qvFakeLog.push(msg);
      const fn = answers[msg.method];
      // An answer may be a promise: the browser sign-in waits until it ends.
      setTimeout(() => {
        new Promise((resolve) => resolve(fn ? fn(msg.params || {}) : true))
          .then((result) => deliver({ id: msg.id, result }), (e) => deliver({ id: msg.id, error: { message: e.message } }));
      }, 0);
    },
    addEventListener(type, fn) { if (type === 'message') listeners.push(fn); },
    postMessageWithAdditionalObjects(msg, files) { calls.push('drop:' + msg.kind);
      const paths = [...(files || [])].map((f) => `/tmp/qv/drop/${f.name}`);
      setTimeout(() => deliver({ event: 'files.dropped', data: { paths } }), 0); },
  };
})();
