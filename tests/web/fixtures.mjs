// What the browser tests and the page's benchmark build and read for themselves: ALD
// archives, PMS and VSP headers, the program's runs, and independent readers of BMP and
// zip files, so that the page's results are checked against bytes it did not make.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const page = process.env.QUORVEX_PAGE || path.join(repo, 'build/web/quorvex.html');
export const program = process.env.QUORVEX_PROGRAM || path.join(repo, 'build/release/quorvex');
export const sample = path.join(repo, 'samples/SAMPLE.ALD');
export const chromiumPath = process.env.QUORVEX_CHROMIUM || '/usr/bin/chromium';

const shiftJis = new TextDecoder('shift_jis');

// An ALD archive of the entries in order: each { name, data } (name an ASCII string or
// Shift_JIS bytes), or { position } for a table value that points where the test wants.
export function aldArchive(entries) {
  const tableUnits = Math.ceil((3 * (entries.length + 2)) / 256);
  const parts = [];
  let at = tableUnits * 256;
  const values = [tableUnits];
  for (const entry of entries) {
    if (entry.position !== undefined) {
      values.push(entry.position / 256);
      continue;
    }
    const name = typeof entry.name === 'string' ? Buffer.from(entry.name, 'latin1') : entry.name;
    const header = Buffer.alloc(32);
    header.writeUInt32LE(32, 0);
    header.writeInt32LE(entry.size ?? entry.data.length, 4);
    name.copy(header, 16, 0, Math.min(16, name.length));
    const stored = Buffer.concat([header, entry.data]);
    const padded = Buffer.concat([stored, Buffer.alloc((256 - (stored.length % 256)) % 256)]);
    values.push(at / 256);
    parts.push(padded);
    at += padded.length;
  }
  // The value after the last entry is the end of the archive: an entry is visited only
  // while the value after it is nonzero.
  values.push(at / 256);
  const table = Buffer.alloc(tableUnits * 256);
  values.forEach((value, k) => table.writeUIntLE(value, 3 * k, 3));
  return Buffer.concat([table, ...parts]);
}

// The entries of an ALD archive as its table and headers give them.
export function aldEntries(archive) {
  const size = archive.readUIntLE(0, 3) * 256;
  const entries = [];
  for (let k = 1; 3 * (k + 1) + 3 <= size && archive.readUIntLE(3 * (k + 1), 3) !== 0; ++k) {
    const position = archive.readUIntLE(3 * k, 3) * 256;
    const dataSize = archive.readInt32LE(position + 4);
    const name = archive.subarray(position + 16, position + 32);
    const end = name.indexOf(0);
    entries.push({ position, dataSize, name: name.subarray(0, end < 0 ? 16 : end),
      data: archive.subarray(position + 32, position + 32 + dataSize) });
  }
  return entries;
}

export function pmsHeader({ depth = 8, width, height, version = 1, signature = 'PM' }) {
  const header = Buffer.alloc(40 + 768);
  header.write(signature, 0, 'latin1');
  header.writeUInt16LE(version, 2);
  header.writeUInt16LE(depth, 6);
  header.writeInt32LE(width, 24);
  header.writeInt32LE(height, 28);
  header.writeUInt32LE(40 + 768, 32); // stream after the palette
  header.writeUInt32LE(40, 36);
  return header;
}

export function vspHeader({ x0 = 0, y0 = 0, x1, y1, variant }) {
  const header = Buffer.alloc(variant === 1 ? 800 : 58);
  header.writeUInt16LE(x0, 0);
  header.writeUInt16LE(y0, 2);
  header.writeUInt16LE(x1, 4);
  header.writeUInt16LE(y1, 6);
  header.writeUInt16LE(variant, 8);
  return header;
}

// Runs the program in a fresh directory on the files (copied in under their own names)
// with the options; its standard output as text and the files it wrote.
export function runProgram(options, inputs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-web-'));
  const names = inputs.map(({ name, bytes }) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return name;
  });
  const before = new Set(names);
  // The exit status is the number of words; the test reads the output instead.
  const run = spawnSync(program, [...options, ...names], { cwd: dir, env: { ...process.env, QUORVEX_JOBS: '1' } });
  if (run.error || run.signal) throw new Error(`${program}: ${run.error || run.signal}`);
  const stdout = run.stdout;
  // The files it wrote, by their names' Shift_JIS bytes read as text.
  const outputs = new Map();
  for (const raw of fs.readdirSync(dir, { encoding: 'buffer' })) {
    const name = shiftJis.decode(raw);
    if (!before.has(name)) {
      outputs.set(name, fs.readFileSync(Buffer.concat([Buffer.from(`${dir}/`), raw])));
    }
  }
  fs.rmSync(dir, { recursive: true });
  return { lines: shiftJis.decode(stdout).split('\n'), outputs };
}

// A BMP file of the program's kinds (4, 8 or 24 bits, or 16 bits of RGB565 bit fields)
// as RGBA rows, top row first.
export function bmpPixels(bmp) {
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const bits = bmp.readUInt16LE(28);
  const offset = bmp.readUInt32LE(10);
  const stride = Math.ceil((width * bits) / 32) * 4;
  const rgba = new Uint8Array(width * height * 4);
  const colour = (i) => [bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i]];
  for (let y = 0; y < height; ++y) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      let rgb;
      if (bits === 4) rgb = colour(x % 2 === 0 ? bmp[row + (x >> 1)] >> 4 : bmp[row + (x >> 1)] & 15);
      else if (bits === 8) rgb = colour(bmp[row + x]);
      else if (bits === 24) rgb = [bmp[row + 3 * x + 2], bmp[row + 3 * x + 1], bmp[row + 3 * x]];
      else throw new Error(`bmpPixels: ${bits} bits`);
      rgba.set([...rgb, 255], 4 * (y * width + x));
    }
  }
  return { width, height, rgba };
}

// The members of a zip file: name -> bytes, read through its central directory.
export function zipMembers(zip) {
  let end = zip.length - 22;
  while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) --end;
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const members = new Map();
  for (let i = 0; i < count; ++i) {
    const method = zip.readUInt16LE(at + 10);
    const compressed = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extra = zip.readUInt16LE(at + 30);
    const comment = zip.readUInt16LE(at + 32);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const dataAt = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const data = zip.subarray(dataAt, dataAt + compressed);
    members.set(name, method === 8 ? zlib.inflateRawSync(data) : Buffer.from(data));
    at += 46 + nameLength + extra + comment;
  }
  return members;
}

// A PNG file of 8-bit RGB or RGBA pixels, not interlaced, as RGBA rows.
export function pngPixels(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('pngPixels: not 8-bit, or interlaced');
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error(`pngPixels: colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; ++i) {
      const value = raw[y * (stride + 1) + 1 + i];
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1,
        (() => { const p = a + b - c; const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          return pa <= pb && pa <= pc ? a : pb <= pc ? b : c; })()][filter];
      rows[y * stride + i] = (value + predictor) & 255;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; ++p) {
    rgba.set(rows.subarray(p * channels, p * channels + 3), 4 * p);
    rgba[4 * p + 3] = channels === 4 ? rows[p * channels + 3] : 255;
  }
  return { width, height, rgba };
}

// The first place where two pixel arrays differ, or -1.
export function firstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}
