import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPages, pickSpare, DRAWN_FROM } from '../js/views/pages.js';

// Just enough of a document for pages: elements with classes, attributes,
// children, focus and containment.
function fakeDocument() {
  class Element {
    constructor(tag) { this.tag = tag; this.attrs = {}; this.children = []; this.parent = null; this.style = { setProperty() {} }; this.inert = false; this.dataset = {}; this.classes = new Set(); }
    get id() { return this.attrs.id ?? ''; }
    set id(v) { this.attrs.id = v; }
    get classList() { const c = this.classes; return { add: (x) => c.add(x), remove: (x) => c.delete(x), contains: (x) => c.has(x) }; }
    setAttribute(k, v) { if (k === 'class') v.split(' ').filter(Boolean).forEach((x) => this.classes.add(x)); else this.attrs[k] = v; }
    removeAttribute(k) { delete this.attrs[k]; }
    append(...c) { for (const x of c) if (typeof x === 'object') { x.parent = this; this.children.push(x); } }
    replaceChildren(...c) { this.children = []; this.append(...c); }
    contains(x) { for (let n = x; n; n = n.parent) if (n === this) return true; return false; }
    focus() { if (!this.inert) doc.activeElement = this; }
    blur() { if (doc.activeElement === this) doc.activeElement = doc.body; }
  }
  Element.prototype.nodeType = 1;
  const doc = { createElement: (tag) => new Element(tag), activeElement: null, body: new Element('body') };
  return doc;
}

function setup() {
  globalThis.document = fakeDocument();
  globalThis.requestAnimationFrame = (f) => { pending.push(f); };
  const pending = [];
  const stack = document.createElement('div');
  const pages = createPages(stack);
  const settle = () => { while (pending.length) pending.shift()(); };
  globalThis.setTimeout = (f) => f();
  return { stack, pages, settle };
}

const base = Object.fromEntries(DRAWN_FROM.map((k) => [k, { k }]));
const month = (cursor, extra = {}) => ({ ...base, view: 'month', cursor, ...extra });
const draws = [];
const draw = (s, root) => { draws.push(s.cursor); root.dataset.cursor = s.cursor; };

test('a month drawn ahead is brought forward, and the one left becomes a spare that keeps its drawing', () => {
  const { stack, pages, settle } = setup();
  const [first] = stack.children;
  assert.equal(first.id, 'view');
  assert.ok(stack.children.slice(1).every((p) => p.classes.has('spare') && p.inert));

  draw(month(10), pages.current); pages.drawn(month(10));
  draws.length = 0;
  pages.prepare(month(11), draw, [11, 9]);
  pages.prepare(month(9), draw, [11, 9]);
  pages.prepare(month(11), draw, [11, 9]);
  assert.deepEqual(draws.splice(0), [11, 9], 'a period already drawn is not drawn again');

  assert.ok(pages.take(month(11)));
  const shown = pages.current;
  assert.equal(shown.dataset.cursor, 11);
  assert.equal(shown.id, 'view');
  // Until the step has painted, neither page changes more than it must.
  assert.ok(!first.id && !first.classes.has('spare') && !shown.classes.has('spare') && shown.classes.has('rising'));
  settle();
  assert.ok(first.classes.has('spare') && !shown.classes.has('rising'), 'after the paint the page left is a spare');
  assert.ok(!shown.inert && first.inert, 'after the paint only the page in view takes input');
  assert.equal(stack.children.filter((p) => p.id === 'view').length, 1);

  // Back again: the page left a step ago still shows month 10.
  assert.ok(pages.take(month(10)));
  assert.equal(pages.current, first);
});

test('a second step before the first has painted leaves one page rising and the others spares', () => {
  const { stack, pages, settle } = setup();
  draw(month(10), pages.current); pages.drawn(month(10));
  pages.prepare(month(11), draw, [11, 9]);
  pages.prepare(month(9), draw, [11, 9]);
  assert.ok(pages.take(month(11)));
  pages.prepare(month(12), draw, [12, 10]);
  assert.ok(pages.take(month(12)));
  const rising = stack.children.filter((p) => p.classes.has('rising'));
  assert.deepEqual(rising, [pages.current]);
  assert.equal(stack.children.filter((p) => p.classes.has('spare')).length, 1, 'the page left first is a spare already');
  settle();
  assert.ok(stack.children.every((p) => !p.classes.has('rising')));
  assert.deepEqual(stack.children.filter((p) => !p.classes.has('spare')), [pages.current]);
});

