// The mascot's moves, the sound of each, and which sound a tap makes.

export const MOODS = Object.freeze([
  'idle', 'happy', 'wave', 'nod', 'curious', 'celebrate', 'sleepy',
  'think', 'read', 'check', 'peek', 'stretch', 'dance', 'pout',
]);

// A new mood is not complete without its sound here.
export const MOOD_SOUNDS = Object.freeze({
  idle: 'sigh',
  happy: 'giggle1',
  wave: 'hi',
  nod: 'mhm',
  curious: 'hm',
  celebrate: 'yay',
  sleepy: 'yawn',
  think: 'hmm',
  read: 'page',
  check: 'ding',
  peek: 'boo',
  stretch: 'stretch',
  dance: 'tune',
  pout: 'hmph',
});

export const GIGGLES = Object.freeze(['giggle1', 'giggle2', 'giggle3']);
export const TAP_LAUGH_AT = 3;
export const TAP_CRY_AT = 7;
export const TAP_WINDOW_MS = 4000;

/** The sound of a tap; `tapTimes` holds the recent taps, this one included. */
export function tapSound(tapTimes, now, rnd = Math.random) {
  let count = 0;
  for (const at of tapTimes) {
    if (now - at <= TAP_WINDOW_MS) count++;
  }
  if (count >= TAP_CRY_AT) return 'cry';
  if (count >= TAP_LAUGH_AT) return 'laugh';
  // rnd() may return exactly 1 from a careless source: the modulo keeps the index valid.
  const index = (Math.floor(rnd() * GIGGLES.length) % GIGGLES.length + GIGGLES.length) % GIGGLES.length;
  return GIGGLES[index];
}

// The drawing's view box; pivots are in its coordinates.
export const VIEW_BOX = Object.freeze({ x: 80, y: 410, width: 800, height: 930 });

/** A pivot "x,y" (or [x, y]) as a CSS transform origin in percent of the layer; none gives its centre. */
export function pivotOrigin(pivot) {
  if (pivot == null || pivot === '') return '50% 50%';
  const [x, y] = Array.isArray(pivot) ? pivot : String(pivot).split(',').map(Number);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return '50% 50%';
  const px = ((x - VIEW_BOX.x) / VIEW_BOX.width) * 100;
  const py = ((y - VIEW_BOX.y) / VIEW_BOX.height) * 100;
  return `${px.toFixed(2)}% ${py.toFixed(2)}%`;
}
