// js/i18n.js - the page's texts in its language, with English filling any
// gap, plural forms by Intl.PluralRules, and the native texts the page hands
// to the native side. Placeholders are {name}; the native ones ({code} {n}
// {path} {title} {error}) stay for the native side to fill.
import { LANGUAGES } from '../i18n/index.js';

let i18nCurrent = null;
let i18nLocale = 'en';
// Made once: a PluralRules costs more to make than many texts to write.
const englishPlural = new Intl.PluralRules('en');
let i18nPlural = englishPlural;

const i18nEnglish = () => LANGUAGES.find((l) => l.tag === 'en');

// "system" follows sys (the system locale, "ko-KR"); a tag matches exactly
// or by its first subtag; anything else is English.
export function chooseLanguage(lang, sys) {
  const want = !lang || lang === 'system' ? sys || 'en' : lang;
  const lower = String(want).toLowerCase();
  return LANGUAGES.find((l) => l.tag.toLowerCase() === lower)
    ?? LANGUAGES.find((l) => l.tag.toLowerCase() === lower.split(/[-_]/)[0])
    ?? i18nEnglish();
}

export function setLanguage(lang, sys) {
  i18nCurrent = chooseLanguage(lang, sys);
  // Dates follow the system locale when the language is the system's.
  const sysTag = String(sys || '').replace('_', '-');
  const sysMatches = sysTag && chooseLanguage('system', sysTag) === i18nCurrent;
  i18nLocale = safeLocale(sysMatches ? sysTag : i18nCurrent.tag);
  i18nPlural = new Intl.PluralRules(i18nLocale);
  return i18nCurrent;
}

function safeLocale(tag) {
  try { return Intl.getCanonicalLocales(tag)[0] ?? 'en'; } catch { return 'en'; }
}

export const currentLanguage = () => i18nCurrent ?? setLanguage('en', '');
export const currentLocale = () => i18nLocale;

export function t(key, vars) {
  const lang = currentLanguage();
  let text;
  if (vars && typeof vars.n === 'number') {
    const form = `${key}#${i18nPlural.select(vars.n)}`;
    text = lang.ui[form] ?? lang.ui[`${key}#other`] ?? i18nEnglish().ui[`${key}#${englishPlural.select(vars.n)}`]
      ?? i18nEnglish().ui[`${key}#other`];
  }
  text ??= lang.ui[key] ?? i18nEnglish().ui[key] ?? key;
  return vars ? text.replace(/\{(\w+)\}/g, (m, name) => (name in vars ? String(vars[name]) : m)) : text;
}

// The native texts in this language: every key English has, English where
// this language has none.
export function nativeStrings() {
  const lang = currentLanguage();
  const strings = {};
  for (const [k, v] of Object.entries(i18nEnglish().native)) strings[k] = lang.native[k] || v;
  return { lang: lang.tag, strings };
}

export const languageList = () => LANGUAGES.map(({ tag, name, complete }) => ({ tag, name, complete }));
