import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANGUAGES } from '../i18n/index.js';
import { chooseLanguage, setLanguage, nativeStrings, t } from '../js/i18n.js';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const en = LANGUAGES.find((l) => l.tag === 'en');
const placeholders = (s) => [...String(s).matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join(',');
const jsFiles = (dir) => readdirSync(dir).flatMap((f) => (statSync(join(dir, f)).isDirectory() ? jsFiles(join(dir, f)) : f.endsWith('.js') ? [join(dir, f)] : []));

test('the native keys are the listed ones, region names aside', () => {
  const listed = readFileSync(join(ui, 'native-keys.txt'), 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
  assert.equal(listed.length, 120);
  assert.deepEqual(Object.keys(en.native).filter((k) => !k.startsWith('region.')).sort(), [...listed].sort());
  assert.equal(Object.keys(en.native).filter((k) => k.startsWith('region.')).length, 35);
});

test('complete languages have every text, with the same placeholders', () => {
  for (const lang of LANGUAGES.filter((l) => l.complete)) {
    for (const part of ['native', 'ui']) {
      for (const [key, text] of Object.entries(en[part])) {
        // Languages without a "one" form need only "other".
        if (key.endsWith('#one') && !(key in lang[part])) continue;
        assert.ok(lang[part][key], `${lang.tag} ${part} lacks ${key}`);
        if (!key.endsWith('#one')) assert.equal(placeholders(lang[part][key]), placeholders(text), `${lang.tag} ${key}`);
      }
    }
  }
});

test('every text the scripts ask for exists in English', () => {
  const keys = new Set(Object.keys(en.ui).map((k) => k.replace(/#\w+$/, '')));
  const missing = [];
  for (const file of jsFiles(join(ui, 'js'))) {
    for (const m of readFileSync(file, 'utf8').matchAll(/\bt\('([a-zA-Z]+\.[a-zA-Z0-9.]+)'/g)) if (!keys.has(m[1])) missing.push(`${m[1]} (${file})`);
  }
  assert.deepEqual(missing, []);
});

test('language choice, plurals and the native texts sent', () => {
  const cases = [['system', 'ko-KR', 'ko'], ['system', 'ko_KR', 'ko'], ['en', 'ko-KR', 'en'], ['ko', 'en-US', 'ko'], ['system', 'fr-FR', 'en'],
    ['zh-Hans', 'ko-KR', 'en'], ['', '', 'en']];
  for (const [lang, sys, want] of cases) assert.equal(chooseLanguage(lang, sys).tag, want, `${lang} ${sys}`);
  setLanguage('en', 'en-US');
  assert.equal(t('search.count', { n: 1 }), '1 result');
  assert.equal(t('search.count', { n: 3 }), '3 results');
  assert.equal(t('no.such.key'), 'no.such.key');
  setLanguage('system', 'ko-KR');
  assert.equal(t('search.count', { n: 1 }), '1건');
  const sent = nativeStrings();
  assert.equal(sent.lang, 'ko');
  assert.deepEqual(Object.keys(sent.strings).sort(), Object.keys(en.native).sort());
  assert.equal(sent.strings['err.cannotOpenFile'], '파일을 열 수 없습니다: {path}');
});
