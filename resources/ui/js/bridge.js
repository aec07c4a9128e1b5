// js/bridge.js - the page's only channel to the native side: requests with
// ids counted from 1, one reply each, and pushed events. Only this file
// touches window.chrome.webview.

let bridgeHost = null;
let bridgeNextId = 1;
const bridgePending = new Map();
const bridgeListeners = new Map();
// Which methods this page load has called: the end-to-end run reads it.
export const bridgeStats = { calls: 0, methods: new Set() };

// host: an object with postMessage and addEventListener('message'), as the
// native web view provides; tests pass a fake.
export function connect(host) {
  bridgeHost = host;
  bridgeNextId = 1;
  bridgePending.clear();
  host.addEventListener('message', (ev) => receive(ev.data));
  if (typeof globalThis === 'object') globalThis.qvBridgeStats = bridgeStats;
}

export function call(method, params = {}) {
  return new Promise((resolve, reject) => {
    if (!bridgeHost) { reject(new Error('no bridge')); return; }
    const id = bridgeNextId++;
    bridgePending.set(id, { resolve, reject });
    bridgeStats.calls++;
    bridgeStats.methods.add(method);
    bridgeHost.postMessage({ id, method, params });
  });
}

// Listeners of one event name, or of '*' for every event ({event, data}).
// Returns the function that removes the listener.
export function on(name, fn) {
  if (!bridgeListeners.has(name)) bridgeListeners.set(name, new Set());
  bridgeListeners.get(name).add(fn);
  return () => bridgeListeners.get(name)?.delete(fn);
}

export function sendDrop(files) {
  bridgeHost?.postMessageWithAdditionalObjects?.({ kind: 'drop' }, files);
}

function receive(raw) {
  let data = raw;
  if (typeof data === 'string') { try { data = JSON.parse(data); } catch { return; } }
  if (!data || typeof data !== 'object') return;
  if (data.id != null && ('result' in data || 'error' in data)) {
    const waiting = bridgePending.get(data.id);
    if (!waiting) return;
    bridgePending.delete(data.id);
    if ('error' in data) waiting.reject(new Error(data.error?.message || 'error'));
    else waiting.resolve(data.result);
    return;
  }
  if (typeof data.event === 'string') {
    for (const fn of bridgeListeners.get(data.event) ?? []) safeRun(fn, data.data);
    for (const fn of bridgeListeners.get('*') ?? []) safeRun(fn, { event: data.event, data: data.data });
  }
}

function safeRun(fn, arg) {
  try { fn(arg); } catch (e) { console.error(e); }
}
