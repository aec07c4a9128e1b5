// i18n/index.js - the languages of the page. A new language is one file
// beside these and one line here; English fills its gaps.
import { en } from './en.js';
import { ko } from './ko.js';

export const LANGUAGES = [en, ko];
