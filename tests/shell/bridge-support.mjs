// Helpers for driving the script bridge of the real program: run code through web/js/native.js in the
// page of the window WebDriver is on, and start the small stand-ins for other programs that the shell
// meets on a desktop (a notification service, a tray's item watcher, a program holding the shortcut, a
// browser).
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD_DIR, sleep, waitFor, windowsNamed } from './support.mjs';

// Runs `fn(native, arg)` in the current window's page and answers its (awaited) result.
export function inPage(session, fn, arg = null) {
  return session.execute(
    `return import('/js/native.js').then((n) => (${fn.toString()})(n, arguments[0]));`,
    [arg],
  );
}

// Runs a function that takes no module (a probe) in the current window's page.
export function runProbe(session, fn) {
  return session.execute(`return (${fn.toString()})();`);
}

// The real outcome of a call: its value, or its error text and code.
export function attempt(session, fn, arg) {
  return inPage(
    session,
    `async (n, a) => { try { return { value: await (${fn.toString()})(n, a) }; }
      catch (e) { return { error: e.message, code: e.code === undefined ? null : e.code }; } }`,
    arg,
  );
}

export async function bridgeReady(session) {
  await waitFor(() => session.execute('return typeof window.vemoBridge === "object"'), { what: 'the bridge' });
}

// Switches WebDriver to the window whose page has this label.
export async function switchToLabel(session, label) {
  return waitFor(
    async () => {
      for (const handle of await session.windowHandles()) {
        // A window that closed since the list was read is not the one looked for.
        if (!(await session.switchTo(handle).then(() => true, () => false))) continue;
        const got = await session.execute('return window.vemoBridge ? window.vemoBridge.label : null').catch(() => null);
        if (got === label) return handle;
      }
      return null;
    },
    { what: `the window ${label}` },
  );
}

export async function windowNamed(name, count = 1) {
  return waitFor(() => {
    const ids = windowsNamed(name);
    return ids.length === count ? ids : null;
  }, { what: `${count} window(s) named ${name}` });
}

// A helper program from the build that prints "ready"/"held" and then one line per thing it saw.
export async function startHelper(name, { env = process.env, until = /^(ready|held|refused)$/ } = {}) {
  const child = spawn(join(BUILD_DIR, name), [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  let buffer = '';
  child.stdout.on('data', (d) => {
    buffer += d;
    let i;
    while ((i = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, i));
      buffer = buffer.slice(i + 1);
    }
  });
  const first = await waitFor(() => lines.find((l) => until.test(l)), { what: `${name} to start` });
  return {
    first,
    lines,
    json: () => lines.filter((l) => l.startsWith('{')).map((l) => JSON.parse(l)),
    async stop() {
      child.kill();
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      await sleep(100);
    },
  };
}

// A default browser (and mail program) that only writes down what it was asked to open.
export function fakeBrowser(home) {
  const apps = join(home, '.local/share/applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home, '.config'), { recursive: true });
  const log = join(home, 'opened-urls.txt');
  const script = join(home, 'fake-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    join(apps, 'vemo-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\n` +
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`,
  );
  writeFileSync(
    join(home, '.config/mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=vemo-test-browser.desktop`).join('\n')}\n`,
  );
  return { opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []) };
}
