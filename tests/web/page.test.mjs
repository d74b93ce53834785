// The page in a real browser: the built quorvex.html opened from disk in Debian's chromium,
// fed the sample archive and archives of damaged and oversized pictures, its listing,
// pixels and saved files checked against what the program prints and writes for the same
// files.
//
//   node --test tests/web/      (after the web and release builds; tools/check-web.sh)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
  aldArchive, aldEntries, bmpPixels, chromiumPath, firstDifference, page as pagePath, pmsHeader,
  pngPixels, repo, runProgram, sample, vspHeader, zipMembers,
} from './fixtures.mjs';

const require = createRequire(path.join(repo, 'web/package.json'));
const { chromium } = require('playwright-core');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-page-'));
const sampleBytes = fs.readFileSync(sample);

let browser;
let context;
let page;
const requests = [];
const errors = [];

async function openPage() {
  page = await context.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(`page: ${error.message}`));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(`console: ${message.text()}`); });
  page.on('worker', (worker) => {
    worker.on('console', (message) => { if (message.type() === 'error') errors.push(`worker: ${message.text()}`); });
  });
  await page.goto(pathToFileURL(pagePath).href);
}

function writeFixture(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

async function load(file) {
  await page.setInputFiles('#file-input', file);
  const section = page.locator('section.archive', { has: page.locator('h2', { hasText: path.basename(file) }) });
  await section.waitFor();
  return section;
}

// Brings each picture row into view, as a reader scrolling down would, and waits until
// it shows its thumbnail or its refusal.
async function waitForPictures(section) {
  const rows = section.locator('tbody tr.picture');
  for (let i = 0; i < await rows.count(); ++i) {
    const row = rows.nth(i);
    await row.scrollIntoViewIfNeeded();
    await row.locator('td.picture').filter({ hasText: /./ }).waitFor({ timeout: 20000 });
  }
}

async function rowsOf(section) {
  return section.locator('tbody tr').evaluateAll((rows) => rows.map((row) => ({
    k: row.cells[0].textContent, name: row.cells[2].textContent, size: row.cells[3].textContent,
    kind: row.cells[4].textContent,
    refusal: row.cells[5].querySelector('[lang=ja]')?.textContent ?? null,
    english: row.cells[5].querySelector('.english')?.textContent ?? null,
    picture: row.cells[5].textContent,
  })));
}

async function download(click) {
  const [saved] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: saved.suggestedFilename(), bytes: fs.readFileSync(await saved.path()) };
}

