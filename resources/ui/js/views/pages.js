// js/views/pages.js - the main view's pages: the one in view (#view) and
// spare ones, each a layer of its own (how they are stacked is the style
// sheet's). The periods before and after the one in view are drawn into
// spares while nothing else happens, so a step to one of them only brings
// its page forward: it is laid out and painted already.
import { h } from '../dom.js';

// What a view's drawing depends on: a page drawn from one state shows every
// state that is the same in these.
export const DRAWN_FROM = ['items', 'view', 'cursor', 'selection', 'settings', 'lunar', 'search', 'today', 'calendars'];

export const drawingOf = (s) => DRAWN_FROM.map((k) => s[k]);
// Lists are the same when they hold the same things: an emptied selection
// is a new empty list, and a listing fetched again has new items.
const same = (x, y) => x === y || (Array.isArray(x) && Array.isArray(y) && x.length === y.length && x.every((v, i) => v === y[i]));
export const sameDrawing = (a, b) => !!a && !!b && a.length === b.length && a.every((v, i) => same(v, b[i]));

// The spare to draw a new period into: one that shows none of the periods
// kept (the neighbours of the one in view), the least recently used first.
export function pickSpare(spares, view, keepCursors) {
  const kept = (p) => p.drawing && p.drawing[1] === view && keepCursors.includes(p.drawing[2]);
  let best = null;
  for (const p of spares) if (!kept(p) && (!best || p.used < best.used)) best = p;
  return best;
}

export function createPages(stack, spareCount = 2) {
  const page = () => h('main', { class: 'view', tabindex: -1 });
  let current = page();
  current.id = 'view';
  let currentDrawing = null;
  const spares = [];
  for (let i = 0; i < spareCount; i++) {
    const el = page();
    el.classList.add('spare');
    shut(el, true);
    spares.push({ el, drawing: null, used: 0 });
  }
  stack.replaceChildren(current, ...spares.map((p) => p.el));
  let clock = 0;
  let settle = 0;

  // No key, pointer or screen reader reaches a spare. Making a page inert
  // or not restyles all of it, so a step does it after the new page has
  // painted; until then the spares are not seen.
  function shut(el, on) {
    el.inert = on;
    if (on) el.setAttribute('aria-hidden', 'true'); else el.removeAttribute('aria-hidden');
  }
  // Until the step has painted, it changes nothing of the page it takes away
  // and makes the one it brings forward all but opaque, above it: making a
  // page fully opaque or transparent, or changing its z-index, paints it
  // anew (see the style sheet).
  let leaving = null;
  function restack() {
    if (leaving) { leaving.classList.add('spare'); leaving = null; }
    current.classList.remove('rising');
  }
  // Focus left in the page taken away goes to the page in view then.
  let refocus = false;
  function settleSoon() {
    const mine = ++settle;
    requestAnimationFrame(() => setTimeout(() => {
      if (mine !== settle) return;
      restack();
      for (const p of spares) if (!p.el.inert) shut(p.el, true);
      if (current.inert) shut(current, false);
      const active = document.activeElement;
      if (refocus && (!active || active === document.body)) current.focus({ preventScroll: true });
      refocus = false;
    }, 0));
  }

  return {
    get current() { return current; },
    // The page in view was drawn from s.
    drawn(s) { currentDrawing = drawingOf(s); },
    // Brings a spare drawn from a state like s to the top; the page in view
    // becomes a spare that keeps its drawing. False when there is none.
    take(s) {
      const want = drawingOf(s);
      const p = spares.find((x) => sameDrawing(x.drawing, want));
      if (!p) return false;
      const next = p.el;
      restack();
      // Focus moved now would restyle the new page at once.
      if (current.contains(document.activeElement)) { document.activeElement.blur(); refocus = true; }
      current.removeAttribute('id');
      leaving = current;
      Object.assign(p, { el: current, drawing: currentDrawing, used: ++clock });
      next.classList.remove('spare');
      next.classList.add('rising');
      next.id = 'view';
      current = next;
      currentDrawing = want;
      settleSoon();
      return true;
    },
    // While no period is drawn ahead, the spares are put away, so that they
    // are not laid out for nothing and the page in view is no layer.
    rest() {
      restack();
      for (const p of spares) if (!p.el.hidden) { p.drawing = null; p.el.hidden = true; }
      stack.classList.remove('layered');
    },
    // Draws s into a spare unless a page shows it already; keepCursors are
    // the periods whose spares stay.
    prepare(s, draw, keepCursors) {
      const want = drawingOf(s);
      if (sameDrawing(currentDrawing, want) || spares.some((x) => sameDrawing(x.drawing, want))) return;
      const p = pickSpare(spares, s.view, keepCursors);
      if (!p) return;
      // Marked unusable first: a drawing that throws leaves no page that
      // claims to show s.
      p.drawing = null;
      p.el.hidden = false;
      stack.classList.add('layered');
      draw(s, p.el);
      p.drawing = want;
      p.used = ++clock;
    },
  };
}
