// js/store.js - the page state: one frozen snapshot, replaced by set(), and
// subscribers told once per change (at once on subscribe).

export function createStore(initial) {
  let state = Object.freeze({ ...initial });
  const subs = new Set();
  return {
    get: () => state,
    set(patch) {
      const next = typeof patch === 'function' ? patch(state) : patch;
      state = Object.freeze({ ...state, ...next });
      for (const fn of [...subs]) fn(state);
    },
    subscribe(fn) { subs.add(fn); fn(state); return () => subs.delete(fn); },
  };
}

// Listings per range, dropped on any data change; the least recently used
// goes once more than `limit` are kept.
export function createRangeCache(load, limit = 24) {
  const entries = new Map();
  return {
    get(key, ...args) {
      let p = entries.get(key);
      if (p) entries.delete(key);
      else p = load(...args).catch((e) => { if (entries.get(key) === p) entries.delete(key); throw e; });
      entries.set(key, p);
      if (entries.size > limit) entries.delete(entries.keys().next().value);
      return p;
    },
    clear: () => entries.clear(),
  };
}
