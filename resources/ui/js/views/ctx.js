// js/views/ctx.js - what every view shares: the store, the actions the shell
// fills in, and the formatting of dates and times in the page's locale.
import { createStore } from '../store.js';
import { currentLocale, t } from '../i18n.js';
import { h, isColor } from '../dom.js';
import { weekdayOfDay, ymdOfDay, dayFromYmd, utcToLocal } from '../time.js';

export const store = createStore({
  ready: false, route: { name: 'main', id: '' }, info: {}, settings: {}, dark: false, accent: '#4F7CF7',
  view: 'month', cursor: 0, today: 0, calendars: [], accounts: [], items: [], itemsKey: '', lunar: {},
  selection: [], search: null, maximized: false, online: true, syncing: false, popover: null,
  editor: null, dialog: null, menu: null, toasts: [],
});

// Filled by the shell (js/views/app.js) before the first render.
export const actions = {};

export const settingOf = (key, fallback) => store.get().settings?.[key] ?? fallback;
export const zone = () => store.get().info?.tz || 'UTC';
export const keyOf = (item) => item.instanceId || item.id;

// A box left from the last drawing, or a new one, for the item of that key.
// A focused box that now shows another item lets go of the focus.
export function boxFor(spare, tag, key) {
  const el = spare.shift() ?? h(tag);
  if (el === document.activeElement && el.dataset.key !== key) el.blur();
  return el;
}
export const PALETTE = ['#4F7CF7', '#E85D75', '#2DB37A', '#F5A623', '#8E6CEF', '#16A9C9', '#E26A2C', '#7A8B99'];
export const itemColor = (item) => (isColor(item.color) ? item.color : isColor(item.calendarColor) ? item.calendarColor : PALETTE[0]);

const localeClock = new Map();
export function uses24h() {
  const f = settingOf('timeFormat', 'auto');
  if (f === '24h') return true;
  if (f === '12h') return false;
  const locale = currentLocale();
  if (!localeClock.has(locale)) {
    const cycle = new Intl.DateTimeFormat(locale, { hour: 'numeric' }).resolvedOptions().hourCycle;
    localeClock.set(locale, cycle === 'h23' || cycle === 'h24');
  }
  return localeClock.get(locale);
}

const fmtCache = new Map();
function fmt(opts) {
  const key = currentLocale() + JSON.stringify(opts);
  if (!fmtCache.has(key)) fmtCache.set(key, new Intl.DateTimeFormat(currentLocale(), { timeZone: 'UTC', ...opts }));
  return fmtCache.get(key);
}
const dayDate = (day) => new Date(day * 86400000);

export const fmtDay = (day, opts) => fmt(opts).format(dayDate(day));
export const fmtMonthTitle = (y, m) => fmt({ year: 'numeric', month: 'long' }).format(new Date(Date.UTC(y, m - 1, 1)));
export const fmtWeekday = (day, style = 'short') => fmt({ weekday: style }).format(dayDate(day));
export const fmtLongDate = (day) => fmt({ year: 'numeric', month: 'long', day: 'numeric', weekday: 'short' }).format(dayDate(day));
export const fmtShortDate = (day) => fmt({ month: 'short', day: 'numeric' }).format(dayDate(day));
// A week of items formats the same few times hundreds of times.
const minuteTexts = new Map();
export function fmtMinute(min) {
  const h = Math.floor(min / 60) % 24;
  const m = min % 60;
  const key = `${currentLocale()}|${uses24h()}|${h * 60 + m}`;
  let text = minuteTexts.get(key);
  if (text === undefined) {
    text = fmt({ hour: 'numeric', minute: '2-digit', hourCycle: uses24h() ? 'h23' : 'h12' })
      .format(new Date(Date.UTC(2000, 0, 1, h, m)));
    minuteTexts.set(key, text);
  }
  return text;
}
export function fmtHour(h) {
  return fmt({ hour: 'numeric', hourCycle: uses24h() ? 'h23' : 'h12' }).format(new Date(Date.UTC(2000, 0, 1, h)));
}
export const fmtInstant = (ms) => { const l = utcToLocal(ms, zone()); return `${fmtShortDate(l.day)} ${fmtMinute(l.min)}`; };

// Names of the seven weekdays from Sunday, in the page's locale.
export const weekdayNames = (style = 'short') => Array.from({ length: 7 }, (_, i) => fmtWeekday(3 + i, style));

// Red for Sunday and holidays, blue for Saturday, as the setting says.
export function weekendClass(day) {
  const rule = settingOf('weekendColor', 'satBlueSunRed');
  const wd = weekdayOfDay(day);
  if (rule !== 'none' && wd === 0) return 'sun';
  if (rule === 'satBlueSunRed' && wd === 6) return 'sat';
  return '';
}

// Month arithmetic on a day: the same day of month, clamped.
export function addMonths(day, n) {
  const { y, m, d } = ymdOfDay(day);
  const total = y * 12 + (m - 1) + n;
  const ny = Math.floor(total / 12); const nm = total - ny * 12 + 1;
  const last = dayFromYmd(nm === 12 ? ny + 1 : ny, nm === 12 ? 1 : nm + 1, 1) - 1;
  return Math.min(dayFromYmd(ny, nm, d), last);
}

export function toast(text, kind = 'info') {
  const id = Math.random().toString(36).slice(2);
  store.set((s) => ({ toasts: [...s.toasts, { id, text, kind }] }));
  setTimeout(() => store.set((s) => ({ toasts: s.toasts.filter((x) => x.id !== id) })), kind === 'error' ? 8000 : 4000);
}
