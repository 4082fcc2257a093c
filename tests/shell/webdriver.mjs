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

const driverEnded = (driver) => driver.exitCode !== null || driver.signalCode !== null;

// The last of what the driver and the program it started wrote, for a start that failed.
const OUTPUT_KEPT = 4000;

// Every driver runs in a process group of its own with the program it starts, so that a failed start can
// end both; none outlives this process.
const drivers = new Set();
const endGroup = (driver) => {
  try {
    process.kill(-driver.pid, 'SIGKILL');
  } catch {
    // already gone
  }
};
process.on('exit', () => drivers.forEach(endGroup));

// A driver of this test's own on a free port. Another file's driver can take the port between the look and
// the start: this one then ends at once ("Unable to listen"), and another port is tried.
async function startDriver(env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...env, VEMO_AUTOMATION: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    drivers.add(driver);
    driver.output = '';
    const keep = (d) => { driver.output = (driver.output + d).slice(-OUTPUT_KEPT); };
    driver.stdout.on('data', keep);
    driver.stderr.on('data', keep);
    driver.ended = new Promise((resolve) => driver.once('exit', (code, signal) => resolve({ code, signal })));
    driver.ended.then(() => drivers.delete(driver));
    const base = `http://127.0.0.1:${port}`;
    const up = await waitFor(() => (driverEnded(driver) ? 'ended'
      : fetch(base + '/status').then((r) => r.ok && 'up', () => false)), { what: 'the driver' });
    if (up === 'up') return { driver, base };
    if (attempt === 3) throw new Error(`the driver did not start: ${driver.output.trim()}`);
  }
}

function describeDriver(driver) {
  const how = driverEnded(driver) ? `the driver ended (${driver.signalCode ?? `status ${driver.exitCode}`})` : 'the driver is running';
  return `${how}; its output and the program's: ${driver.output.trim() || '(none)'}`;
}

const CAPABILITIES = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: PROGRAM, args: [] } } } };

export async function startSession(env, { attempts = 2 } = {}) {
  const { driver, base } = await startDriver(env);
  const call = async (method, path, body) => {
    let res;
    try {
      res = await fetch(base + path, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (e) {
      // The connection can be seen to drop a moment before the driver's end is: a driver that no longer
      // answers at all has ended, and its end is waited for.
      if (!driverEnded(driver) && !(await fetch(base + '/status').then(() => true, () => false))) await driver.ended;
      throw new Error(`${method} ${path}: ${e.cause?.code ?? e.cause?.message ?? e.message}; ${describeDriver(driver)}`);
    }
    const json = await res.json();
    // Only a failed request is a driver error: a script may well answer an object with an `error` member.
    if (!res.ok && json.value && json.value.error) {
      // A session lost at once says whether the program went with it, and what the driver still knows.
      const lost = json.value.error === 'invalid session id'
        ? `; the program is ${programRunning(env) ? 'still running' : 'gone'}; ${describeDriver(driver)}` : '';
      throw new Error(`${path}: ${json.value.error} ${json.value.message}${lost}`);
    }
    return json.value;
  };
  let created;
  try {
    created = await call('POST', '/session', CAPABILITIES);
  } catch (e) {
    // A driver that dies while it starts the program is the driver's fault, not the program's: said, and
    // started once more, after the copy it may have left running (a second start would only hand over to it).
    if (!driverEnded(driver) || attempts <= 1) throw e;
    process.stderr.write(`# the driver failed to start a session, starting it again: ${e.message}\n`);
    endGroup(driver);
    await stopProgram(env, 'SIGKILL');
    return startSession(env, { attempts: attempts - 1 });
  }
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
    // The last of what the program has written (its page's console, with VEMO_CONSOLE).
    output: () => driver.output,
    async close() {
      await call('DELETE', s).catch(() => {});
      // The next start must not find this copy still running: it would only hand over to it.
      await waitFor(() => !programRunning(env), { timeout: 30000, what: 'the program to end' }).catch(() => stopProgram(env));
      driver.kill();
      await driver.ended;
    },
  };
}
