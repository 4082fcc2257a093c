#!/usr/bin/env node
// Makes the 18 recordings web/sounds/<name>.mp3 from the synthesised recipes in
// web/js/sound-recipes.js: each recipe is rendered offline by Chromium's audio engine,
// given a little room with sox and encoded by lame as MPEG-1 Layer III, 44.1 kHz,
// 64 kbit/s, mono. Build-time only: the MP3 files are committed.
//
//   node tools/make-sounds.mjs            all sounds
//   node tools/make-sounds.mjs hi ding    only these
//
// Needs Debian's chromium, sox and lame (apt-get install chromium sox lame) and the
// playwright-core package from node_modules.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { SOUND_NAMES } from '../web/js/sound-recipes.js';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const WEB = join(ROOT, 'web');
const OUT = join(WEB, 'sounds');
const RATE = 44100;
const TAIL_S = 0.12;
const ORIGIN = 'http://sounds.invalid';

for (const tool of ['sox', 'lame']) {
  try {
    execFileSync(tool, ['--version'], { stdio: 'ignore' });
  } catch {
    console.error(`${tool} is missing: apt-get install ${tool}`);
    process.exit(1);
  }
}

const wanted = process.argv.slice(2);
const names = wanted.length ? wanted : SOUND_NAMES;
for (const name of names) {
  if (!SOUND_NAMES.includes(name)) {
    console.error(`no recipe called ${name}`);
    process.exit(1);
  }
}

// A 16-bit mono WAV file of the samples.
function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    data.writeInt16LE(Math.round(s * 32767), i * 2);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

const TYPES = { '.js': 'text/javascript', '.html': 'text/html' };

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--headless=new'] });
const work = mkdtempSync(join(tmpdir(), 'vemo-sounds-'));
try {
  const page = await browser.newPage();
  // The recipes are loaded straight from the source tree; nothing is fetched from outside.
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === '/') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>sounds</title>' });
    const file = join(WEB, path);
    if (!file.startsWith(WEB)) return route.fulfill({ status: 404, body: '' });
    try {
      return route.fulfill({ contentType: TYPES[extname(file)] || 'application/octet-stream', body: readFileSync(file) });
    } catch {
      return route.fulfill({ status: 404, body: '' });
    }
  });
  await page.goto(`${ORIGIN}/`);
  mkdirSync(OUT, { recursive: true });

  for (const name of names) {
    const samples = await page.evaluate(async ({ name, rate, tail }) => {
      const { RECIPES } = await import('/js/sound-recipes.js');
      // A dry run tells the length; the real one renders exactly that much.
      const probe = new OfflineAudioContext(1, rate, rate);
      const length = RECIPES[name](probe, probe.createGain(), 0.01) + 0.01 + tail;
      const ctx = new OfflineAudioContext(1, Math.ceil(length * rate), rate);
      RECIPES[name](ctx, ctx.destination, 0.01);
      const rendered = await ctx.startRendering();
      return Array.from(rendered.getChannelData(0));
    }, { name, rate: RATE, tail: TAIL_S });

    const dry = join(work, `${name}.wav`);
    const wet = join(work, `${name}-room.wav`);
    writeFileSync(dry, wav(samples));
    // A small, warm room and a short fade, so the voice sounds recorded rather than raw;
    // the level of each recipe is kept, so a recording and its stand-in sound alike.
    // -R keeps the dither repeatable, so the same recipes give the same files.
    execFileSync('sox', ['-R', dry, wet, 'highpass', '80', 'reverb', '18', '50', '35', '0', '0', '0', 'fade', 'q', '0.004', '-0', '0.06']);
    const mp3 = join(OUT, `${name}.mp3`);
    execFileSync('lame', ['--quiet', '--cbr', '-b', '64', '-m', 'm', '-q', '2', '--resample', '44.1', '--noreplaygain', wet, mp3]);
    const peak = samples.reduce((m, s) => Math.max(m, Math.abs(s)), 0);
    console.log(`${name}.mp3  ${(samples.length / RATE).toFixed(2)} s  peak ${peak.toFixed(2)}`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
