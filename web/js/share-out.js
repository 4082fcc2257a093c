// Saving a prepared key file and opening the product's Telegram bot to send it.

import { saveTextFile } from './files.js';
import { openUrl } from './native.js';
import { BOT_URL } from './links.js';

const labelFor = (extension, label) => label ?? (extension === 'vemoexam' ? 'Vemo exam' : 'Vemo');

export async function saveFile({ fileName, text, extension = 'vemo', label }) {
  const answer = await saveTextFile(fileName, text, { extension, label: labelFor(extension, label) });
  return { saved: Boolean(answer?.saved), how: answer?.saved ? answer.how : 'cancelled' };
}

export async function openBot() {
  try {
    await openUrl(BOT_URL);
  } catch {
    // The student can open the bot from the More page's link rows.
  }
}

export async function sendFile(file) {
  const { saved } = await saveFile(file);
  if (!saved) return { how: 'cancelled' };
  await openBot();
  return { how: 'savedOpened' };
}
