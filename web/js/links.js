// The product's own web addresses and opening an address in the default browser.

import { t } from './i18n.js';
import { toast } from './ui.js';
import { openUrl } from './native.js';

// Each with the short label shown on the More page.
export const PRODUCT_LINKS = Object.freeze([
  Object.freeze({ id: 'website', key: 'aboutWebsite', url: 'https://vemo.app/', label: 'vemo.app' }),
  Object.freeze({ id: 'channel', key: 'aboutChannel', url: 'https://t.me/vemo_app', label: 't.me/vemo_app' }),
  Object.freeze({ id: 'bot', key: 'aboutBot', url: 'https://t.me/vemo_app_bot', label: '@vemo_app_bot' }),
]);

export const BOT_URL = PRODUCT_LINKS[2].url;

/** Opens `url` in the default browser; a failure says so and answers false. */
export async function openLink(url) {
  try {
    await openUrl(url);
    return true;
  } catch {
    toast(t('linkOpenFailed'));
    return false;
  }
}
