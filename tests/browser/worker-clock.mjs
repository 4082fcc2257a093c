// The database worker's clock, for tests: every wait the worker asks for is written down and passes
// at once, so a test reads how long the worker meant to wait instead of timing it on a busy machine.

const PRELUDE = `
const vemoRealSetTimeout = globalThis.setTimeout;
globalThis.vemoWaits = [];
globalThis.setTimeout = (fn, ms = 0, ...args) => {
  globalThis.vemoWaits.push(Number(ms) || 0);
  return vemoRealSetTimeout(fn, 0, ...args);
};
`;

/** Every database worker started in this context from now on runs on the recording clock. */
export async function recordWorkerWaits(context) {
  await context.route(/\/js\/data\/worker\.js(\?.*)?$/, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body: PRELUDE + (await response.text()) });
  });
}

/** The waits, in milliseconds, that the page's database worker asked for so far. */
export async function workerWaits(page) {
  const workers = page.workers();
  if (workers.length !== 1) throw new Error(`expected one database worker, found ${workers.length}`);
  return workers[0].evaluate(() => globalThis.vemoWaits);
}
