// The drifting shapes behind the main window's glass. They are drawn once; the style sheet's
// transform animation moves them, and the layer is paused (class "still") whenever nobody is
// using the window, the page is hidden, or the preferences ask for a still background. A minute
// without input also puts the class "at-rest" on the document, which pauses the plant's sway.

export const SLEEP_AFTER_MS = 60000;
export const SLEEP_CHECK_MS = 5000;

// size in vmin; x and y in percent of the window; colour index; drift in vmin; turn in degrees; period in s.
export const SHAPES = [
  { type: 'ring', size: 46, x: 6, y: 10, color: 0, dx: 4, dy: 3, turn: 60, period: 70 },
  { type: 'hex', size: 30, x: 78, y: 72, color: 1, dx: -5, dy: -4, turn: -40, period: 64 },
  { type: 'tri', size: 26, x: 64, y: 6, color: 2, dx: -6, dy: 5, turn: 90, period: 58 },
  { type: 'dots', size: 24, x: 18, y: 72, color: 0, dx: 5, dy: -3, turn: 25, period: 80 },
  { type: 'square', size: 16, x: 44, y: 40, color: 3, dx: 6, dy: 6, turn: 120, period: 52 },
  { type: 'lines', size: 34, x: 84, y: 26, color: 1, dx: -3, dy: 6, turn: -20, period: 76 },
  { type: 'ring2', size: 18, x: 36, y: 84, color: 2, dx: 5, dy: -5, turn: -90, period: 60 },
  { type: 'plus', size: 7, x: 56, y: 66, color: 3, dx: -8, dy: -6, turn: 180, period: 44 },
  { type: 'plus', size: 5, x: 12, y: 44, color: 0, dx: 7, dy: 5, turn: -180, period: 50 },
  { type: 'tri2', size: 12, x: 90, y: 50, color: 0, dx: -6, dy: 4, turn: -120, period: 48 },
  { type: 'blob', size: 40, x: 52, y: 22, color: 0, dx: -4, dy: 5, turn: 0, period: 66 },
];

// Start offset into the cycle, so the shapes are not all in step.
export function shapeDelay(index, period) {
  return -(Math.round(((index * 7.3) % period) * 10) / 10);
}

let uid = 0;

// Outlines keep their width in screen pixels whatever the shape's size.
const line = 'fill="none" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round" vector-effect="non-scaling-stroke"';

function drawing(type) {
  switch (type) {
    case 'ring':
      return `<circle cx="50" cy="50" r="46" ${line} stroke-width="1.6"/>`
        + `<circle cx="50" cy="50" r="36" ${line} stroke-width="1" stroke-dasharray="2 6"/>`
        + '<circle cx="50" cy="4" r="2.5" fill="currentColor"/>';
    case 'ring2':
      return `<circle cx="50" cy="50" r="44" ${line} stroke-width="2"/>`
        + `<path d="M50 6A44 44 0 0 1 94 50" ${line} stroke-width="5"/>`;
    case 'hex': {
      const id = `bg-geo-hex-${++uid}`;
      return `<defs><linearGradient id="${id}" x1="0" y1="0" x2="1" y2="1">`
        + '<stop offset="0" stop-color="currentColor" stop-opacity=".22"/>'
        + '<stop offset="1" stop-color="currentColor" stop-opacity="0"/></linearGradient></defs>'
        + `<path d="M50 4 90 27v46L50 96 10 73V27z" fill="url(#${id})" stroke="currentColor" stroke-width="1.4"`
        + ' stroke-linejoin="round" vector-effect="non-scaling-stroke"/>'
        + `<path d="M50 22 74 36v28L50 78 26 64V36z" ${line} stroke-width="1"/>`;
    }
    case 'tri':
      return `<path d="M50 8 88 88H12z" ${line} stroke-width="1.6"/>`
        + '<path d="M50 34 72 76H28z" fill="currentColor" fill-opacity=".1"/>';
    case 'tri2':
      return '<path d="M50 10 90 86H10z" fill="currentColor" fill-opacity=".16" stroke="currentColor"'
        + ' stroke-width="1.4" stroke-linejoin="round" vector-effect="non-scaling-stroke"/>';
    case 'square':
      return `<rect x="10" y="10" width="80" height="80" rx="16" ${line} stroke-width="1.6"/>`
        + '<rect x="30" y="30" width="40" height="40" rx="8" fill="currentColor" fill-opacity=".14"/>';
    case 'dots': {
      const at = [10, 26, 42, 58, 74, 90];
      let dots = '';
      for (const y of at) for (const x of at) dots += `<circle cx="${x}" cy="${y}" r="1.8"/>`;
      return `<g fill="currentColor">${dots}</g>`;
    }
    case 'lines': {
      const fade = [1, 0.8, 0.6, 0.4];
      return fade.map((o, k) => `<path d="M${6 + 10 * k} 94 ${46 + 10 * k} 6" ${line} stroke-width="1.2"`
        + ` stroke-opacity="${o}"/>`).join('');
    }
    case 'plus':
      return `<path d="M50 14v72M14 50h72" ${line} stroke-width="3"/>`;
    case 'blob': {
      const id = `bg-geo-blob-${++uid}`;
      return `<defs><radialGradient id="${id}" cx="50" cy="50" r="50" gradientUnits="userSpaceOnUse">`
        + '<stop offset="0" stop-color="currentColor" stop-opacity=".35"/>'
        + '<stop offset="1" stop-color="currentColor" stop-opacity="0"/></radialGradient></defs>'
        + `<circle cx="50" cy="50" r="50" fill="url(#${id})"/>`;
    }
    default:
      return '';
  }
}

export function shapeMarkup(shape, index) {
  const vars = [
    `--s:${shape.size}vmin`, `--x:${shape.x}%`, `--y:${shape.y}%`,
    `--dx:${shape.dx}vmin`, `--dy:${shape.dy}vmin`, `--r:${shape.turn}deg`,
    `--t:${shape.period}s`, `--delay:${shapeDelay(index, shape.period)}s`,
  ].join(';');
  return `<div class="geo geo-${shape.type} c${shape.color}" style="${vars}">`
    + `<svg viewBox="0 0 100 100" aria-hidden="true" focusable="false">${drawing(shape.type)}</svg></div>`;
}

// `now` and `timers` can be replaced by tests; the page uses the real clock.
export function startBackground(host, { isStill = () => false, now = () => Date.now(), timers = globalThis } = {}) {
  if (!host) return () => {};
  host.setAttribute('aria-hidden', 'true');
  host.innerHTML = SHAPES.map(shapeMarkup).join('');

  let lastInput = now();
  let asleep = false;

  function update() {
    const still = asleep || document.visibilityState === 'hidden' || Boolean(isStill());
    host.classList.toggle('still', still);
    // A window nobody has used for a minute draws nothing: the plant's sway rests with the shapes
    // (the mascots doze on their own), since every frame of it costs a redraw of the whole glass.
    document.documentElement.classList.toggle('at-rest', asleep);
  }

  function onInput() {
    lastInput = now();
    if (asleep) {
      asleep = false;
      update();
    }
  }

  const opts = { capture: true, passive: true };
  for (const type of ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart']) {
    window.addEventListener(type, onInput, opts);
  }
  document.addEventListener('visibilitychange', update);
  timers.setInterval(() => {
    if (!asleep && now() - lastInput > SLEEP_AFTER_MS) {
      asleep = true;
      update();
    }
  }, SLEEP_CHECK_MS);

  update();
  return update;
}
