// The UI kit in Chromium, on the building-block page (fixtures/kit.html).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SCREENSHOTS, useHarness } from './harness.mjs';
import { motionEnded, pauseClock, settled } from './waits.mjs';

const h = useHarness();

async function kit(query = '', { viewport, clock = false, motion = false, look } = {}) {
  const page = await h.newPage({ motion, look, ...(viewport ? { viewport } : {}) });
  if (clock) await page.clock.install();
  await page.goto(h.url(`/__test__/kit.html${query ? `?${query}` : ''}`));
  await page.waitForFunction(() => document.documentElement.dataset.kitReady === '1');
  // A running fake clock still follows real time; pause it so a busy machine cannot push timers past a check.
  if (clock) await pauseClock(page);
  return page;
}

const activeId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const scrims = (page) => page.locator('#overlays > .scrim:not(.closing)').count();

test('esc keeps & " < > and the apostrophe exactly as typed, in text and in double-quoted attributes', async () => {
  const page = await kit('bg=0');
  const values = ['Tom & Jerry', 'say "hi"', '<img src=x onerror=alert(1)>', "it's", 'A&B "C" <D> \'E\'', '&amp;', 'کتاب‌ها & «نکته»'];
  const seen = await page.evaluate((list) => list.map((v) => {
    const { esc, h } = window.kit.ui;
    const el = h(`<div title="${esc(v)}" data-x="${esc(v)}"><b>${esc(v)}</b></div>`);
    return { text: el.textContent, title: el.getAttribute('title'), data: el.dataset.x, kids: el.querySelectorAll('*').length };
  }), values);
  seen.forEach((s, i) => {
    assert.deepEqual(s, { text: values[i], title: values[i], data: values[i], kids: 1 }, values[i]);
  });
  assert.deepEqual(page.errors, []);
});

test('a second toast replaces the first and then stays its full 2.2 s', async () => {
  const page = await kit('bg=0', { clock: true });
  await page.evaluate(() => window.kit.ui.toast('first'));
  await page.clock.runFor(1000);
  await page.evaluate(() => window.kit.ui.toast('second & <last>'));
  const toasts = page.locator('#overlays > .toast');
  assert.equal(await toasts.count(), 1);
  assert.equal(await toasts.textContent(), 'second & <last>');
  assert.equal(await toasts.getAttribute('role'), 'status');
  assert.match(await toasts.getAttribute('class'), /\btoast\b.*\bglass\b/);
  await page.clock.runFor(2100);
  assert.equal(await page.locator('#overlays > .toast:not(.closing)').count(), 1, 'still up after 2.1 s');
  await page.clock.runFor(150);
  assert.equal(await page.locator('#overlays > .toast.closing').count(), 1, 'fading after 2.2 s');
  await page.clock.runFor(250);
  assert.equal(await toasts.count(), 0, 'gone 220 ms later');
});

test('a toast sits at the bottom, and at the top while a pop-up is open', async () => {
  // The paused clock keeps each toast up for as long as the test looks at it.
  const page = await kit('bg=0&reduce=1', { clock: true });
  // Entrances are cut short with reduced motion, but still end on a later frame.
  const box = async () => {
    await settled(page, '#overlays > .toast');
    return page.locator('#overlays > .toast').boundingBox();
  };
  await page.evaluate(() => window.kit.ui.toast('hello'));
  const low = await box();
  assert.ok(Math.abs(800 - (low.y + low.height) - 26) <= 1, `26 px above the bottom, got ${JSON.stringify(low)}`);
  await page.click('#kit-dialog');
  await page.evaluate(() => window.kit.ui.toast('over the dialog'));
  const high = await box();
  assert.ok(high.y <= 17, `at the top, got ${JSON.stringify(high)}`);
  const dlg = await page.locator('.dialog').boundingBox();
  assert.ok(high.y + high.height <= dlg.y, 'clear of the dialog');
});

test('a dialog opens with Cancel focused, resolves, and gives the focus back', async () => {
  const page = await kit('bg=0&reduce=1&lang=en');
  await page.focus('#kit-dialog');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.scrim .dialog[role="dialog"][aria-modal="true"]');
  const focused = await page.evaluate(() => document.activeElement.dataset.act);
  assert.equal(focused, 'cancel');
  const order = await page.$$eval('.dialog .dialog-actions .btn', (b) => b.map((x) => x.className));
  assert.deepEqual(order, ['btn btn-ghost', 'btn btn-primary']);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kitLastDialog === false);
  assert.equal(await activeId(page), 'kit-dialog');
  await page.waitForFunction(() => !document.querySelector('#overlays .scrim'));

  await page.click('#kit-dialog');
  await page.click('.dialog [data-act="confirm"]');
  await page.waitForFunction(() => window.kitLastDialog === true);

  // A click beside the box answers no.
  const answer = page.evaluate(() => window.kit.ui.dialog('T', 'B', { danger: true }));
  await page.waitForSelector('.dialog .btn-danger');
  await page.mouse.click(5, 5);
  assert.equal(await answer, false);
});

