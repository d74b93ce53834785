// The page against the program, in one run:
//   1. listing: a 2,000-entry archive chosen in the page until its table is laid out;
//   2. decoding: the same pictures decoded in the page's worker (decode only, one thread,
//      the entries already in the module's memory) and converted by the program with one
//      worker (QUORVEX_JOBS=1, reading the archive and writing the BMP files into a
//      directory in memory), each the best of several rounds;
//   3. the same decoding natively: quorvex_decode_only, the program's converters on one
//      thread over the same pictures in memory.
//
//   node bench/web_bench.mjs [ARCHIVE.ALD]
//
// Without an archive it makes one with quorvex_bench_archives: 640 x 480 and 640 x 400
// pictures of every kind with realistic content. Needs the web and release builds
// (tools/check-web.sh) and the bench preset's tools (build/bench/bench/).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { aldArchive, aldEntries, chromiumPath, page as pagePath, program, repo, sample } from '../tests/web/fixtures.mjs';

const require = createRequire(path.join(repo, 'web/package.json'));
const { chromium } = require('playwright-core');

const rounds = 5;
const scratch = fs.mkdtempSync(path.join(fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir(), 'quorvex-web-bench-'));

function pictureArchive() {
  if (process.argv[2]) return process.argv[2];
  const maker = path.join(repo, 'build/bench/bench/quorvex_bench_archives');
  if (!fs.existsSync(maker)) {
    console.error(`no ${maker}: build the bench preset, or name an archive`);
    process.exit(2);
  }
  const dir = path.join(scratch, 'set');
  fs.mkdirSync(dir);
  const made = spawnSync(maker, [dir, String(200 << 20)], { stdio: 'inherit' });
  if (made.status !== 0) process.exit(1);
  // The first archive of pictures whose 16-bit ones are widened, as the page's default.
  return path.join(dir, 'MIX1.ALD');
}

// 2,000 entries: the sample's entries over and over under names of their own.
function listingArchive() {
  const real = aldEntries(fs.readFileSync(sample));
  const entries = [];
  for (let i = 0; i < 2000; ++i) {
    const from = real[i % real.length];
    const extension = from.name.toString('latin1').split('.').pop();
    entries.push({ name: `E${String(i).padStart(5, '0')}.${extension}`, data: from.data });
  }
  const file = path.join(scratch, 'LIST2000.ALD');
  fs.writeFileSync(file, aldArchive(entries));
  return file;
}

function nativeSeconds(archive) {
  const dir = path.join(scratch, 'native');
  let best = Infinity;
  for (let round = 0; round < rounds; ++round) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir);
    const started = process.hrtime.bigint();
    const run = spawnSync(program, [archive], { cwd: dir, env: { ...process.env, QUORVEX_JOBS: '1' }, stdio: 'ignore' });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (run.error || run.signal) throw new Error(`${program}: ${run.error || run.signal}`);
    best = Math.min(best, seconds);
  }
  const written = fs.readdirSync(dir).reduce((sum, name) => sum + fs.statSync(path.join(dir, name)).size, 0);
  return { seconds: best, written };
}

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  // Each round in a page of its own, opened and given a moment to make its module, as a
  // user opens the page and then picks the archive.
  const list = listingArchive();
  const listed = [];
  for (let round = 0; round < rounds; ++round) {
    const fresh = await browser.newPage();
    await fresh.goto(pathToFileURL(pagePath).href);
    await fresh.waitForTimeout(500);
    await fresh.setInputFiles('#file-input', list);
    const section = fresh.locator('section.archive');
    await section.waitFor();
    const rows = await section.locator('tbody tr').count();
    if (rows !== 2000) throw new Error(`listed ${rows} rows`);
    listed.push(Number(await section.getAttribute('data-shown-in-ms')));
    await fresh.close();
  }
  console.log(`listing, 2,000 entries (${fs.statSync(list).size} bytes), from the file's choice to its table laid out: ` +
    `best ${Math.min(...listed).toFixed(1)} ms, rounds ${listed.map((ms) => ms.toFixed(0)).join(' ')} ms`);

  const page = await browser.newPage();
  await page.goto(pathToFileURL(pagePath).href);
  const archive = pictureArchive();
  await page.setInputFiles('#file-input', archive);
  await page.locator('section.archive').waitFor();
  // The page's and the native rounds take turns, three times, so that a shared machine's
  // load falls on both alike; each figure is the best round of all.
  let decoded = null;
  let native = null;
  let nativePictures = 0;
  let nativeDecodeSeconds = Infinity;
  let nativeBytes = 0;
  const decodeOnly = path.join(repo, 'build/bench/bench/quorvex_decode_only');
  for (let turn = 0; turn < 3; ++turn) {
    const inPage = await page.evaluate(([name, n]) => window.quorvexBench(name, n), [path.basename(archive), rounds]);
    if (!decoded || inPage.ms < decoded.ms) decoded = inPage;
    const program = nativeSeconds(archive);
    if (!native || program.seconds < native.seconds) native = program;
    const alone = spawnSync(decodeOnly, [archive, String(rounds)], { encoding: 'utf8' });
    if (alone.status !== 0) throw new Error(`${decodeOnly}: ${alone.stderr}`);
    const [, pictures, seconds, bytes] = /^(\d+) pictures ([\d.]+) s (\d+) bytes/.exec(alone.stdout);
    nativePictures = Number(pictures);
    nativeBytes = Number(bytes);
    nativeDecodeSeconds = Math.min(nativeDecodeSeconds, Number(seconds));
  }
  const pageSeconds = decoded.ms / 1000;
  console.log(`pictures: ${decoded.pictures} of ${archive} (${fs.statSync(archive).size} bytes), BMP files ${decoded.bmpBytes} bytes`);
  console.log(`page, decode only, one thread: best ${pageSeconds.toFixed(3)} s, ${(decoded.bmpBytes / pageSeconds / 1e6).toFixed(0)} MB/s of BMP`);
  console.log(`program, QUORVEX_JOBS=1, read + convert + write: best ${native.seconds.toFixed(3)} s, ${(native.written / native.seconds / 1e6).toFixed(0)} MB/s of BMP`);
  if (native.written !== decoded.bmpBytes) console.log(`(the program wrote ${native.written} bytes)`);
  console.log(`native, decode only, one thread (quorvex_decode_only, ${nativePictures} pictures, ${nativeBytes} bytes): ` +
    `best ${Number(nativeDecodeSeconds).toFixed(3)} s, ${(nativeBytes / nativeDecodeSeconds / 1e6).toFixed(0)} MB/s of BMP`);
  console.log(`page / program speed: ${(native.seconds / pageSeconds).toFixed(2)}; ` +
    `page / native decoding: ${(nativeDecodeSeconds / pageSeconds).toFixed(2)}`);
} finally {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
