// The page's worker: it holds the user's files, runs the converter's module on its one
// thread and answers the page's requests one at a time, so that the page never waits on a
// picture. It is started from a Blob URL that holds the zip library, the module and this
// script, so it needs nothing from the network.
/* global createQuorvexModule, fflate, FileReaderSync */
'use strict';

const files = new Map(); // id -> File
const reader = new FileReaderSync();
const shiftJis = new TextDecoder('shift_jis');
let quorvex = null;

// Each read of a File costs milliseconds whatever its size, so small reads (the table, the
// entry headers) come from a window read ahead of them, which grows while the reads go
// forward through the file, as a listing's do, and falls back when they jump: a listing
// of thousands of entries takes a handful of reads, and no more than the largest window is
// ever held.
const smallestWindow = 64 * 1024;
const largestWindow = 16 * 1024 * 1024;
let windowSize = smallestWindow;
let cached = { file: -1, offset: 0, bytes: new Uint8Array(0) };

function readSlice(file, offset, length) {
  return new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + length)));
}

// The module's byte source: up to target.length bytes at `offset` of file `id` into
// `target`, a view of the module's memory; the count read, or -1.
function readFileBytes(id, offset, target) {
  const file = files.get(id);
  if (!file) return -1;
  const length = target.length;
  try {
    if (length >= largestWindow) {
      const bytes = readSlice(file, offset, length);
      target.set(bytes);
      return bytes.length;
    }
    const inWindow = cached.file === id && offset >= cached.offset &&
      offset + length <= cached.offset + cached.bytes.length;
    if (!inWindow) {
      const end = cached.offset + cached.bytes.length;
      const forward = cached.file === id && offset >= end && offset - end < windowSize;
      windowSize = forward ? Math.min(largestWindow, 2 * windowSize) : smallestWindow;
      cached = { file: id, offset, bytes: readSlice(file, offset, Math.max(length, windowSize)) };
    }
    const bytes = cached.bytes.subarray(offset - cached.offset,
      Math.min(cached.bytes.length, offset - cached.offset + length));
    target.set(bytes);
    return bytes.length;
  } catch (error) {
    return -1;
  }
}

// One module at a time: requests that come while it is being made wait for the same one.
let making = null;
function module() {
  if (!making) {
    making = createQuorvexModule({ readFileBytes }).then((made) => { quorvex = made; return made; });
  }
  return making;
}

// Copies `length` bytes of the module's memory at `address`, so that they outlive the
// next call.
function copyOut(address, length) {
  return quorvex.HEAPU8.slice(address, address + length);
}

function withBytes(bytes, use) {
  const address = quorvex._malloc(Math.max(1, bytes.length));
  try {
    quorvex.HEAPU8.set(bytes, address);
    return use(address);
  } finally {
    quorvex._free(address);
  }
}

// Shift_JIS bytes as text: whole characters through the browser's decoder, each byte that
// starts no character as \xHH, as the program's console shows it.
function decodeShiftJis(bytes) {
  if (bytes.length === 0) return '';
  // ASCII bytes are whole characters, each its own: no need to ask the module.
  if (bytes.every((byte) => byte < 0x80)) return String.fromCharCode(...bytes);
  return withBytes(bytes, (address) => {
    const runsAddress = quorvex._malloc(12 * (bytes.length + 1));
    try {
      const count = quorvex._quorvexSplitName(address, bytes.length, runsAddress);
      const runs = new Int32Array(quorvex.HEAP32.buffer, runsAddress, 3 * count).slice();
      let text = '';
      for (let i = 0; i < count; ++i) {
        const piece = bytes.subarray(runs[3 * i], runs[3 * i] + runs[3 * i + 1]);
        if (runs[3 * i + 2]) {
          text += shiftJis.decode(piece);
        } else {
          for (const byte of piece) text += '\\x' + byte.toString(16).toUpperCase().padStart(2, '0');
        }
      }
      return text;
    } finally {
      quorvex._free(runsAddress);
    }
  });
}

function list(id) {
  const file = files.get(id);
  const sizeAddress = quorvex._malloc(4);
  let listing;
  try {
    const address = quorvex._quorvexList(id, file.size, sizeAddress);
    listing = copyOut(address, quorvex.HEAPU32[sizeAddress >> 2]);
  } finally {
    quorvex._free(sizeAddress);
  }
  const view = new DataView(listing.buffer);
  const result = {
    broken: view.getInt32(0, true) !== 0,
    files: view.getInt32(8, true),
    bytes: view.getInt32(12, true),
    entries: [],
  };
  const count = view.getUint32(4, true);
  for (let i = 0; i < count; ++i) {
    const at = 16 + 36 * i;
    // Views on one buffer, which goes to the page in one piece.
    const nameBytes = listing.subarray(at + 16, at + 16 + listing[at + 14]);
    const outputStart = listing[at + 32];
    result.entries.push({
      k: view.getUint32(at, true),
      position: view.getUint32(at + 4, true),
      dataSize: view.getInt32(at + 8, true),
      headerRead: listing[at + 12] === 1,
      kind: view.getInt8(at + 13),
      whole: listing[at + 15] === 1,
      nameBytes,
      name: decodeShiftJis(nameBytes),
      outputName: decodeShiftJis(nameBytes.subarray(outputStart)),
      outputNameLength: nameBytes.length - outputStart,
    });
  }
  return result;
}

// The result record of the binding's conversions, read into an object; the BMP file and
// the pixels are copied out only when asked for.
const utf8 = new TextDecoder('utf-8');

