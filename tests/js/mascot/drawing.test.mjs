import test from 'node:test';
import assert from 'node:assert/strict';
import { MASCOT_SVG } from '../../../web/shared/mascot_svg.js';
import { bbox, distanceToOutline, idOwner, inside, outline, pair, parseSvg, walk } from './svg-tree.mjs';

const svg = parseSvg(MASCOT_SVG);
const nodes = [...walk(svg)];
const byId = new Map(nodes.filter((n) => n.attrs.id).map((n) => [n.attrs.id, n]));
const get = (id) => {
  const node = byId.get(id);
  assert.ok(node, `#${id} is missing`);
  return node;
};
const shape = (id) => outline(get(id).attrs.d);
const firstOf = (id, name) => [...walk(get(id))].find((n) => n.name === name);
const ellipseOf = (node) => ({ cx: +node.attrs.cx, cy: +node.attrs.cy, rx: +node.attrs.rx, ry: +node.attrs.ry });
const near = (a, b, tolerance, label) =>
  assert.ok(Math.hypot(a[0] - b[0], a[1] - b[1]) <= tolerance, `${label}: ${a} is not within ${tolerance} of ${b}`);

test('the document has the fixed view box, size, role and a title', () => {
  assert.equal(svg.name, 'svg');
  assert.equal(svg.attrs.viewBox, '80 410 800 930');
  assert.equal(svg.attrs.width, '800');
  assert.equal(svg.attrs.height, '930');
  assert.equal(svg.attrs.role, 'img');
  assert.equal(svg.children[0].name, 'title');
  assert.match(svg.children[0].text, /Vemo/);
});

test('every id occurs once, and every part sits where it belongs with its pivot', () => {
  const ids = nodes.map((n) => n.attrs.id).filter(Boolean);
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), [], 'duplicate ids');

  // id, the nearest enclosing id (null: the document), pivot (null: none)
  const parts = [
    ['shadow', null, '470,1290'],
    ['leaves', null, '262,590'],
    ['leaf-right', 'leaves', '268,585'],
    ['leaf-left', 'leaves', '262,598'],
    ['body', null, '330,1280'],
    ['body-shape', 'body', null],
    ['head', null, '450,1000'],
    ['head-shape', 'head', null],
    ['face-patch', 'head', null],
    ['head-ao', 'head', null],
    ['cheeks', 'head', null],
    ['eyes', 'head', null],
    ['eye-left', 'eyes', '446,866'],
    ['eye-left-base', 'eye-left', null],
    ['pupil-left', 'eye-left', '446,866'],
    ['highlight-left-main', 'pupil-left', null],
    ['eyelid-left', 'eye-left', '446,797'],
    ['eye-right', 'eyes', '655,820'],
    ['eye-right-base', 'eye-right', null],
    ['pupil-right', 'eye-right', '655,820'],
    ['highlight-right-main', 'pupil-right', null],
    ['eyelid-right', 'eye-right', '655,758'],
    ['mouth', 'head', '440,982'],
    ...['rest', 'smile', 'open', 'o', 'flat'].map((m) => [`mouth-${m}`, 'mouth', null]),
    ['arm-left', null, '250,1090'],
    ['tablet', null, '530,1120'],
    ...['contact-shadow', 'thickness', 'body', 'edge-top', 'edge-right'].map((p) => [`tablet-${p}`, 'tablet', null]),
    ['checkmark', 'tablet', '645,1080'],
    ['arm-right', null, '770,1240'],
  ];
  for (const [id, owner, pivot] of parts) {
    const node = get(id);
    assert.equal(idOwner(node), owner, `#${id} inside`);
    assert.equal(node.attrs['data-pivot'] ?? null, pivot, `#${id} pivot`);
  }
  assert.equal(get('pupil-left').attrs['data-max-offset'], '9,11');
  assert.equal(get('pupil-right').attrs['data-max-offset'], '7,10');
  assert.equal(get('head-ao').attrs.opacity, '0.28');
  assert.equal(get('eye-right-base').attrs.transform, 'rotate(4 655 820)');

  const top = svg.children.filter((n) => n.name === 'g').map((n) => n.attrs.id);
  assert.deepEqual(top, ['shadow', 'leaves', 'body', 'head', 'arm-left', 'tablet', 'arm-right']);
  const headOrder = get('head').children.map((n) => n.attrs.id).filter(Boolean);
  assert.deepEqual(headOrder, ['head-shape', 'face-patch', 'head-ao', 'cheeks', 'eyes', 'mouth']);
});

