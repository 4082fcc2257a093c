// Application entry of the main window.
import { VERSION } from '../shared/info.js';

const page = document.getElementById('page');
if (page) {
  page.dataset.version = VERSION;
  page.textContent = 'ویمو';
}
document.documentElement.dataset.ready = '1';
