// The folder the automatic backups go to: "Vemo Backups" in Documents, which the
// shell lets the program touch on its own, or a folder the student picked (the
// folder dialog allows it, and the shell keeps it allowed across runs).

import { DEFAULT_FOLDER_NAME } from './core/auto-backup.js';
import * as native from './native.js';

const BACKUP_END = '.vemobackup';

/** "documents" when the shell offers file access and the Documents folder, else "none". */
export function autoBackupKind() {
  return native.hasShell() ? 'documents' : 'none';
}

async function defaultDirectory() {
  return native.join(await native.documentDir(), DEFAULT_FOLDER_NAME);
}

const numberOrNull = (v) => (Number.isFinite(v) ? v : null);

function folderAt(dir, { isDefault }) {
  const inside = (name) => native.join(dir, name);
  return {
    kind: 'documents',
    label: dir,
    isDefault,
    async write(name, bytes) {
      if (!(await native.exists(dir))) {
        if (!isDefault) throw Object.assign(new Error('folderGone: the chosen folder is missing'), { code: 'folderGone' });
        await native.mkdir(dir, { recursive: true });
      }
      await native.writeFile(await inside(name), bytes);
    },
    async list() {
      if (!(await native.exists(dir))) return [];
      const entries = await native.readDir(dir);
      const files = (Array.isArray(entries) ? entries : [])
        .filter((e) => e && e.isFile !== false && e.isDirectory !== true && typeof e.name === 'string' && e.name.endsWith(BACKUP_END));
      return Promise.all(files.map(async ({ name }) => {
        try {
          const info = await native.stat(await inside(name));
          return { name, size: numberOrNull(info?.size), modifiedAt: numberOrNull(info?.mtime) };
        } catch {
          return { name, size: null, modifiedAt: null };
        }
      }));
    },
    async remove(name) {
      await native.remove(await inside(name));
    },
    async read(name) {
      return native.readFile(await inside(name));
    },
  };
}

/** The folder for the state: the chosen one, else the default one; null without file access. */
export async function backupFolder(state) {
  if (autoBackupKind() === 'none') return null;
  if (state?.folder) return folderAt(state.folder, { isDefault: false });
  return folderAt(await defaultDirectory(), { isDefault: true });
}

/** The default folder's path when it exists, else null. */
export async function defaultFolderPath() {
  try {
    const dir = await defaultDirectory();
    return (await native.exists(dir)) ? dir : null;
  } catch {
    return null;
  }
}

/** Opens the folder dialog; answers { folder, label } (both the picked path) or null. */
export async function pickBackupFolder() {
  let answer = await native.dialogOpen({ directory: true, multiple: false, recursive: true });
  if (Array.isArray(answer)) [answer] = answer;
  if (answer && typeof answer === 'object') answer = answer.path;
  if (typeof answer !== 'string' || answer === '') return null;
  return { folder: answer, label: answer };
}
