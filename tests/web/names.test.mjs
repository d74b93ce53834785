// The page's names and ways in: Shift_JIS entry names shown as the program's console shows
// them, stored folders cut off as the program cuts them, and files dropped on the page,
// several at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { aldArchive, aldEntries, chromiumPath, page as pagePath, repo, runProgram, sample } from './fixtures.mjs';

const require = createRequire(path.join(repo, 'web/package.json'));
const { chromium } = require('playwright-core');

let browser;
let page;
const errors = [];
const sampleEntries = aldEntries(fs.readFileSync(sample));

before(async () => {
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  page = await (await browser.newContext({ acceptDownloads: true })).newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pathToFileURL(pagePath).href);
});

after(async () => {
  await browser?.close();
});

// Drops files on the page as a user drags them from a folder.
async function drop(files) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(({ name, bytes }) => ({ name, bytes: [...bytes] })));
}

const section = (name) => page.locator('section.archive', { has: page.locator('h2', { hasText: name }) });

test('Shift_JIS names show as characters, bytes that start none as \\xHH, folders cut off', async () => {
  const hyouji = Buffer.from([0x95, 0x5C, 0x8E, 0xA6]); // 表示: its trail byte is a backslash
  const names = [
    Buffer.concat([Buffer.from('CG\\'), hyouji, Buffer.from('.PMS')]),
    Buffer.concat([Buffer.from([0x80]), Buffer.from('A.VSP')]),
    Buffer.from('SUB/README.TXT'),
  ];
  const bytes = aldArchive([
    { name: names[0], data: sampleEntries[0].data },
    { name: names[1], data: sampleEntries[2].data },
    { name: names[2], data: sampleEntries[4].data },
  ]);
  await drop([{ name: 'NAMES.ALD', bytes }]);
  const rows = section('NAMES.ALD').locator('tbody tr');
  await rows.nth(2).waitFor();
  assert.deepEqual(await rows.locator('td.name').allTextContents(), ['CG\\表示.PMS', '\\x80A.VSP', 'SUB/README.TXT']);
  // The program converts them under their names after the stored folder.
  const lines = runProgram([], [{ name: 'NAMES.ALD', bytes }]).lines.filter((line) => line.includes('Foramt'));
  assert.equal(lines.length, 2);
  assert.match(lines[0], /^表示\.PMS : .* -> 表示\.BMP$/);
  for (const i of [0, 1]) {
    await rows.nth(i).click();
    await page.waitForFunction(() => document.getElementById('viewer-line').textContent !== '');
    const shown = await page.locator('#viewer-line').textContent();
    if (i === 0) assert.equal(shown, lines[0]);
    else assert.equal(shown, '\\x80A.VSP : (160x100x8) - Foramt VSP -> \\x80A.BMP');
    await page.keyboard.press('Escape');
  }
});

test('several files dropped at once each get their own listing, a loose picture too', async () => {
  await drop([
    { name: 'ONE.ALD', bytes: aldArchive([{ name: 'A.PMS', data: sampleEntries[0].data }]) },
    { name: 'TWO.VSP', bytes: sampleEntries[3].data },
    { name: 'NOTES.TXT', bytes: Buffer.from('x') },
  ]);
  await section('TWO.VSP').locator('td.picture').filter({ hasText: /./ }).waitFor();
  assert.equal(await section('ONE.ALD').locator('td.name').textContent(), 'A.PMS');
  assert.equal(await section('TWO.VSP').locator('td.picture').textContent(), '160 × 100, 4-bit VSP');
  // A file of another kind gets the program's line in the status.
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('NOTES.TXT'));
  assert.match(await page.locator('#status').textContent(), /^NOTES\.TXTはALDファイルではありません\. /);
  assert.equal(await section('NOTES.TXT').count(), 0);
  assert.deepEqual(errors, []);
});

test('an archive larger than the module could hold is read in slices', async () => {
  // A sparse file of 3 GiB: the table at its start, one picture near 1.9 GB, a hole after.
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-sparse-')), 'SPARSE.ALD');
  const picture = sampleEntries[0].data;
  const position = 1900 * 1024 * 1024;
  const table = Buffer.alloc(256);
  table.writeUIntLE(1, 0, 3);
  table.writeUIntLE(position / 256, 3, 3);
  table.writeUIntLE(position / 256 + Math.ceil((32 + picture.length) / 256), 6, 3);
  const header = Buffer.alloc(32);
  header.writeInt32LE(picture.length, 4);
  header.write('FAR.PMS', 16, 'latin1');
  const handle = fs.openSync(file, 'w');
  try {
    fs.writeSync(handle, table, 0, table.length, 0);
    fs.writeSync(handle, Buffer.concat([header, picture]), 0, 32 + picture.length, position);
    fs.ftruncateSync(handle, 3 * 1024 * 1024 * 1024);
  } finally {
    fs.closeSync(handle);
  }
  try {
    await page.setInputFiles('#file-input', file);
    const far = section('SPARSE.ALD');
    await far.locator('tbody tr').scrollIntoViewIfNeeded();
    await far.locator('td.picture').filter({ hasText: /./ }).waitFor();
    assert.equal(await far.locator('td.name').textContent(), 'FAR.PMS');
    assert.equal(await far.locator('td.picture').textContent(), '160 × 120, 8-bit PMS');
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true });
  }
});
