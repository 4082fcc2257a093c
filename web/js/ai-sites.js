// The AI chat services a student may send a prompt to: their names and web
// addresses, in the order the buttons show them. The buttons only open these
// addresses in the browser; nothing is ever sent from here.

import { t } from './i18n.js';
import { toast } from './ui.js';
import { openUrl } from './native.js';

export const AI_SITES = Object.freeze([
  Object.freeze({ name: 'ChatGPT', url: 'https://chatgpt.com/' }),
  Object.freeze({ name: 'Claude', url: 'https://claude.ai/' }),
  Object.freeze({ name: 'Gemini', url: 'https://gemini.google.com/' }),
]);

/** Opens the site at `index` of the list in the browser; says so when it cannot. */
export async function openAiSite(index) {
  try {
    await openUrl(AI_SITES[Number(index)].url);
  } catch {
    toast(t('linkOpenFailed'));
  }
}