async function viewerPixels() {
  return page.evaluate(() => {
    const canvas = document.getElementById('viewer-canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  });
}

async function openRow(section, name) {
  await section.locator('tbody tr', { has: page.locator('td.name', { hasText: name }) }).click();
  await page.waitForFunction((shown) => document.getElementById('viewer').open &&
    document.getElementById('viewer-title').textContent === shown, name);
  // The viewer shows the entry's own conversion once its size line is in place.
  await page.waitForFunction(() => document.getElementById('viewer-line').textContent !== '');
}

async function closeViewer() {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('viewer').open);
}

before(async () => {
  assert.ok(fs.existsSync(pagePath), `no page at ${pagePath}: build the web preset first`);
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  context = await browser.newContext({ acceptDownloads: true });
  await openPage();
});

after(async () => {
  await browser?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

describe('the built page', () => {
  test('is one file over 20 KB that refers to no other file', () => {
    const html = fs.readFileSync(pagePath, 'utf8');
    assert.ok(html.length > 20 * 1024);
    assert.doesNotMatch(html, /<script[^>]+src=|<link[^>]+href=|@import|url\(\s*['"]?(https?:|\/\/)/i);
    const others = fs.readdirSync(path.dirname(pagePath)).filter((name) => name.endsWith('.html') && name !== path.basename(pagePath));
    for (const name of others) assert.ok(fs.statSync(path.join(path.dirname(pagePath), name)).size <= 20 * 1024, name);
  });
});

describe('the sample archive', () => {
  let section;
  const native = runProgram([], [{ name: 'SAMPLE.ALD', bytes: sampleBytes }]);
  const kept = runProgram(['/C'], [{ name: 'SAMPLE.ALD', bytes: sampleBytes }]);

  before(async () => {
    section = await load(sample);
    await waitForPictures(section);
  });

  test('lists every entry as /L /A does, with the kinds', async () => {
    const listing = runProgram(['/L', '/A'], [{ name: 'SAMPLE.ALD', bytes: sampleBytes }]).lines;
    const listed = listing.filter((line) => /^\S.* +-?\d+$/.test(line) && !line.startsWith('-'))
      .map((line) => { const [, name, size] = /^(.*?) +(-?\d+)$/.exec(line); return { name, size }; });
    const rows = await rowsOf(section);
    assert.deepEqual(rows.map(({ name, size }) => ({ name, size })), listed);
    assert.deepEqual(rows.map((row) => row.kind), ['PMS picture', 'PMS picture', 'VSP picture', 'VSP picture', 'Other']);
    const totals = listing.filter((line) => /^ +\d+ (files|bytes)$/.test(line)).map((line) => Number(line.trim().split(' ')[0]));
    assert.equal(await section.locator('.counts').textContent(),
      `${totals[0]} files, ${totals[1].toLocaleString('en')} bytes, 4 pictures`);
  });

  test('shows each picture\'s size line as the program prints it', async () => {
    const rows = await rowsOf(section);
    const sizes = native.lines.filter((line) => line.includes('Foramt'))
      .map((line) => { const [, w, h, b, f] = /\((\d+)x(\d+)x(\d+)\) - Foramt (\w+)/.exec(line); return `${w} × ${h}, ${b}-bit ${f}`; });
    assert.deepEqual(rows.slice(0, 4).map((row) => row.picture), sizes);
  });

  test('draws each picture with the pixels of the program\'s BMP file, and saves those bytes', async () => {
    for (const entry of ['CG01.PMS', 'CG02.PMS', 'CG03.VSP', 'CG04.VSP']) {
      const bmpName = entry.replace(/\.\w+$/, '.BMP');
      const expected = native.outputs.get(bmpName);
      await openRow(section, entry);
      const shown = await viewerPixels();
      const reference = bmpPixels(expected);
      assert.deepEqual([shown.width, shown.height], [reference.width, reference.height], entry);
      assert.equal(firstDifference(shown.rgba, reference.rgba), -1, `${entry}: canvas differs from ${bmpName}`);
      const saved = await download(() => page.click('#save-bmp'));
      assert.equal(saved.name, bmpName);
      assert.ok(saved.bytes.equals(expected), `${entry}: saved BMP differs from the program's`);
      const png = await download(() => page.click('#save-png'));
      assert.equal(png.name, bmpName.replace('.BMP', '.png'));
      assert.equal(firstDifference(pngPixels(png.bytes).rgba, reference.rgba), -1, `${entry}: PNG differs`);
      const raw = await download(() => page.click('#save-raw'));
      assert.equal(raw.name, entry);
      assert.ok(raw.bytes.equals(aldEntries(sampleBytes).find((e) => e.name.toString('latin1') === entry).data));
      await closeViewer();
    }
  });

  test('opens at 1:1 and zooms by whole factors without smoothing', async () => {
    await openRow(section, 'CG03.VSP');
    const size = () => page.locator('#viewer-canvas').evaluate((c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height, getComputedStyle(c).imageRendering]);
    assert.deepEqual(await size(), [160, 100, 'pixelated']);
    await page.selectOption('#zoom', '4');
    assert.deepEqual(await size(), [640, 400, 'pixelated']);
    assert.match(await page.locator('#viewer-info').textContent(), /^160 × 100, 8-bit VSP → CG03\.BMP \(17,078 bytes\)$/);
    await page.selectOption('#zoom', '1');
    await closeViewer();
  });

  test('saves 16-bit pictures as /C does when asked, and every picture in one zip', async () => {
    await page.check('#keep16');
    await openRow(section, 'CG02.PMS');
    const saved = await download(() => page.click('#save-bmp'));
    assert.ok(saved.bytes.equals(kept.outputs.get('CG02.BMP')), '/C BMP differs from the program\'s');
    await closeViewer();
    await page.uncheck('#keep16');
    const zip = await download(() => section.getByRole('button', { name: /as BMP files in a zip/ }).click());
    const members = zipMembers(zip.bytes);
    assert.deepEqual([...members.keys()].sort(), [...native.outputs.keys()].sort());
    for (const [name, bytes] of members) assert.ok(bytes.equals(native.outputs.get(name)), name);
    const raw = zipMembers((await download(() => section.getByRole('button', { name: /unchanged in a zip/ }).click())).bytes);
    const extracted = runProgram(['/E', '/A'], [{ name: 'SAMPLE.ALD', bytes: sampleBytes }]).outputs;
    assert.deepEqual([...raw.keys()].sort(), [...extracted.keys()].sort());
    for (const [name, bytes] of raw) assert.ok(bytes.equals(extracted.get(name)), name);
  });

  test('moves through the listing with the keyboard and opens a picture with Enter', async () => {
    await section.locator('tbody tr').first().focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.cells[2].textContent), 'CG03.VSP');
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement.cells[2].textContent), 'README.TXT');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('viewer').open);
    assert.equal(await page.locator('#viewer-title').textContent(), 'CG02.PMS');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.getElementById('viewer-title').textContent === 'CG03.VSP');
    await closeViewer();
    // The dialog gives the focus back to the row that opened it as it closes; the page's
    // close handler then moves it to the row of the picture shown last.
    await page.waitForFunction(() => document.activeElement?.cells?.[2]?.textContent === 'CG03.VSP');
  });

  test('labels every control', async () => {
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll('button, input, select, canvas[role=img]')]
      .filter((control) => !(control.labels?.length || control.getAttribute('aria-label') || control.textContent.trim()))
      .map((control) => control.outerHTML.slice(0, 80)));
    assert.deepEqual(unlabelled, []);
  });
});

