// A small WebDriver client for the real program through WebKitGTK's driver: the driver starts the program
// itself, with the driver's environment, so automation is allowed where the driver is started.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { PROGRAM, sleep, waitFor } from './support.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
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
    if (json.value && json.value.error) throw new Error(`${path}: ${json.value.error} ${json.value.message}`);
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
    find: async (css) => (await call('POST', `${s}/element`, { using: 'css selector', value: css }))[ELEMENT],
    click: (el) => call('POST', `${s}/element/${el}/click`, {}),
    text: (el) => call('GET', `${s}/element/${el}/text`),
    async close() {
      await call('DELETE', s).catch(() => {});
      driver.kill();
      await sleep(200);
    },
  };
}
