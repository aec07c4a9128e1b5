import { test } from 'node:test';
import assert from 'node:assert/strict';
import { h, linkify, safeUrl, isColor } from '../js/dom.js';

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

// Just enough of a document to watch what h() does with its input.
function fakeDocument() {
  class Node {
    constructor(tag) { this.tag = tag; this.attrs = {}; this.children = []; this.style = { props: {}, setProperty: (k, v) => { this.style.props[k] = v; } }; }
    setAttribute(k, v) { this.attrs[k] = v; }
    append(...c) { this.children.push(...c.map((x) => (typeof x === 'string' ? { text: x } : x))); }
  }
  Node.prototype.nodeType = 1;
  return { createElement: (tag) => new Node(tag) };
}

test('the builder makes text of strings and refuses unlisted attributes and styles', () => {
  globalThis.document = fakeDocument();
  try {
    const el = h('div', { class: 'a', 'data-key': 'k1', title: '<b>x</b>', hidden: false }, '<img src=x onerror=alert(1)>', null, false, ['a', ['b']], 3);
    assert.deepEqual(el.attrs, { class: 'a', 'data-key': 'k1', title: '<b>x</b>' });
    assert.deepEqual(el.children, [{ text: '<img src=x onerror=alert(1)>' }, { text: 'a' }, { text: 'b' }, { text: '3' }]);
    for (const bad of ['onclick', 'href', 'src', 'style2', 'srcdoc', 'innerHTML']) assert.throws(() => h('a', { [bad]: 'x' }), /cannot set/);
    assert.throws(() => h('div', { style: { background: 'url(x)' } }), /cannot style/);
    const colored = h('div', { style: { '--c': 'red;background:url(//x)', top: '10px;x:y' } });
    assert.deepEqual(colored.style.props, { top: '10pxxy' });
    assert.deepEqual(h('div', { style: { '--c': '#2DB37A' } }).style.props, { '--c': '#2DB37A' });
    const parts = linkify('see https://a.test/x, javascript:alert(1) and mailto:me@b.test.');
    assert.deepEqual(parts.map((p) => (typeof p === 'string' ? p : `[${p.attrs['data-url']}]`)),
      ['see ', '[https://a.test/x]', ', javascript:alert(1) and ', '[mailto:me@b.test]', '.']);
  } finally { delete globalThis.document; }
});
