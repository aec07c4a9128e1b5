// tests/e2e/webdriver.mjs - a small W3C WebDriver client over HTTP on the
// loopback, and the start of WebKitWebDriver with a browser of our choosing
// (the program with its automation flag, or a plain WebKitGTK browser for
// the dev harness). Standard library only.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const freePort = () => new Promise((resolve, reject) => {
  const s = createServer();
  s.once('error', reject);
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startDriver({ driver = 'WebKitWebDriver', env = process.env } = {}) {
  const port = await freePort();
  const proc = spawn(driver, [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try { const r = await fetch(`${base}/status`); if (r.ok) return { base, proc, stderr: () => stderr }; } catch { /* not up yet */ }
    await sleep(100);
  }
  proc.kill();
  throw new Error(`WebKitWebDriver did not start: ${stderr}`);
}

async function wd(method, url, body) {
  const r = await fetch(url, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const json = await r.json().catch(() => ({}));
  if (!r.ok) throw new Error(`${method} ${url}: ${json.value?.error ?? r.status} ${json.value?.message ?? ''}`);
  return json.value;
}

export class Session {
  static async create(base, browserOptions) {
    const value = await wd('POST', `${base}/session`, {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } },
    });
    return new Session(base, value.sessionId);
  }
  constructor(base, id) { this.url = `${base}/session/${id}`; }
  go(url) { return wd('POST', `${this.url}/url`, { url }); }
  exec(script, args = []) { return wd('POST', `${this.url}/execute/sync`, { script, args }); }
  execAsync(script, args = []) { return wd('POST', `${this.url}/execute/async`, { script, args }); }
  async screenshot() { return Buffer.from(await wd('GET', `${this.url}/screenshot`), 'base64'); }
  setWindowRect(rect) { return wd('POST', `${this.url}/window/rect`, rect); }
  async find(css) { const v = await wd('POST', `${this.url}/element`, { using: 'css selector', value: css }); return Object.values(v)[0]; }
  click(el) { return wd('POST', `${this.url}/element/${el}/click`, {}); }
  type(el, text) { return wd('POST', `${this.url}/element/${el}/value`, { text }); }
  async waitFor(script, timeout = 10000) {
    const end = Date.now() + timeout;
    for (;;) {
      // A view that reloads (the language setting does) answers nothing for a moment.
      const v = await this.exec(script).catch((e) => { if (Date.now() > end) throw e; return null; });
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(50);
    }
  }
  close() { return wd('DELETE', this.url).catch(() => {}); }
}
