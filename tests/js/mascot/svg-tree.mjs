// A small reader for the mascot's SVG text (well-formed, no comments or CDATA) and its
// path geometry, so the drawing can be checked without a browser.

const TOKEN = /<(\/?)([\w:-]+)((?:\s+[\w:-]+="[^"]*")*)\s*(\/?)>|([^<]+)/g;
const ATTR = /([\w:-]+)="([^"]*)"/g;

export function parseSvg(text) {
  const root = { name: '#document', attrs: {}, children: [], parent: null, text: '' };
  let node = root;
  for (const m of text.matchAll(TOKEN)) {
    const [, closing, name, attrText, selfClosing, chars] = m;
    if (chars !== undefined) {
      node.text += chars;
      continue;
    }
    if (closing) {
      if (node.name !== name) throw new Error(`</${name}> closes <${node.name}>`);
      node = node.parent;
      continue;
    }
    const attrs = {};
    for (const [, k, v] of (attrText || '').matchAll(ATTR)) attrs[k] = v;
    const child = { name, attrs, children: [], parent: node, text: '' };
    node.children.push(child);
    if (!selfClosing) node = child;
  }
  if (node !== root) throw new Error(`<${node.name}> is never closed`);
  return root.children[0];
}

export function* walk(node) {
  yield node;
  for (const child of node.children) yield* walk(child);
}

export const idOwner = (node) => {
  for (let n = node.parent; n; n = n.parent) if (n.attrs?.id) return n.attrs.id;
  return null;
};

export const pair = (text) => text.split(',').map(Number);

export function bbox(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
}

export function inside([px, py], poly) {
  let hit = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if ((yi > py) !== (yj > py) && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

export function distanceToOutline([px, py], poly) {
  let best = Infinity;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [ax, ay] = poly[j];
    const [bx, by] = poly[i];
    const len = (bx - ax) ** 2 + (by - ay) ** 2 || 1;
    const k = Math.max(0, Math.min(1, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / len));
    best = Math.min(best, Math.hypot(px - (ax + k * (bx - ax)), py - (ay + k * (by - ay))));
  }
  return best;
}

// The path's outline as a polygon, its curves sampled (arcs taken by their ends).
export function outline(d, steps = 10) {
  const tokens = d.match(/[MLCQHVAZ]|-?\d*\.?\d+(?:e-?\d+)?/gi);
  const pts = [];
  let i = 0;
  let cmd = null;
  let x = 0;
  let y = 0;
  const num = () => Number(tokens[i++]);
  while (i < tokens.length) {
    if (/^[A-Za-z]$/.test(tokens[i])) cmd = tokens[i++];
    switch (cmd) {
      case 'M': case 'L': x = num(); y = num(); pts.push([x, y]); break;
      case 'H': x = num(); pts.push([x, y]); break;
      case 'V': y = num(); pts.push([x, y]); break;
      case 'C': {
        const [x1, y1, x2, y2, x3, y3] = [num(), num(), num(), num(), num(), num()];
        for (let s = 1; s <= steps; s++) {
          const k = s / steps;
          const u = 1 - k;
          pts.push([
            u ** 3 * x + 3 * u * u * k * x1 + 3 * u * k * k * x2 + k ** 3 * x3,
            u ** 3 * y + 3 * u * u * k * y1 + 3 * u * k * k * y2 + k ** 3 * y3,
          ]);
        }
        x = x3; y = y3; break;
      }
      case 'Q': {
        const [x1, y1, x2, y2] = [num(), num(), num(), num()];
        for (let s = 1; s <= steps; s++) {
          const k = s / steps;
          const u = 1 - k;
          pts.push([u * u * x + 2 * u * k * x1 + k * k * x2, u * u * y + 2 * u * k * y1 + k * k * y2]);
        }
        x = x2; y = y2; break;
      }
      case 'A': num(); num(); num(); num(); num(); x = num(); y = num(); pts.push([x, y]); break;
      case 'Z': case 'z': break;
      default: throw new Error(`path command ${cmd} not read`);
    }
  }
  return pts;
}
