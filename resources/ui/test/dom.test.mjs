import { test } from 'node:test';
import assert from 'node:assert/strict';
import { h, patch, linkify, safeUrl, isColor } from '../js/dom.js';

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

// A small live tree: enough for patch() to keep, rewrite and drop nodes.
function treeDocument() {
  class Text {
    constructor(data) { this.nodeType = 3; this.data = data; this.parent = null; }
    get textContent() { return this.data; }
    remove() { this.parent?.removeChild(this); }
  }
  class Element {
    constructor(tag) {
      this.nodeType = 1; this.tagName = tag.toUpperCase(); this.childNodes = []; this.parent = null; this.attrs = new Map();
      const props = new Map();
      this.style = { props, setProperty: (k, v) => props.set(k, v), removeProperty: (k) => props.delete(k), getPropertyValue: (k) => props.get(k) ?? '' };
    }
    get attributes() { return [...this.attrs].map(([name, value]) => ({ name, value })); }
    setAttribute(k, v) { this.attrs.set(k, String(v)); }
    getAttribute(k) { return this.attrs.has(k) ? this.attrs.get(k) : null; }
    removeAttribute(k) { this.attrs.delete(k); }
    get className() { return this.getAttribute('class') ?? ''; }
    get childElementCount() { return this.childNodes.filter((c) => c.nodeType === 1).length; }
    get lastChild() { return this.childNodes.at(-1) ?? null; }
    get textContent() { return this.childNodes.map((c) => c.textContent).join(''); }
    set textContent(v) { this.childNodes.forEach((c) => { c.parent = null; }); this.childNodes = [new Text(v)]; this.childNodes[0].parent = this; }
    removeChild(c) { this.childNodes.splice(this.childNodes.indexOf(c), 1); c.parent = null; }
    insertBefore(c, ref) {
      c.parent?.removeChild(c);
      const at = ref ? this.childNodes.indexOf(ref) : this.childNodes.length;
      this.childNodes.splice(at, 0, c); c.parent = this;
    }
    append(...cs) { for (const c of cs) this.insertBefore(typeof c === 'string' ? new Text(c) : c, null); }
    remove() { this.parent?.removeChild(this); }
  }
  return { createElement: (tag) => new Element(tag), createTextNode: (data) => new Text(data) };
}

test('patch keeps the nodes it can and makes the element what h() would build', () => {
  globalThis.document = treeDocument();
  try {
    const item = h('div', { class: 'ev short', 'data-key': 'a', title: 'Old', style: { top: '10px', '--c': '#2DB37A' } },
      'Old title', h('span', { class: 't' }, '9:00'), h('span', { class: 'loc' }, 'Room'));
    const [title, time] = item.childNodes;
    const same = patch(item, { class: 'ev', 'data-key': 'b', title: null, style: { top: '20px', '--c': 'red' } },
      '<b>New</b> title', h('span', { class: 't' }, '10:00'), null);
    assert.equal(same, item);
    assert.deepEqual(Object.fromEntries(item.attrs), { class: 'ev', 'data-key': 'b' });
    assert.deepEqual(Object.fromEntries(item.style.props), { top: '20px' }, 'a colour that fails the check is removed, not kept');
    assert.equal(item.childNodes.length, 2);
    assert.equal(item.childNodes[0], title, 'text is rewritten in place');
    assert.equal(title.data, '<b>New</b> title');
    assert.equal(item.childNodes[1], time, 'a child alike but for its text keeps its node');
    assert.equal(time.textContent, '10:00');
    // A child that differs in more than its text is replaced; unknown keys still throw.
    const other = h('span', { class: 'loc' }, 'Hall');
    patch(item, null, 'x', other);
    assert.equal(item.childNodes[1], other);
    assert.throws(() => patch(item, { onclick: 'x' }), /cannot set/);
    assert.throws(() => patch(item, { style: { background: null } }), /cannot style/);
    // Elements given in a new order are moved, and what is left over goes;
    // without children given, the children stay.
    const box = h('div', null, h('i'), h('b'), 'tail');
    const [i, b] = box.childNodes;
    patch(box, { class: 'row' });
    assert.equal(box.childNodes.length, 3);
    patch(box, null, b, i);
    assert.deepEqual(box.childNodes, [b, i]);
    patch(box, null, null);
    assert.deepEqual(box.childNodes, [], 'an empty child list empties it');
  } finally { delete globalThis.document; }
});