// Entries whose refusal the page shows as the program prints it: damaged data, pictures of
// kinds the converter does not read, and claims of sizes far past what any picture needs.
describe('damaged and oversized archives', () => {
  const real = aldEntries(sampleBytes);
  const cg01 = real[0].data;
  const damaged = aldArchive([
    { name: 'CUT.PMS', data: cg01.subarray(0, cg01.length - 2000) },
    { name: 'NOTPMS.PMS', data: Buffer.concat([Buffer.from('XM'), cg01.subarray(2)]) },
    { name: 'DEPTH.PMS', data: pmsHeader({ depth: 24, width: 4, height: 4 }) },
    { name: 'WIDE.VSP', data: vspHeader({ x1: 700, y1: 10, variant: 1 }) },
    { name: 'SHORT.VSP', data: Buffer.from([1, 2, 3]) },
    { name: 'LONG.PMS', data: cg01, size: 0x7fff0000 },
    { position: 0x7fff00 },
    { name: 'CG01.PMS', data: cg01 },
  ]);
  const oversized = aldArchive([
    { name: 'BIG8.PMS', data: pmsHeader({ width: 30000, height: 30000 }) },
    { name: 'BIG16.PMS', data: pmsHeader({ depth: 16, width: 40000, height: 40000 }) },
    { name: 'NEG.PMS', data: pmsHeader({ width: -5, height: 7 }) },
    { name: 'TALL.VSP', data: vspHeader({ x1: 639, y1: 65535, variant: 1 }) },
    { name: 'TALL16.VSP', data: vspHeader({ x1: 80, y1: 65535, variant: 0 }) },
    { name: 'FILL.PMS', data: Buffer.concat([pmsHeader({ width: 8000, height: 8000 }), Buffer.alloc(4, 0xFF)]) },
    { name: 'CG01.PMS', data: cg01 },
  ]);

  for (const [file, bytes, count] of [['DAMAGED.ALD', damaged, 8], ['OVERSIZE.ALD', oversized, 7]]) {
    test(`${file}: each entry shows the program's line, in Japanese and English`, async () => {
      const section = await load(writeFixture(file, bytes));
      await waitForPictures(section);
      const rows = await rowsOf(section);
      assert.equal(rows.length, count);
      // The program's lines for the entries, in table order, after its two header lines.
      const lines = runProgram([], [{ name: file, bytes }]).lines;
      const entryLines = lines.slice(lines.indexOf('------------ --------') + 1, lines.lastIndexOf('------------ --------'));
      const shown = rows.map((row) => row.refusal ?? `${row.name} : converted`);
      const expected = entryLines.map((line) => (line.endsWith('.BMP') ? `${line.split(' : ')[0]} : converted` : line));
      assert.deepEqual(shown, expected);
      for (const row of rows.filter((r) => r.refusal !== null)) assert.match(row.english, /\w{4,}/, row.name);
      assert.equal(await page.evaluate(() => 1 + 1), 2); // the page still answers
    });
  }

  test('a table that claims more than the archive holds is refused whole', async () => {
    const table = Buffer.alloc(512);
    table.writeUIntLE(0xFFFF, 0, 3);
    const section = await load(writeFixture('TABLE.ALD', table));
    const lines = runProgram([], [{ name: 'TABLE.ALD', bytes: table }]).lines;
    assert.ok(lines.includes('TABLE.ALD : データが壊れています.'));
    assert.equal(await section.locator('.refusal [lang=ja]').textContent(), 'TABLE.ALD : データが壊れています.');
  });

  test('a picture of more pixels than the page draws is converted and saved, not drawn', async () => {
    // 9000 x 8000 8-bit: a 72 MB BMP file, whose RGBA would pass the largest block.
    const [width, height] = [9000, 8000];
    const fill = [];
    for (let left = width; left > 0; left -= Math.min(259, left)) fill.push(0xFD, Math.min(259, left) - 4, 7);
    const copy = [];
    for (let left = width; left > 0; left -= Math.min(258, left)) copy.push(0xFF, Math.min(258, left) - 3);
    const stream = Buffer.concat([Buffer.from(fill), ...Array(height - 1).fill(Buffer.from(copy))]);
    const bytes = Buffer.concat([pmsHeader({ width, height }), stream]);
    const section = await load(writeFixture('LARGE.PMS', bytes));
    await waitForPictures(section);
    assert.equal((await rowsOf(section))[0].picture, '9000 × 8000, 8-bit PMS (too large to show here; save it as BMP)');
    await openRow(section, 'LARGE.PMS');
    assert.equal(await page.locator('#save-png').isDisabled(), true);
    const saved = await download(() => page.click('#save-bmp'));
    assert.equal(saved.bytes.length, 1078 + width * height);
    assert.ok(saved.bytes.equals(runProgram([], [{ name: 'LARGE.PMS', bytes }]).outputs.get('LARGE.BMP')));
    await closeViewer();
  });

  test('a loose picture converts as the program converts it', async () => {
    const file = writeFixture('LOOSE.VSP', real[2].data);
    const section = await load(file);
    await waitForPictures(section);
    await openRow(section, 'LOOSE.VSP');
    const saved = await download(() => page.click('#save-bmp'));
    assert.equal(saved.name, 'LOOSE.BMP');
    assert.ok(saved.bytes.equals(runProgram([], [{ name: 'LOOSE.VSP', bytes: real[2].data }]).outputs.get('LOOSE.BMP')));
    await closeViewer();
  });
});

describe('the whole session', () => {
  test('sent no request off the page and threw no error', () => {
    const off = requests.filter((url) => !/^(file|blob|data):/.test(url));
    assert.deepEqual(off, []);
    assert.ok(requests.some((url) => url.startsWith('blob:')), 'the worker came from a Blob URL');
    assert.deepEqual(errors, []);
  });
});