test('the definitions hold the shared gradients, two eye clips and two filters, and every reference resolves', () => {
  const defs = svg.children.find((n) => n.name === 'defs');
  const defIds = new Set([...walk(defs)].map((n) => n.attrs.id).filter(Boolean));
  const count = (name) => [...walk(defs)].filter((n) => n.name === name && n.parent === defs).length;
  assert.ok(count('radialGradient') + count('linearGradient') >= 14, 'gradients');
  assert.equal(count('clipPath'), 2);
  assert.equal(count('filter'), 2);
  assert.ok([...walk(defs)].some((n) => n.name === 'feGaussianBlur'), 'a soft blur');
  assert.ok([...walk(defs)].some((n) => n.name === 'feDropShadow'), 'a shadow for the tick');
  for (const node of nodes) {
    for (const value of Object.values(node.attrs)) {
      for (const [, ref] of value.matchAll(/url\(#([^)]+)\)/g)) assert.ok(defIds.has(ref), `url(#${ref}) on <${node.name}>`);
    }
  }
});

test('the default pose: lids open about their pivots, clipped inside their eyes, one mouth, no cheeks', () => {
  for (const side of ['left', 'right']) {
    const lid = get(`eyelid-${side}`);
    const [x, y] = pair(lid.attrs['data-pivot']);
    assert.equal(lid.attrs.transform, `translate(${x} ${y}) scale(1 0) translate(-${x} -${y})`);
    const clipped = lid.parent;
    assert.equal(clipped.parent, get(`eye-${side}`));
    const clipId = /url\(#([^)]+)\)/.exec(clipped.attrs['clip-path'])?.[1];
    const clip = ellipseOf(firstOf(clipId, 'ellipse'));
    const eye = ellipseOf(get(`eye-${side}-base`));
    near([clip.cx, clip.cy], [eye.cx, eye.cy], 0.5, `${side} clip centre`);
    assert.ok(clip.rx >= eye.rx && clip.rx <= eye.rx + 3 && clip.ry >= eye.ry && clip.ry <= eye.ry + 3, `${side} clip fits its eye`);
  }
  const shown = ['rest', 'smile', 'open', 'o', 'flat'].filter((m) => get(`mouth-${m}`).attrs.display !== 'none');
  assert.deepEqual(shown, ['rest']);
  const cheeks = get('cheeks').attrs;
  assert.ok(cheeks.display === 'none' || cheeks.opacity === '0', 'cheeks hidden');
});

test('every pivot is the joint it names', () => {
  for (const side of ['left', 'right']) {
    const eye = ellipseOf(get(`eye-${side}-base`));
    const pivot = pair(get(`eye-${side}`).attrs['data-pivot']);
    near([eye.cx, eye.cy], pivot, 0.5, `${side} eye centre`);
    near(pair(get(`pupil-${side}`).attrs['data-pivot']), pivot, 0.5, `${side} pupil`);
    const pupil = ellipseOf(firstOf(`pupil-${side}`, 'ellipse'));
    near([pupil.cx, pupil.cy], pivot, 5, `${side} pupil centre`);
    const [mx, my] = pair(get(`pupil-${side}`).attrs['data-max-offset']);
    assert.ok(pupil.rx + mx < eye.rx && pupil.ry + my < eye.ry + 4, `${side} pupil stays in its eye`);
    // A lid closes downward from the top of its eye.
    near(pair(get(`eyelid-${side}`).attrs['data-pivot']), [eye.cx, eye.cy - eye.ry], 1.5, `${side} lid at the eye's top`);
  }

  const head = shape('head-shape');
  const body = shape('body-shape');
  const tablet = shape('tablet-body');
  const pivot = (id) => pair(get(id).attrs['data-pivot']);

  assert.ok(inside(pivot('head'), head) && inside(pivot('head'), body), 'the head turns where it sits on the body');
  assert.ok(bbox(head).y1 - pivot('head')[1] < 120, 'the head pivot is low in the head');
  assert.ok(distanceToOutline(pivot('body'), body) < 15, 'the body squashes about its footing');
  assert.ok(Math.abs(bbox(body).y1 - pivot('body')[1]) < 15, 'the footing is the bottom of the body');
  assert.ok(distanceToOutline(pivot('leaves'), head) < 15, 'the sprout grows from the head');
  for (const leaf of ['leaf-left', 'leaf-right']) {
    const path = [...walk(get(leaf))].find((n) => n.name === 'path');
    near(outline(path.attrs.d)[0], pivot(leaf), 1, `${leaf} starts at its pivot`);
  }
  const shadow = ellipseOf(firstOf('shadow', 'ellipse'));
  near([shadow.cx, shadow.cy], pivot('shadow'), 5, 'shadow centre');

  const armLeft = outline(firstOf('arm-left', 'path').attrs.d);
  const armRight = outline(firstOf('arm-right', 'path').attrs.d);
  assert.ok(inside(pivot('arm-left'), armLeft) && inside(pivot('arm-left'), body), 'the left shoulder is on the body');
  assert.ok(inside(pivot('arm-right'), armRight) && inside(pivot('arm-right'), body), 'the right arm grows from the body');
  assert.ok(armRight.some((p) => inside(p, tablet)), 'the right hand lies over the tablet');
  assert.ok(armLeft.some((p) => inside(p, tablet)), 'the left arm holds the tablet');

  const t = bbox(tablet);
  near([(t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2], pivot('tablet'), 10, 'tablet centre');
  const tick = bbox(outline(firstOf('checkmark', 'path').attrs.d));
  near([(tick.x0 + tick.x1) / 2, (tick.y0 + tick.y1) / 2], pivot('checkmark'), 10, 'tick centre');
  assert.ok(inside(pivot('checkmark'), tablet), 'the tick is on the tablet');
  assert.ok(!armRight.some((p) => inside(p, tablet) && p[0] >= tick.x0 && p[0] <= tick.x1 && p[1] >= tick.y0 && p[1] <= tick.y1),
    'the hand leaves the tick visible');

  assert.ok(inside(pivot('mouth'), head) && !inside(pivot('mouth'), tablet), 'the mouth shows on the face beside the tablet');
  const [lx] = pivot('eye-left');
  assert.ok(Math.abs(pivot('mouth')[0] - lx) < 40 && pivot('mouth')[1] > pivot('eye-left')[1], 'the mouth sits below the left eye');
});
