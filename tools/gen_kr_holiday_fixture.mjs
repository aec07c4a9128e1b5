// tools/gen_kr_holiday_fixture.mjs - writes
// tests/calendar/fixtures/kr_holidays_2014_2030.json, the South Korean public
// holidays of 2014-2030 as two independent packages give them, for the
// year-by-year cross-check of the holiday rules.
//
// Years the gazette-based @hyunbinseo/holidays-kr package covers come from it;
// the others from the rule-based date-holidays package ("public" entries
// only; multi-day entries are spread over their days in Asia/Seoul).
//
// Neither the build nor CI runs this. To regenerate:
//   tmp=$(mktemp -d) && (cd "$tmp" && npm init -y >/dev/null &&
//       npm install date-holidays @hyunbinseo/holidays-kr)
//   node tools/gen_kr_holiday_fixture.mjs "$tmp/node_modules" \
//       > tests/calendar/fixtures/kr_holidays_2014_2030.json

import path from 'node:path';
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';

const modules = process.argv[2];
if (!modules) {
  console.error('usage: node gen_kr_holiday_fixture.mjs <path to node_modules>');
  process.exit(2);
}

function packageVersion(name) {
  return JSON.parse(fs.readFileSync(path.join(modules, name, 'package.json'), 'utf8')).version;
}

const kr = await import(
  pathToFileURL(path.join(modules, '@hyunbinseo/holidays-kr/dist/all.js')).href);
// The ES module build: the CommonJS one fails to load its astronomy tables.
const { default: Holidays } = await import(
  pathToFileURL(path.join(modules, 'date-holidays/src/index.js')).href);

const kFirstYear = 2014;
const kLastYear = 2030;
const kDayMs = 86400000;
const kSeoulOffsetMs = 9 * 3600000;

function seoulDate(ms) {
  return new Date(ms + kSeoulOffsetMs).toISOString().slice(0, 10);
}

// date -> {names, substitute}
function fromHolidaysKr(preset) {
  const days = new Map();
  for (const [date, names] of Object.entries(preset)) {
    days.set(date, { names, substitute: names.some((n) => n.includes('대체공휴일')) });
  }
  return days;
}

function fromDateHolidays(year) {
  const hd = new Holidays('KR');
  const days = new Map();
  for (const h of hd.getHolidays(year)) {
    if (h.type !== 'public') continue;
    for (let ms = h.start.getTime(); ms < h.end.getTime(); ms += kDayMs) {
      const date = seoulDate(ms);
      if (!date.startsWith(String(year))) continue;
      const entry = days.get(date) ?? { names: [], substitute: false };
      entry.names.push(h.name);
      entry.substitute = entry.substitute || Boolean(h.substitute);
      days.set(date, entry);
    }
  }
  return days;
}

const years = {};
for (let year = kFirstYear; year <= kLastYear; ++year) {
  const preset = kr[`y${year}`];
  const source = preset ? '@hyunbinseo/holidays-kr' : 'date-holidays';
  const days = preset ? fromHolidaysKr(preset) : fromDateHolidays(year);
  if (days.size < 10) throw new Error(`${year}: only ${days.size} days from ${source}`);
  years[year] = {
    source,
    days: [...days.entries()]
      .sort(([a], [b]) => a.localeCompare(b))
      .map(([date, { names, substitute }]) => ({ date, names, substitute })),
  };
}

const out = {
  generator: 'tools/gen_kr_holiday_fixture.mjs',
  sources: {
    '@hyunbinseo/holidays-kr': packageVersion('@hyunbinseo/holidays-kr'),
    'date-holidays': packageVersion('date-holidays'),
  },
  years,
};
// One line per day keeps the fixture easy to read and to diff.
const yearLines = Object.entries(years).map(([year, { source, days }]) =>
  `  ${JSON.stringify(year)}: {"source": ${JSON.stringify(source)}, "days": [\n` +
  days.map((d) => `   ${JSON.stringify(d)}`).join(',\n') + '\n  ]}');
process.stdout.write('{\n' +
  ` "generator": ${JSON.stringify(out.generator)},\n` +
  ` "sources": ${JSON.stringify(out.sources)},\n` +
  ' "years": {\n' + yearLines.join(',\n') + '\n }\n}\n');
