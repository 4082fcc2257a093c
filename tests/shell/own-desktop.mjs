// A desktop of this test file's own: an X display with a window manager, and a session bus. Imported first by
// every test file of the real shell, so that files can run side by side without sharing windows, the
// shortcut's grab, the tray's watcher or the program's name on the bus.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './support.mjs';

const children = [];

// The desktop's settings, read by every GTK program started from here.
const settings = mkdtempSync(join(tmpdir(), 'vemo-desktop-'));

function stopAll() {
  for (const child of children.reverse()) child.kill();
  rmSync(settings, { recursive: true, force: true });
}
process.on('exit', stopAll);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    stopAll();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

// The first line a child writes on the given stream (Xvfb's display number, dbus-daemon's address). Neither the
// child nor the stream then keeps this process from ending when its tests are done.
function firstLine(child, stream, what) {
  return new Promise((resolve, reject) => {
    let out = '';
    stream.on('data', (d) => {
      out += d;
      if (!out.includes('\n')) return;
      stream.destroy();
      resolve(out.slice(0, out.indexOf('\n')).trim());
    });
    child.on('exit', () => reject(new Error(`${what} ended before it started`)));
  });
}

function started(command, args, options) {
  const child = spawn(command, args, options);
  child.unref();
  children.push(child);
  return child;
}

/** A session bus of its own, as a second login has: a copy of the program started on it is the first there. */
export async function privateBus() {
  const daemon = started('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await firstLine(daemon, daemon.stdout, 'a private session bus');
  return { address, stop: () => daemon.kill() };
}

// The desktop asks for reduced motion, so the page's background stands still: drawn on the processor, its
// moving shapes take most of two cores, and no test here watches them (the page tests and the benchmarks do).
mkdirSync(join(settings, 'gtk-3.0'));
writeFileSync(join(settings, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
process.env.XDG_CONFIG_DIRS = [settings, process.env.XDG_CONFIG_DIRS || '/etc/xdg'].join(':');

// Xvfb picks a free display itself and names it on the descriptor given, so two files never take the same one.
// A key that a busy machine holds down for long between its press and release must not repeat: the keys
// repeat only after a minute (the longest delay the X keyboard takes).
const xvfb = started('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-ardelay', '60000'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
process.env.DISPLAY = `:${await firstLine(xvfb, xvfb.stdio[3], 'the X display')}`;
process.env.DBUS_SESSION_BUS_ADDRESS = (await privateBus()).address;
// The window manager is in charge once it names itself on the root window. One that ends before that (seen
// once on a loaded machine) is started again; what it said is kept for the error.
const managerUp = () => {
  try {
    execFileSync('wmctrl', ['-m'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
let said = '';
for (let start = 1; ; start += 1) {
  const manager = started('openbox', [], { stdio: ['ignore', 'ignore', 'pipe'] });
  manager.stderr.on('data', (d) => (said += d));
  manager.stderr.unref?.();
  const ended = () => manager.exitCode !== null || manager.signalCode !== null;
  const failed = () => new Error(`the window manager did not start: ${said.trim() || 'no message'}`);
  await waitFor(() => ended() || managerUp(), { timeout: 120000, what: 'the window manager' }).catch(() => {
    throw failed();
  });
  if (!ended()) break;
  if (start === 3) throw failed();
}