test('with reduced motion a dialog appears at once; otherwise it pops in', async () => {
  for (const [query, duration] of [['bg=0&reduce=1', '1e-05s'], ['bg=0', '0.38s']]) {
    const page = await kit(query);
    await page.click('#kit-dialog');
    const got = await page.evaluate(() => getComputedStyle(document.querySelector('.dialog')).animationDuration);
    assert.equal(got, duration, query);
  }
});

test('Escape closes only the top pop-up: the choice answers null and the focus goes back in order', async () => {
  const page = await kit('bg=0&reduce=1');
  await page.click('#kit-sheet');
  await page.waitForSelector('.sheet-wrap .sheet');
  assert.equal(await activeId(page), 'kit-sheet-ok', 'the sheet focuses its first button');
  const choice = page.evaluate(() => window.kit.ui.choose('Pick', '<p>x</p>', [
    { value: 'a', label: 'A' }, { value: 'b', label: 'B', kind: 'primary' },
  ]));
  await page.waitForSelector('.choose');
  assert.equal(await scrims(page), 2);
  await page.keyboard.press('Escape');
  assert.equal(await choice, null);
  assert.equal(await scrims(page), 1, 'the sheet stays');
  assert.equal(await activeId(page), 'kit-sheet-ok');
  await page.keyboard.press('Escape');
  assert.equal(await scrims(page), 0);
  assert.equal(await activeId(page), 'kit-sheet');
});

test('closing a pop-up twice calls onClose once and removes its backdrop', async () => {
  const page = await kit('bg=0', { clock: true });
  await page.evaluate(() => {
    window.onCloseCalls = 0;
    const el = window.kit.ui.h('<div class="dialog glass"><button type="button" id="in">in</button></div>');
    window.closeIt = window.kit.ui.openModal(el, 'extra', () => { window.onCloseCalls += 1; });
  });
  assert.equal(await page.locator('#overlays > .scrim.extra').count(), 1);
  assert.equal(await activeId(page), 'in');
  await page.evaluate(() => { window.closeIt(); window.closeIt(); });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.onCloseCalls), 1);
  assert.equal(await page.locator('#overlays > .scrim.closing').count(), 1);
  await page.clock.runFor(250);
  assert.equal(await page.locator('#overlays > .scrim').count(), 0);
});

test('choose keeps a needsCheck action locked until the box is ticked, and reads its inputs', async () => {
  const page = await kit('bg=0&reduce=1&lang=en');
  await page.click('#kit-choose');
  const replace = page.locator('.choose [data-i="1"]');
  assert.equal(await replace.isDisabled(), true);
  await page.check('.choose .choose-check input');
  assert.equal(await replace.isDisabled(), false);
  await page.uncheck('.choose .choose-check input');
  assert.equal(await replace.isDisabled(), true);
  await page.check('.choose .choose-check input');
  await replace.click();
  await page.waitForFunction(() => window.kitLastChoice === 'replace');

  const read = page.evaluate(() => window.kit.ui.choose('Name', '<input id="nm" type="text">', [
    { value: 'no', label: 'No' }, { value: 'save', label: 'Save', kind: 'primary' },
  ], { read: (box) => box.querySelector('#nm').value }));
  await page.waitForFunction(() => document.activeElement?.id === 'nm');
  await page.keyboard.type('Sara & "Ali"');
  await page.keyboard.press('Enter');
  assert.deepEqual(await read, { value: 'save', data: 'Sara & "Ali"' });
});

test('focusSoon leaves the focus alone when the student is already typing elsewhere', async () => {
  const page = await kit('bg=0', { clock: true });
  await page.evaluate(() => {
    window.kit.ui.focusSoon(() => document.getElementById('kit-small'), 80);
  });
  await page.focus('#kit-input');
  await page.clock.runFor(150);
  assert.equal(await activeId(page), 'kit-input');
  await page.evaluate(() => { document.activeElement.blur(); window.kit.ui.focusSoon(() => document.getElementById('kit-small'), 10); });
  await page.clock.runFor(9);
  assert.notEqual(await activeId(page), 'kit-small', 'not before its time');
  await page.clock.runFor(1);
  assert.equal(await activeId(page), 'kit-small');
});

