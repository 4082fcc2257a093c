// A small WebDriver client for the real program through WebKitGTK's driver: the driver starts the program
// itself, with the driver's environment, so automation is allowed where the driver is started.
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { PROGRAM, waitFor } from './support.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// `env` names the session bus (DBUS_SESSION_BUS_ADDRESS): this test's own unless told.
function bus(method, arg, env = process.env) {
  try {
    return execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', `org.freedesktop.DBus.${method}`, arg],
    { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

// The running copy holds the application's name on the session bus.
export function programRunning(env) {
  return bus('NameHasOwner', 'app.vemo.desktop', env).includes('true');
}

// The process id of the copy on that session bus (never another test's).
export function programPid(env) {
  const pid = /uint32 (\d+)/.exec(bus('GetConnectionUnixProcessID', 'app.vemo.desktop', env))?.[1];
  return pid ? Number(pid) : null;
}

// SIGKILL stands for a crash: nothing of the program gets to run.
export async function stopProgram(env, signal = 'SIGTERM') {
  const pid = programPid(env);
  if (pid) process.kill(pid, signal);
  await waitFor(() => !programRunning(env), { timeout: 30000, what: 'the program to stop' }).catch(() => {});
}

export async function startSession(env) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...env, VEMO_AUTOMATION: '1' },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    // Only a failed request is a driver error: a script may well answer an object with an `error` member.
    if (!res.ok && json.value && json.value.error) throw new Error(`${path}: ${json.value.error} ${json.value.message}`);
    return json.value;
  };
  await waitFor(() => fetch(base + '/status').then((r) => r.ok, () => false), { what: 'the driver' });
  const created = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: PROGRAM, args: [] } } },
  });
  const s = `/session/${created.sessionId}`;
  return {
    title: () => call('GET', `${s}/title`),
    execute: (script, args = []) => call('POST', `${s}/execute/sync`, { script, args }),
    setScriptTimeout: (ms) => call('POST', `${s}/timeouts`, { script: ms }),
    find: async (css) => (await call('POST', `${s}/element`, { using: 'css selector', value: css }))[ELEMENT],
    click: (el) => call('POST', `${s}/element/${el}/click`, {}),
    text: (el) => call('GET', `${s}/element/${el}/text`),
    windowHandles: () => call('GET', `${s}/window/handles`),
    windowHandle: () => call('GET', `${s}/window`),
    switchTo: (handle) => call('POST', `${s}/window`, { handle }),
    async close() {
      await call('DELETE', s).catch(() => {});
      // The next start must not find this copy still running: it would only hand over to it.
      await waitFor(() => !programRunning(env), { timeout: 30000, what: 'the program to end' }).catch(() => stopProgram(env));
      const ended = new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.once('exit', resolve)));
      driver.kill();
      await ended;
    },
  };
}
