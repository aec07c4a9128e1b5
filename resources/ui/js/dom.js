// js/dom.js - the one way outside text reaches the page: h() builds elements
// whose strings become text nodes, with a fixed list of attributes. Links and
// colours pass the allow-lists here. No markup is ever parsed.

const DOM_ATTRS = new Set([
  'class', 'id', 'role', 'title', 'type', 'tabindex', 'name', 'value', 'placeholder', 'for',
  'min', 'max', 'step', 'checked', 'selected', 'disabled', 'readonly', 'hidden', 'draggable',
  'autocomplete', 'spellcheck', 'list', 'rows', 'lang', 'dir', 'colspan',
  'aria-label', 'aria-pressed', 'aria-selected', 'aria-expanded', 'aria-current',
  'aria-hidden', 'aria-live', 'aria-multiselectable', 'aria-modal', 'aria-checked', 'aria-describedby', 'aria-haspopup',
]);
const DOM_BOOLEAN = new Set(['checked', 'selected', 'disabled', 'readonly', 'hidden']);

// Properties that are set, not attributes: the current value of form fields.
const DOM_PROPS = new Set(['value', 'checked', 'selected']);

export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  if (props) setProps(el, tag, props, false);
  appendChildren(el, children);
  return el;
}

// Brings an element to what h() would build from the same props and
// children, keeping the nodes it already has: text is rewritten in place and
// a child that differs from the wanted one only in its text keeps its node.
// A redraw of many items then changes their boxes instead of making new ones.
// Keys given as null or false are removed; keys not given stay as they are,
// and so do the children when none are given.
export function patch(el, props, ...children) {
  if (props) setProps(el, el.tagName.toLowerCase(), props, true);
  if (!children.length) return el;
  let i = 0;
  for (const c of children.flat(Infinity)) {
    if (c == null || c === false || c === true) continue;
    const old = el.childNodes[i++] ?? null;
    if (typeof c !== 'object' || !('nodeType' in c)) {
      const text = String(c);
      if (old?.nodeType === 3) { if (old.data !== text) old.data = text; } else el.insertBefore(document.createTextNode(text), old);
    } else if (old !== c) {
      if (old && sameButText(old, c)) { if (old.textContent !== c.textContent) old.textContent = c.textContent; } else el.insertBefore(c, old);
    }
  }
  while (el.childNodes.length > i) el.lastChild.remove();
  return el;
}

function sameButText(a, b) {
  if (a.nodeType !== 1 || a.tagName !== b.tagName || a.childElementCount || b.childElementCount) return false;
  if (a.attributes.length !== b.attributes.length) return false;
  for (const { name, value } of b.attributes) if (a.getAttribute(name) !== value) return false;
  return true;
}

function setProps(el, tag, props, patching) {
  for (const [k, v] of Object.entries(props)) {
    if (!patching && (v == null || v === false)) continue;
    if (k === 'style') { setStyle(el, v ?? {}, patching); continue; }
    if (!DOM_ATTRS.has(k) && !k.startsWith('data-')) throw new Error(`h: cannot set ${k}`);
    if (DOM_PROPS.has(k) && tag !== 'option') { el[k] = v ?? (k === 'value' ? '' : false); continue; }
    if (v == null || v === false) { if (patching) el.removeAttribute(k); continue; }
    const value = DOM_BOOLEAN.has(k) ? '' : String(v);
    // An unchanged value is not written again: each write restyles the element.
    if (!patching || el.getAttribute(k) !== value) el.setAttribute(k, value);
  }
}

function appendChildren(el, children) {
  for (const c of children.flat(Infinity)) {
    if (c == null || c === false || c === true) continue;
    el.append(typeof c === 'object' && 'nodeType' in c ? c : String(c));
  }
}

// Only layout numbers and checked colours go into style; never free text.
const DOM_STYLE_KEYS = new Set(['left', 'top', 'width', 'height', 'right', 'bottom',
  '--c', '--lane', '--lanes', '--span', '--col', '--cols', '--top', '--h', 'grid-column', 'grid-row', 'opacity']);
function setStyle(el, style, patching) {
  for (const [k, v] of Object.entries(style)) {
    if (v == null && !patching) continue;
    if (!DOM_STYLE_KEYS.has(k)) throw new Error(`h: cannot style ${k}`);
    const value = v == null ? null : k === '--c' ? (isColor(v) ? v : null)
      : typeof v === 'number' ? String(v) : String(v).replace(/[^0-9a-z.%\-+ /]/gi, '');
    if (value == null) { if (patching) el.style.removeProperty(k); } else if (!patching || el.style.getPropertyValue(k) !== value) el.style.setProperty(k, value);
  }
}

export const isColor = (v) => typeof v === 'string' && /^#[0-9A-Fa-f]{6}$/.test(v);
export const colorOr = (v, fallback) => (isColor(v) ? v : fallback);

// http:, https: and mailto: only, by the parser, not by prefix.
export function safeUrl(text) {
  if (typeof text !== 'string' || !text.trim()) return null;
  let url;
  try { url = new URL(text.trim()); } catch { return null; }
  return ['http:', 'https:', 'mailto:'].includes(url.protocol) ? url.href : null;
}

// Plain text with its addresses as link buttons; the caller's click handler
// reads data-url and asks the native side to open it.
const LINK_RE = /\b(?:https?:\/\/|mailto:)[^\s<>"']+/gi;
export function linkify(text) {
  const out = [];
  let last = 0;
  for (const m of String(text ?? '').matchAll(LINK_RE)) {
    const raw = m[0].replace(/[.,;:!?)\]]+$/, '');
    const url = safeUrl(raw);
    if (!url) continue;
    if (m.index > last) out.push(text.slice(last, m.index));
    out.push(h('a', { class: 'link', role: 'link', tabindex: 0, 'data-url': url, title: url }, raw));
    last = m.index + raw.length;
  }
  if (last < String(text ?? '').length) out.push(String(text).slice(last));
  return out;
}

export const clear = (el) => { el.replaceChildren(); return el; };
export const $ = (sel, root = document) => root.querySelector(sel);
export const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
