// Timing helpers that the page benchmarks put into the page, so every draw is timed inside it
// (no driver round trips): `__benchDrawn(route, ready)` resolves once the route's page is on screen
// with no busy mark left and `ready()` holds; `__benchAfterPaint()` answers the time after the
// next paint.
export const installPageTiming = (page) => page.evaluate(() => {
  const host = document.getElementById('page');
  globalThis.__benchDrawn = (route, ready) => new Promise((resolve) => {
    const done = () => host.dataset.route === route && !host.querySelector('[aria-busy="true"]') && ready();
    if (done()) {
      resolve();
      return;
    }
    const watch = new MutationObserver(() => {
      if (done()) {
        watch.disconnect();
        resolve();
      }
    });
    watch.observe(host, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-busy'] });
  });
  globalThis.__benchAfterPaint = () => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(0);
  }));
});