test('the segmented control marks the chosen option, moves its highlight and reports the value', async () => {
  for (const lang of ['fa', 'en']) {
    const page = await kit(`bg=0&reduce=1&lang=${lang}`);
    const seg = page.locator('.segmented');
    await page.waitForFunction(() => parseFloat(document.querySelector('.seg-pill').style.width) > 0);
    await seg.locator('button[data-v="b"]').click();
    assert.equal(await page.evaluate(() => window.kitLastSegment), 'b');
    await settled(page, '.seg-pill');
    const state = await page.evaluate(() => {
      const group = document.querySelector('.segmented');
      const b = group.querySelector('button[data-v="b"]');
      const pill = group.querySelector('.seg-pill').getBoundingClientRect();
      const r = b.getBoundingClientRect();
      return {
        pressed: [...group.querySelectorAll('button')].map((x) => x.getAttribute('aria-checked')),
        dx: Math.abs(pill.left - r.left),
        dw: Math.abs(pill.width - r.width),
      };
    });
    assert.deepEqual(state.pressed, ['false', 'true', 'false'], lang);
    assert.ok(state.dx < 1.5 && state.dw < 1.5, `${lang}: highlight under B ${JSON.stringify(state)}`);
    // Pressing the pressed option still reports it.
    await page.evaluate(() => { window.kitLastSegment = null; });
    await seg.locator('button[data-v="b"]').click();
    assert.equal(await page.evaluate(() => window.kitLastSegment), 'b');
  }
});

test('the segmented control is one Tab stop whose arrows, Home and End choose, following the writing direction', async () => {
  for (const [lang, forward, back] of [['en', 'ArrowRight', 'ArrowLeft'], ['fa', 'ArrowLeft', 'ArrowRight']]) {
    const page = await kit(`bg=0&reduce=1&lang=${lang}`);
    const state = () => page.evaluate(() => {
      const group = document.querySelector('.segmented');
      return {
        checked: [...group.querySelectorAll('button')].map((b) => b.getAttribute('aria-checked')).join(),
        stops: [...group.querySelectorAll('button')].map((b) => b.tabIndex).join(),
        focused: document.activeElement?.dataset.v ?? null,
        last: window.kitLastSegment ?? null,
      };
    });
    assert.deepEqual(await page.$eval('.segmented', (g) => [g.getAttribute('role'), g.getAttribute('aria-label'),
      [...g.querySelectorAll('button')].map((b) => b.getAttribute('role')).join()]),
    ['radiogroup', lang === 'en' ? 'Letter' : 'حرف', 'radio,radio,radio']);
    await page.focus('.segmented button[data-v="a"]');
    await page.keyboard.press(forward);
    assert.deepEqual(await state(), { checked: 'false,true,false', stops: '-1,0,-1', focused: 'b', last: 'b' }, lang);
    await page.keyboard.press('End');
    assert.deepEqual(await state(), { checked: 'false,false,true', stops: '-1,-1,0', focused: 'c', last: 'c' }, lang);
    await page.keyboard.press(forward);
    assert.equal((await state()).focused, 'a', `${lang}: the arrows go round`);
    await page.keyboard.press(back);
    await page.keyboard.press('Home');
    assert.deepEqual(await state(), { checked: 'true,false,false', stops: '0,-1,-1', focused: 'a', last: 'a' }, lang);
    await page.keyboard.press('ArrowDown');
    assert.equal((await state()).focused, 'b', `${lang}: down goes forward`);
    // Tab leaves the group at once: it is a single stop.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('.segmented')), null, lang);
  }
});

