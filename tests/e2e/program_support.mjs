// tests/e2e/program_support.mjs - what the walk of the real program needs
// around it: the fake services server as a child (commands as JSON lines on
// its input, one answer line each), and the scripted desktop's folder, where
// the program writes what it asked (asked.jsonl) and reads the answers the
// walk queued (answers.jsonl, first line first).
import { spawn } from 'node:child_process';
import { appendFileSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startFakeServices(root) {
  const proc = spawn('python3', ['-B', join(root, 'tests', 'support', 'fake_services', '__main__.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  let buffer = '';
  const waiting = [];
  const lines = [];
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (d) => {
    buffer += d;
    for (let i; (i = buffer.indexOf('\n')) >= 0;) {
      const line = buffer.slice(0, i); buffer = buffer.slice(i + 1);
      if (waiting.length) waiting.shift()(line); else lines.push(line);
    }
  });
  const exited = new Promise((r) => proc.once('exit', r));
  const nextLine = (ms) => new Promise((resolve, reject) => {
    if (lines.length) { resolve(lines.shift()); return; }
    const timer = setTimeout(() => reject(new Error('fake services: no answer')), ms);
    waiting.push((l) => { clearTimeout(timer); resolve(l); });
  });
  const stop = async () => {
    if (proc.exitCode !== null || proc.signalCode) return;
    proc.stdin.end();
    const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
    await exited; clearTimeout(timer);
  };
  let ready;
  try { ready = JSON.parse(await nextLine(20000)); } catch (e) { await stop(); throw new Error(`fake services did not start: ${e.message}`); }
  // One command at a time, each with its own answer line.
  let chain = Promise.resolve();
  const call = (command, ms = 60000) => {
    const p = chain.then(async () => {
      proc.stdin.write(`${JSON.stringify(command)}\n`);
      const answer = JSON.parse(await nextLine(ms));
      if (!answer.ok) throw new Error(`fake services: ${command.cmd}: ${answer.error}`);
      return answer;
    });
    chain = p.catch(() => {});
    return p;
  };
  return { base: `https://127.0.0.1:${ready.https}`, httpBase: `http://127.0.0.1:${ready.http}`, ca: ready.ca, call, stop, pid: proc.pid };
}

// The scripted desktop's folder as the walk sees it.
export function dialogFolder(dir) {
  const answers = join(dir, 'answers.jsonl');
  const asked = join(dir, 'asked.jsonl');
  writeFileSync(answers, '');
  const lines = () => (existsSync(asked) ? readFileSync(asked, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  return {
    dir,
    // The answer the next dialog gets: a path, a list of paths, true or false; null cancels.
    answer: (value) => appendFileSync(answers, `${JSON.stringify(value)}\n`),
    clearAnswers: () => writeFileSync(answers, ''),
    lines,
    mark: () => lines().length,
    // The first line of that kind written after mark (and matching pred).
    async asked(kind, mark, { timeout = 20000, pred = () => true } = {}) {
      const end = Date.now() + timeout;
      for (;;) {
        const hit = lines().slice(mark).find((l) => l.kind === kind && pred(l));
        if (hit) return hit;
        if (Date.now() > end) throw new Error(`the program did not ask for ${kind}`);
        await sleep(100);
      }
    },
  };
}

// The children of a process (the driver's are the program), from /proc.
export function childrenOf(pid) {
  try {
    const tasks = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8');
    return tasks.split(/\s+/).filter(Boolean).map(Number);
  } catch { return []; }
}

// A process that ended but was not yet reaped by its parent counts as ended.
export const alive = (pid) => {
  try { return !/^\d+ \(.*\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return false; }
};
