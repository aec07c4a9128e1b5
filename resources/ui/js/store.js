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

// Listings per range, dropped on any data change.
export function createRangeCache(load) {
  const entries = new Map();
  return {
    get(key, ...args) {
      if (!entries.has(key)) {
        const p = load(...args).catch((e) => { entries.delete(key); throw e; });
        entries.set(key, p);
      }
      return entries.get(key);
    },
    clear: () => entries.clear(),
  };
}
