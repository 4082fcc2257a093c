// The speed meter for troubleshooting: a small box that shows the frame rate, the longest gap
// between frames and the script memory, once a second. It belongs to the window, not to a page, so
// it stays on when the student leaves the gallery and is off again after a reload.

export const METER_WINDOW_MS = 1000;
export const BAD_GAP_MS = 34;
const MB = 1048576;

/** The meter's text and verdict for one window of frames; `memory` in bytes, or null. */
export function meterReading({ frames, elapsed, maxGap, memory = null }) {
  const fps = Math.round((frames * 1000) / elapsed);
  let text = `FPS ${fps} · max ${Math.round(maxGap)} ms`;
  if (Number.isFinite(memory)) text += ` · ${Math.round(memory / MB)} MB`;
  return { text, bad: maxGap > BAD_GAP_MS };
}

const usedMemory = () => {
  const used = globalThis.performance?.memory?.usedJSHeapSize;
  return Number.isFinite(used) ? used : null;
};

let meter = null;

export function speedMeterOn() {
  return meter !== null;
}

/** Turns the meter on or off; `requestFrame` and `cancelFrame` may be given by tests. */
export function setSpeedMeter(on, {
  requestFrame = (fn) => globalThis.requestAnimationFrame(fn),
  cancelFrame = (id) => globalThis.cancelAnimationFrame(id),
} = {}) {
  if (!on) {
    if (meter) {
      cancelFrame(meter.frame);
      meter.box.remove();
      meter = null;
    }
    return;
  }
  if (meter) return;
  const box = document.createElement('div');
  box.className = 'perf-meter';
  box.setAttribute('aria-hidden', 'true');
  box.dir = 'ltr';
  document.body.appendChild(box);
  const state = { box, frame: null, start: null, last: null, frames: 0, maxGap: 0 };
  const tick = (time) => {
    if (state.start === null) state.start = time;
    if (state.last !== null) state.maxGap = Math.max(state.maxGap, time - state.last);
    state.last = time;
    state.frames += 1;
    const elapsed = time - state.start;
    if (elapsed >= METER_WINDOW_MS) {
      const reading = meterReading({ frames: state.frames, elapsed, maxGap: state.maxGap, memory: usedMemory() });
      box.textContent = reading.text;
      box.classList.toggle('bad', reading.bad);
      state.start = time;
      state.frames = 0;
      state.maxGap = 0;
    }
    state.frame = requestFrame(tick);
  };
  state.frame = requestFrame(tick);
  meter = state;
}