// The program's lines begin with the name of what they are about: it is shown as the page
// shows it (a loose file's or an archive's name is the browser's), the rest through the
// Shift_JIS decoder.
function decodeLines(lines, shownName, nameBytes) {
  const startsWithName = nameBytes.length <= lines.length &&
    nameBytes.every((byte, i) => lines[i] === byte);
  if (startsWithName) return shownName + decodeShiftJis(lines.subarray(nameBytes.length));
  return decodeShiftJis(lines);
}

// One of the program's texts about a file the browser names (web/binding.h).
function programText(request) {
  const nameBytes = new TextEncoder().encode(request.name);
  return withBytes(nameBytes, (address) => {
    const lengthAddress = quorvex._malloc(4);
    try {
      const at = quorvex._quorvexText(request.which, address, nameBytes.length, lengthAddress);
      const lines = copyOut(at, quorvex.HEAPU32[lengthAddress >> 2]);
      return { text: decodeLines(lines, request.name, nameBytes).trimEnd() };
    } finally {
      quorvex._free(lengthAddress);
    }
  });
}

function readResult(address, shownName, nameBytes, want, utf8Name) {
  const r = new Int32Array(quorvex.HEAP32.buffer, address, 16).slice();
  const text = decodeLines(copyOut(r[10], r[11]), shownName, nameBytes);
  const result = {
    refusal: r[0], hasSizeLine: r[1] === 1, format: r[2], width: r[3], height: r[4], bits: r[5],
    lines: text,
    bmpName: utf8Name ? utf8.decode(copyOut(r[12], r[13])) : decodeShiftJis(copyOut(r[12], r[13])),
    bmpSize: r[7],
  };
  if (want.bmp && r[7] > 0) result.bmp = copyOut(r[6], r[7]);
  if (want.pixels && r[9] > 0) result.pixels = copyOut(r[8], r[9]);
  return result;
}

// An entry of an archive (or a loose file, at position -32 with its whole size).
function convert(request) {
  const file = files.get(request.file);
  const nameBytes = request.nameBytes;
  return withBytes(nameBytes, (nameAddress) => {
    const address = quorvex._quorvexConvertEntry(request.file, file.size, request.position,
      request.dataSize, request.kind, nameAddress, nameBytes.length, request.widen16 ? 1 : 0,
      request.pixels ? 1 : 0);
    return readResult(address, request.shownName, request.nameBytes.subarray(request.outputStart || 0),
      { bmp: request.bmp, pixels: request.pixels }, request.loose);
  });
}

// Every picture as its BMP file, or every entry unchanged, in one zip. A later entry of
// the same output name replaces an earlier one, as the program's later file does.
function zip(request) {
  const file = files.get(request.file);
  const members = new Map();
  for (const entry of request.entries) {
    if (request.what === 'raw') {
      if (!entry.whole) continue;
      const start = entry.position + 32;
      members.set(entry.outputName, readSlice(file, start, entry.dataSize));
    } else {
      const result = convert({ ...entry, file: request.file, widen16: request.widen16, bmp: true });
      if (result.bmp) members.set(result.bmpName, result.bmp);
    }
  }
  const chunks = [];
  const archive = new fflate.Zip((error, chunk) => {
    if (error) throw error;
    chunks.push(chunk);
  });
  for (const [name, bytes] of members) {
    const member = new fflate.ZipDeflate(name, { level: 6 });
    archive.add(member);
    member.push(bytes, true);
  }
  archive.end();
  return { blob: new Blob(chunks, { type: 'application/zip' }), count: members.size };
}

// Decoding only: the pictures are read into the module's memory first, then each is
// converted `rounds` times; the time is the best round's.
function bench(request) {
  const file = files.get(request.file);
  const loaded = request.entries.map((entry) => {
    const bytes = readSlice(file, entry.position + 32, entry.dataSize);
    const address = quorvex._malloc(bytes.length);
    quorvex.HEAPU8.set(bytes, address);
    return { address, length: bytes.length, kind: entry.kind };
  });
  let best = Infinity;
  let bmpBytes = 0;
  for (let round = 0; round < request.rounds; ++round) {
    const started = performance.now();
    let written = 0;
    for (const picture of loaded) {
      const r = quorvex._quorvexConvertBytes(picture.address, picture.length, picture.kind,
        request.widen16 ? 1 : 0);
      written += quorvex.HEAP32[(r >> 2) + 7];
    }
    best = Math.min(best, performance.now() - started);
    bmpBytes = written;
  }
  for (const picture of loaded) quorvex._free(picture.address);
  return { ms: best, pictures: loaded.length, bmpBytes };
}

const operations = {
  open: (request) => { files.set(request.file, request.blob); return {}; },
  close: (request) => { files.delete(request.file); return {}; },
  list: (request) => list(request.file),
  text: programText,
  convert,
  zip,
  bench,
};

self.onmessage = async (event) => {
  const request = event.data;
  try {
    await module();
    const reply = operations[request.op](request);
    const transfer = [];
    if (reply.bmp) transfer.push(reply.bmp.buffer);
    if (reply.pixels) transfer.push(reply.pixels.buffer);
    self.postMessage({ id: request.id, reply }, transfer);
  } catch (error) {
    // The module stopped (no memory to be had, most likely): a fresh one serves the next
    // request, and this one is answered with what happened.
    quorvex = null;
    making = null;
    cached = { file: -1, offset: 0, bytes: new Uint8Array(0) };
    windowSize = smallestWindow;
    self.postMessage({ id: request.id, failure: String(error && error.message || error) });
  }
};

// The module is made as soon as the worker starts, while the user picks a file.
module().catch(() => { quorvex = null; making = null; });
