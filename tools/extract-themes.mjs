#!/usr/bin/env node
// Reads the colour-variable table and the theme-name table (Markdown) from the
// document given as the argument and prints the themes as JSON:
//   { "<id>": { "dark": true, "vars": { "--bg0": "#06100C", … } }, … }
// Usage: node tools/extract-themes.mjs <file.md> > tests/data/themes.json

import { readFile } from 'node:fs/promises';

const cells = (line) => line.trim().replace(/^\||\|$/g, '').split('|').map((cell) => cell.trim());
const unquote = (cell) => cell.replace(/^[`"]|[`"]$/g, '');

function tableAfter(lines, isHeader) {
  const start = lines.findIndex((line) => line.startsWith('|') && isHeader(cells(line)));
  if (start < 0) return null;
  const rows = [];
  for (let i = start + 2; i < lines.length && lines[i].startsWith('|'); i += 1) rows.push(cells(lines[i]));
  return { header: cells(lines[start]), rows };
}

async function main() {
  const file = process.argv[2];
  if (!file) {
    console.error('usage: node tools/extract-themes.mjs <file.md>');
    return 1;
  }
  const lines = (await readFile(file, 'utf8')).split('\n');
  const colours = tableAfter(lines, (h) => h[0] === 'variable' && h[1] === 'theme field');
  const names = tableAfter(lines, (h) => h[0] === 'id' && h.includes('dark'));
  if (!colours || !names) {
    console.error('extract-themes: colour or theme-name table not found');
    return 1;
  }
  const ids = colours.header.slice(2).map(unquote);
  const darkColumn = names.header.indexOf('dark');
  const themes = {};
  for (const id of ids) {
    const row = names.rows.find((r) => unquote(r[0]) === id);
    if (!row || !['yes', 'no'].includes(row[darkColumn])) {
      console.error(`extract-themes: no light/dark entry for ${id}`);
      return 1;
    }
    themes[id] = { dark: row[darkColumn] === 'yes', vars: {} };
  }
  for (const row of colours.rows) {
    const variable = unquote(row[0]);
    ids.forEach((id, i) => { themes[id].vars[variable] = row[i + 2]; });
  }
  process.stdout.write(`${JSON.stringify(themes, null, 2)}\n`);
  return 0;
}

main().then((code) => { process.exitCode = code; });