test('a page is taken only for the very state it was drawn from', () => {
  const { pages } = setup();
  draw(month(10), pages.current); pages.drawn(month(10));
  const drawnFrom = month(11);
  pages.prepare(drawnFrom, draw, [11, 9]);
  for (const k of DRAWN_FROM) {
    if (k === 'cursor') continue;
    assert.equal(pages.take({ ...drawnFrom, [k]: { changed: k } }), false, k);
  }
  assert.equal(pages.take(month(12)), false);
  assert.equal(pages.take({ ...drawnFrom, items: [{ key: 'a' }] }), false, 'items fetched again');
  assert.equal(pages.take({ ...drawnFrom, selection: [] }), false);
  assert.equal(pages.take({ ...drawnFrom }), true);
});

test('spares put away show nothing until drawn again', () => {
  const { stack, pages } = setup();
  draw(month(10), pages.current); pages.drawn(month(10));
  pages.prepare(month(11), draw, [11, 9]);
  assert.ok(stack.classes.has('layered'));
  pages.rest();
  assert.ok(stack.children.filter((p) => p !== pages.current).every((p) => p.hidden));
  assert.ok(!stack.classes.has('layered'), 'the page in view is no layer of its own');
  assert.equal(pages.take(month(11)), false);
  pages.prepare(month(11), draw, [11, 9]);
  assert.ok(pages.take(month(11)));
  assert.equal(pages.current.hidden, false);
});

test('lists are compared by what they hold', () => {
  const { pages } = setup();
  const a = { key: 'a' };
  draw(month(10), pages.current); pages.drawn(month(10));
  pages.prepare(month(11, { items: [a], selection: [] }), draw, [11, 9]);
  assert.equal(pages.take(month(11, { items: [a, a], selection: [] })), false);
  assert.equal(pages.take(month(11, { items: [a], selection: ['x'] })), false);
  assert.equal(pages.take(month(11, { items: [a], selection: [] })), true);
});

test('a drawing that fails leaves no page claiming that state', () => {
  const { pages } = setup();
  draw(month(10), pages.current); pages.drawn(month(10));
  pages.prepare(month(11), draw, []);
  pages.prepare(month(12), draw, []);
  // Month 11's page is the one reused, and is half drawn when it fails.
  assert.throws(() => pages.prepare(month(13), () => { throw new Error('bad item'); }, []));
  assert.equal(pages.take(month(13)), false);
  assert.equal(pages.take(month(11)), false);
  assert.equal(pages.take(month(12)), true);
});

test('focus in the page left moves to the page brought forward once it has painted', () => {
  const { pages, settle } = setup();
  draw(month(10), pages.current); pages.drawn(month(10));
  pages.prepare(month(11), draw, [11, 9]);
  const cell = document.createElement('button');
  pages.current.append(cell);
  cell.focus();
  pages.take(month(11));
  assert.equal(document.activeElement, document.body);
  settle();
  assert.equal(document.activeElement, pages.current);
  assert.equal(pages.current.inert, false);
});

test('the spare reused is the least recently used one that holds no neighbour', () => {
  const at = (cursor, used, view = 'month') => ({ drawing: DRAWN_FROM.map((k) => (k === 'cursor' ? cursor : k === 'view' ? view : null)), used });
  const cases = [
    [[at(9, 5), at(3, 1)], [11, 9], 1],
    [[at(9, 5), at(11, 6)], [11, 9], null],
    [[at(9, 5, 'week'), at(11, 6)], [11, 9], 0],
    [[{ drawing: null, used: 0 }, at(3, 1)], [11, 9], 0],
  ];
  for (const [spares, keep, want] of cases) {
    const got = pickSpare(spares, 'month', keep);
    assert.equal(got === null ? null : spares.indexOf(got), want, JSON.stringify(spares.map((s) => s.used)));
  }
});
