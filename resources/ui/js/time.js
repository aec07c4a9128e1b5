// js/time.js - days, weeks and zones for the views. A "day" is a count of
// days since 1970-01-01; a wall time is (day, minute of day) in a named zone.
// Pure: the only outside state is the cache of Intl formatters.

export const MS_DAY = 86400000;
export const MS_MIN = 60000;

export function dayFromYmd(y, m, d) {
  // Civil-from-days inverse (Hinnant), exact for any proleptic year.
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

export function ymdOfDay(day) {
  const z = day + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return { y: yoe + era * 400 + (m <= 2 ? 1 : 0), m, d };
}

const pad2 = (n) => String(n).padStart(2, '0');
const pad4 = (n) => String(n).padStart(4, '0');

export function isoFromDay(day) {
  const { y, m, d } = ymdOfDay(day);
  return `${pad4(y)}-${pad2(m)}-${pad2(d)}`;
}

// "YYYY-MM-DD" (or the date part of a longer text) -> day; NaN when unreadable.
export function dayFromIso(text) {
  const m = /^(-?\d{4,})-(\d\d)-(\d\d)/.exec(String(text ?? ''));
  return m ? dayFromYmd(+m[1], +m[2], +m[3]) : NaN;
}

// 0 = Sunday .. 6 = Saturday.
export const weekdayOfDay = (day) => (((day + 4) % 7) + 7) % 7;
export const daysInMonth = (y, m) => dayFromYmd(m === 12 ? y + 1 : y, m === 12 ? 1 : m + 1, 1) - dayFromYmd(y, m, 1);

export const startOfWeek = (day, weekStart) => day - ((weekdayOfDay(day) - weekStart + 7) % 7);

// Six weeks of days, starting on weekStart, that hold the month.
export function monthGrid(y, m, weekStart) {
  const first = startOfWeek(dayFromYmd(y, m, 1), weekStart);
  return Array.from({ length: 42 }, (_, i) => first + i);
}

// "iso": ISO 8601 weeks (Monday, the week holding 4 January is week 1).
// "jan1": the week holding 1 January is week 1, weeks starting on weekStart.
export function weekNumber(day, rule, weekStart) {
  if (rule === 'jan1') {
    const start = startOfWeek(day, weekStart);
    const y = ymdOfDay(start + 6).y;
    return Math.floor((start - startOfWeek(dayFromYmd(y, 1, 1), weekStart)) / 7) + 1;
  }
  const thursday = day - ((weekdayOfDay(day) + 6) % 7) + 3;
  const y = ymdOfDay(thursday).y;
  return Math.floor((thursday - dayFromYmd(y, 1, 1)) / 7) + 1;
}

// "2026-03-01T09:00:00Z" -> ms since 1970; null when it is not that form.
export function parseInstant(text) {
  const m = /^(-?\d{4,})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?Z$/.exec(String(text ?? ''));
  if (!m) return null;
  return (dayFromYmd(+m[1], +m[2], +m[3]) * 1440 + +m[4] * 60 + +m[5]) * MS_MIN + (+(m[6] ?? 0)) * 1000;
}

export function formatInstant(ms) {
  const day = Math.floor(ms / MS_DAY);
  const rest = Math.floor((ms - day * MS_DAY) / 1000);
  return `${isoFromDay(day)}T${pad2(Math.floor(rest / 3600))}:${pad2(Math.floor(rest / 60) % 60)}:${pad2(rest % 60)}Z`;
}

const zoneFormatters = new Map();
function zoneFormatter(tz) {
  let f = zoneFormatters.get(tz);
  if (!f) {
    try {
      f = new Intl.DateTimeFormat('en-US', { timeZone: tz || undefined, hourCycle: 'h23',
        year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
    } catch {
      f = zoneFormatter('UTC');
    }
    zoneFormatters.set(tz, f);
  }
  return f;
}

// Minutes east of UTC in zone tz at the instant ms. Offsets change on
// quarter hours only, so each quarter hour of each zone is asked once.
const zoneOffsets = new Map();
const zoneDays = new Map();
export function zoneOffsetMin(ms, tz) {
  // Most UTC days have one offset all day long: ask its two ends once.
  const day = Math.floor(ms / MS_DAY);
  const dayKey = `${tz}|${day}`;
  let whole = zoneDays.get(dayKey);
  if (whole === undefined) {
    if (zoneDays.size > 20000) zoneDays.clear();
    const a = quarterOffset(day * MS_DAY, tz);
    whole = a === quarterOffset((day + 1) * MS_DAY - 1, tz) ? a : null;
    zoneDays.set(dayKey, whole);
  }
  return whole ?? quarterOffset(ms, tz);
}
function quarterOffset(ms, tz) {
  const key = `${tz}|${Math.floor(ms / 900000)}`;
  let v = zoneOffsets.get(key);
  if (v === undefined) {
    if (zoneOffsets.size > 50000) zoneOffsets.clear();
    v = askZoneOffset(ms, tz);
    zoneOffsets.set(key, v);
  }
  return v;
}
function askZoneOffset(ms, tz) {
  const p = {};
  for (const { type, value } of zoneFormatter(tz).formatToParts(new Date(ms))) p[type] = value;
  const wall = (dayFromYmd(+p.year, +p.month, +p.day) * 1440 + (+p.hour % 24) * 60 + +p.minute) * MS_MIN + +p.second * 1000;
  return Math.round((wall - Math.floor(ms / 1000) * 1000) / MS_MIN);
}

export function utcToLocal(ms, tz) {
  const local = ms + zoneOffsetMin(ms, tz) * MS_MIN;
  const day = Math.floor(local / MS_DAY);
  return { day, min: Math.floor((local - day * MS_DAY) / MS_MIN) };
}

// A wall time in a gap takes the offset before the gap; one in a fold takes
// the first (earlier) of its two instants.
export function localToUtc(day, min, tz) {
  const local = (day * 1440 + min) * MS_MIN;
  const before = zoneOffsetMin(local - MS_DAY, tz);
  const after = zoneOffsetMin(local + MS_DAY, tz);
  const fits = [before, after].map((o) => local - o * MS_MIN).filter((t) => utcToLocalMs(t, tz) === local);
  if (fits.length) return Math.min(...fits);
  return local - before * MS_MIN;
}
const utcToLocalMs = (ms, tz) => ms + zoneOffsetMin(ms, tz) * MS_MIN;

// An occurrence's place in wall time: all-day ones by their dates (end
// exclusive), timed ones in zone tz. Instants are kept for sorting.
export function spanOf(o, tz) {
  if (o.allDay) {
    const startDay = dayFromIso(o.start);
    let endDay = dayFromIso(o.end);
    if (!(endDay > startDay)) endDay = startDay + 1;
    return { allDay: true, startDay, endDay, startMin: 0, endMin: 0,
      startMs: startDay * MS_DAY, endMs: endDay * MS_DAY };
  }
  const startMs = parseInstant(o.start) ?? 0;
  let endMs = parseInstant(o.end) ?? startMs;
  if (endMs < startMs) endMs = startMs;
  const s = utcToLocal(startMs, tz);
  const e = utcToLocal(endMs, tz);
  // A timed item that ends at midnight ends on the day before.
  const endDay = e.min === 0 && e.day > s.day ? e.day : e.day + 1;
  return { allDay: false, startDay: s.day, endDay, startMin: s.min,
    endMin: e.day > s.day ? 1440 * (e.day - s.day) + e.min : e.min, startMs, endMs };
}

// Today as a day, in zone tz.
export const todayIn = (tz, nowMs = Date.now()) => utcToLocal(nowMs, tz).day;
