// Saving and opening the student's files through the shell's native dialogs, copying text to
// the clipboard, and the platform name that backups and share files record.
// Only exactly the file the student picked is read or written.

import * as native from './native.js';

// The dialog may answer a path, a one-element list of paths or a record with a path.
function pickedPath(answer) {
  let value = answer;
  if (Array.isArray(value)) value = value[0];
  if (value && typeof value === 'object') value = value.path;
  return typeof value === 'string' && value !== '' ? value : null;
}

const NAME_WITH_EXTENSION = /\.[A-Za-z0-9_]{2,12}$/;

// The last segment of the path as it stands; without a proper extension the name is left out.
export function fileNameOf(path) {
  const name = String(path).split(/[\\/]/).pop();
  return NAME_WITH_EXTENSION.test(name) ? name : '';
}

async function saveWith(fileName, write, extension, label) {
  const answer = await native.dialogSave({
    defaultPath: fileName,
    filters: [{ name: label, extensions: [extension] }],
  });
  const path = pickedPath(answer);
  if (!path) return { saved: false };
  await write(path);
  return { saved: true, how: 'dialog' };
}

export function saveTextFile(fileName, text, { extension = 'vemo', label = 'Vemo' } = {}) {
  return saveWith(fileName, (path) => native.writeTextFile(path, String(text)), extension, label);
}

export function saveBinaryFile(fileName, bytes, { extension = 'vemobackup', label = 'Vemo backup' } = {}) {
  return saveWith(fileName, (path) => native.writeFile(path, bytes), extension, label);
}

async function openWith(read, extensions, label, defaultPath) {
  const options = { multiple: false, directory: false, filters: [{ name: label, extensions: [...extensions] }] };
  if (defaultPath) options.defaultPath = defaultPath;
  const path = pickedPath(await native.dialogOpen(options));
  if (!path) return null;
  const content = await read(path);
  return { name: fileNameOf(path), content };
}

export async function openTextFile({ extensions = ['vemo', 'txt', 'json'], label = 'Vemo' } = {}) {
  const got = await openWith((path) => native.readTextFile(path), extensions, label, null);
  return got && { name: got.name, text: got.content };
}

export async function openBinaryFile({ extensions = ['vemobackup'], label = 'Vemo backup', defaultPath } = {}) {
  const got = await openWith((path) => native.readFile(path), extensions, label, defaultPath);
  return got && { name: got.name, bytes: got.content };
}

export function saveStyle() {
  return 'dialog';
}

export function platformName() {
  return 'windows';
}

function copyThroughSelection(text) {
  let box = null;
  const before = document.activeElement;
  try {
    box = document.createElement('textarea');
    box.value = text;
    box.setAttribute('readonly', '');
    box.setAttribute('aria-hidden', 'true');
    box.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;opacity:0;padding:0;border:0;';
    document.body.appendChild(box);
    box.select();
    box.setSelectionRange(0, box.value.length);
    return document.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    if (box) box.remove();
    if (before && before !== document.body && before.isConnected && typeof before.focus === 'function') {
      before.focus({ preventScroll: true });
    }
  }
}

export async function copyText(text) {
  const value = text == null ? '' : String(text);
  try {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
      await navigator.clipboard.writeText(value);
      return true;
    }
  } catch {
    // Refused (no permission, window not focused): fall back to the copy command.
  }
  return copyThroughSelection(value);
}