test('a pop-up holds the keyboard: Tab goes round inside it, the page behind is inert, and it is named by its title', async () => {
  const page = await kit('bg=0&reduce=1&lang=en');
  await page.click('#kit-dialog');
  await page.waitForSelector('.scrim .dialog');
  const named = await page.$eval('.scrim .dialog', (d) => document.getElementById(d.getAttribute('aria-labelledby'))?.textContent);
  assert.equal(named, await page.textContent('.scrim .dialog .dialog-title'));
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.app').inert, document.querySelector('#overlays').inert]),
    [true, false]);
  const act = () => page.evaluate(() => document.activeElement?.dataset.act ?? document.activeElement?.id);
  assert.equal(await act(), 'cancel');
  await page.keyboard.press('Tab');
  assert.equal(await act(), 'confirm');
  await page.keyboard.press('Tab');
  assert.equal(await act(), 'cancel', 'from the last control to the first, not to the page');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await act(), 'confirm', 'and back round the other way');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kitLastDialog === false);
  assert.equal(await page.evaluate(() => document.querySelector('.app').inert), false, 'the page is given back');
  assert.equal(await act(), 'kit-dialog');

  // A pop-up built from any markup is made a named modal dialog; a second one holds the first.
  await page.click('#kit-sheet');
  await page.evaluate(() => {
    const box = window.kit.ui.h('<div class="dialog glass"><h2>Plain</h2><input id="plain-in"><button type="button" id="plain-b">B</button></div>');
    window.kit.ui.openModal(box);
  });
  const plain = await page.$eval('#overlays > .scrim:last-child > .dialog', (d) => [d.getAttribute('role'),
    d.getAttribute('aria-modal'), document.getElementById(d.getAttribute('aria-labelledby'))?.textContent]);
  assert.deepEqual(plain, ['dialog', 'true', 'Plain']);
  assert.equal(await page.$eval('.sheet-wrap', (s) => s.inert), true, 'the sheet below waits');
  for (const expected of ['plain-in', 'plain-b', 'plain-in']) {
    await page.keyboard.press('Tab');
    assert.equal(await act(), expected);
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('.sheet-wrap:not(.closing)', (s) => s.inert), false);
});

test('a guarded choice starts on its tick box, which the keyboard then reaches in order', async () => {
  const page = await kit('bg=0&reduce=1&lang=en');
  await page.focus('#kit-choose');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.choose');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('choose-tick')), true);
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.i), '0');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.i), '1', 'the ticked box unlocked the action');
});

test('no ripple with reduced motion; a ripple in Light mode', async () => {
  const ripples = async (query) => {
    const page = await kit(query);
    const b = await page.locator('#kit-small').boundingBox();
    await page.mouse.move(b.x + 10, b.y + 10);
    await page.mouse.down();
    const n = await page.locator('#kit-small .ripple').count();
    await page.mouse.up();
    return n;
  };
  assert.equal(await ripples('bg=0&reduce=1'), 0);
  assert.equal(await ripples('bg=0&lite=1'), 1);
  assert.equal(await ripples('bg=0'), 1);
});

test('the rail shows labels at 1,001 px and icons only at 1,000 px', async () => {
  for (const [width, railWidth, labels] of [[1001, 236, true], [1000, 72, false]]) {
    const page = await kit('bg=0&lang=en', { viewport: { width, height: 800 } });
    const got = await page.evaluate(() => ({
      width: document.getElementById('rail').getBoundingClientRect().width,
      label: getComputedStyle(document.querySelector('#rail .nav-label')).display !== 'none',
      name: getComputedStyle(document.querySelector('#rail .rail-name')).display !== 'none',
    }));
    assert.deepEqual(got, { width: railWidth, label: labels, name: labels }, `${width} px`);
  }
  const phone = await kit('bg=0&lang=en', { viewport: { width: 700, height: 800 } });
  const bar = await phone.evaluate(() => {
    const rail = document.getElementById('rail');
    const r = rail.getBoundingClientRect();
    const page = document.getElementById('page').getBoundingClientRect();
    return { cls: rail.className, below: r.top >= page.bottom, items: rail.querySelectorAll('.nav-item').length };
  });
  assert.deepEqual(bar, { cls: 'bottombar glass', below: true, items: 5 });
});

test('the switch knob sits at the end edge when on: right in English, left in Persian', async () => {
  for (const [lang, side] of [['en', 'right'], ['fa', 'left']]) {
    const page = await kit(`bg=0&lang=${lang}`);
    const knob = await page.evaluate(() => ['#sw-on', '#sw-off'].map((sel) => {
      const sw = document.querySelector(sel);
      const cs = getComputedStyle(sw, '::after');
      const m = new DOMMatrixReadOnly(cs.transform === 'none' ? undefined : cs.transform);
      const width = sw.getBoundingClientRect().width;
      const start = cs.direction === 'rtl' ? width - parseFloat(cs.right) - 22 : parseFloat(cs.left);
      return start + 11 + m.m41 - width / 2;
    }));
    const [on, off] = knob;
    if (side === 'right') assert.ok(on > 0 && off < 0, `${lang}: ${knob}`);
    else assert.ok(on < 0 && off > 0, `${lang}: ${knob}`);
  }
});

