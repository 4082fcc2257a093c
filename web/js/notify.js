// System notifications through the shell's bridge: the end of a countdown, of a Pomodoro block or
// break, and plan reminders. Nothing here ever fails its caller: every answer is true or false.

import { getPrefs } from './prefs.js';
import { hasShell, isPermissionGranted, requestPermission, sendNotification } from './native.js';

export function notifySupport() {
  return hasShell() ? 'native' : 'none';
}

export async function ensurePermission() {
  if (notifySupport() !== 'native') return false;
  try {
    if ((await isPermissionGranted()) === true) return true;
    return (await requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

// `id` (from notificationId) names what the notification is about; this shell sends without it.
export async function notify({ title, body } = {}) {
  if (getPrefs().notifications !== true || notifySupport() !== 'native') return false;
  try {
    // The student may have withdrawn the permission in the system since it was given.
    if ((await isPermissionGranted()) !== true) return false;
    await sendNotification({ title: String(title ?? ''), body: body == null ? undefined : String(body) });
    return true;
  } catch {
    return false;
  }
}

// A stable number from 1 to 2,000,000,000 for a notification's key.
export function notificationId(key) {
  let h = 7;
  const text = String(key ?? '');
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return (Math.abs(h) % 2000000000) + 1;
}
