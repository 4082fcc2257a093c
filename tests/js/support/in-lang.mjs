// Runs `fn` with the interface in `lang`, then puts Persian back, so one test's language never leaks
// into the next.
import { setLang } from '../../../web/js/i18n.js';

export function inLang(lang, fn) {
  setLang(lang);
  try {
    return fn();
  } finally {
    setLang('fa');
  }
}