test('Light mode has no backdrop blur anywhere, pop-ups included', async () => {
  const blurred = async (query) => {
    const page = await kit(query, { look: true });
    await page.click('#kit-sheet');
    await page.evaluate(() => window.kit.ui.toast('t'));
    return page.evaluate(() => [...document.querySelectorAll('*')].flatMap((el) => [null, '::before', '::after']
      .map((p) => getComputedStyle(el, p).backdropFilter)
      .filter((v) => v && v !== 'none')
      .map(() => el.className?.baseVal ?? el.className)));
  };
  assert.ok((await blurred('bg=0')).length > 0, 'glass blurs outside Light mode');
  assert.deepEqual(await blurred('bg=0&lite=1'), []);
});

test('the background and the plant\'s sway stop after a minute without input and move again on input', async () => {
  const page = await kit('', { clock: true, motion: true });
  const still = () => page.evaluate(() => document.getElementById('bg-geo').classList.contains('still'));
  // A plant's swaying group, as the plant widget draws it.
  const sway = () => page.evaluate(() => {
    let top = document.querySelector('.pl-top');
    if (!top) {
      document.body.insertAdjacentHTML('beforeend', '<svg viewBox="0 0 120 120"><g class="pl-top"><path d="M60 100V40"/></g></svg>');
      top = document.querySelector('.pl-top');
    }
    const style = getComputedStyle(top);
    return `${style.animationName} ${style.animationPlayState}`;
  });
  assert.equal(await page.locator('#bg-geo > .geo').count(), 11);
  assert.equal(await still(), false);
  assert.equal(await sway(), 'plant-sway running');
  await page.clock.runFor(55000);
  assert.equal(await still(), false, 'awake before a minute');
  await page.clock.runFor(11000);
  assert.equal(await still(), true, 'asleep after 60 to 65 s');
  const paused = await page.evaluate(() => getComputedStyle(document.querySelector('#bg-geo > .geo')).animationPlayState);
  assert.equal(paused, 'paused');
  assert.equal(await sway(), 'plant-sway paused');
  await page.mouse.move(200, 200);
  assert.equal(await still(), false);
  assert.equal(await sway(), 'plant-sway running');

  // Hidden page: still at once; Light mode through update(): still, and the animation is off.
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  assert.equal(await still(), true);
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  assert.equal(await still(), false);
  await page.evaluate(() => window.kit.prefs.setPref('lite', true));
  assert.equal(await still(), true);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#bg-geo > .geo')).animationName), 'none');
  await page.evaluate(() => window.kit.prefs.setPref('lite', false));
  assert.equal(await still(), false);
});

test('a theme change recolours the shapes without drawing them again', async () => {
  const page = await kit('theme=midnightForest');
  const first = await page.evaluate(() => {
    window.firstShape = document.querySelector('#bg-geo > .geo.c2');
    return getComputedStyle(window.firstShape).color;
  });
  await page.evaluate(() => { window.kit.applyTheme('peachMint'); window.kit.bgUpdate(); });
  const after = await page.evaluate(() => ({
    same: document.querySelector('#bg-geo > .geo.c2') === window.firstShape,
    color: getComputedStyle(window.firstShape).color,
    opacity: getComputedStyle(document.getElementById('bg-geo')).opacity,
  }));
  assert.equal(after.same, true);
  assert.notEqual(after.color, first);
  assert.equal(after.opacity, '0.85');
});

test('screenshots of the building blocks in both languages, two themes and two widths', async () => {
  for (const theme of ['midnightForest', 'peachMint']) {
    for (const lang of ['fa', 'en']) {
      for (const width of [1200, 700]) {
        const page = await kit(`lang=${lang}&theme=${theme}&reduce=1`, { viewport: { width, height: 900 } });
        await page.evaluate(() => document.fonts.ready);
        const fonts = await page.evaluate(() => ['400', '500', '700'].every((w) => document.fonts.check(`${w} 15px Vazirmatn`, 'ویمو')));
        assert.equal(fonts, true, 'Vazirmatn is loaded');
        const overflow = await page.evaluate(() => {
          const page = document.getElementById('page');
          return page.scrollWidth - page.clientWidth;
        });
        assert.ok(overflow <= 0, `${lang} ${theme} ${width}: nothing overflows sideways (${overflow} px)`);
        if (SCREENSHOTS) {
          const tall = await page.evaluate(() => document.getElementById('page').scrollHeight);
          await page.setViewportSize({ width, height: Math.min(tall + 120, 6000) });
          await motionEnded(page);
          await h.shot(page, `ui-kit-${lang}-${theme}-${width}.png`);
        }
        assert.deepEqual(page.errors, []);
        await page.close();
      }
    }
  }
});
