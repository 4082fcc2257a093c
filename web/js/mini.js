// Application entry of the floating windows.
document.documentElement.dataset.ready = '1';
