import { test } from 'node:test';
import assert from 'node:assert/strict';
import { safeUrl, isColor } from '../js/dom.js';

test('links: http, https and mailto only, by the parser', () => {
  const cases = [['https://example.test/a', 'https://example.test/a'], ['HTTPS://EXAMPLE.TEST/', 'https://example.test/'],
    ['http://x.test', 'http://x.test/'], ['MailTo:a@b.test', 'mailto:a@b.test'], ['  https://pad.test  ', 'https://pad.test/'],
    ['javascript:alert(1)', null], ['JaVaScRiPt:alert(1)', null], ['httpx://x.test', null], ['data:text/html,x', null],
    ['file:///etc/passwd', null], ['ftp://x.test', null], ['//x.test', null], ['', null], [null, null], ['https:', null]];
  for (const [input, want] of cases) assert.equal(safeUrl(input), want, String(input));
});

test('colours must be #RRGGBB', () => {
  const cases = [['#4F7CF7', true], ['#4f7cf7', true], ['#FFF', false], ['red', false], ['#4F7CF7;x', false], ['url(#a)', false], [null, false], ['#GGGGGG', false]];
  for (const [input, want] of cases) assert.equal(isColor(input), want, String(input));
});
