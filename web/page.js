// The page: opens the user's files in the worker, shows each archive's listing as a table,
// draws thumbnails as their rows come into view, and shows one picture at a time in a
// pixel-exact viewer from which it is saved. All the converting is the worker's.
/* global quorvexWorkerSource */
'use strict';

const NameKind = { Archive: 0, Pms: 1, Vsp: 2, Other: -1 };
// Why a picture was not converted, by the binding's refusal codes, in English beside the
// program's own line.
const refusalInEnglish = [
  '',
  'Not a PMS picture, or a PMS version this converter does not read.',
  'Only PMS pictures of 8 or 16 bits per pixel can be converted.',
  'Not a VSP picture, or a VSP whose edges lie past what its kind allows.',
  'The data is damaged: it is too short for its header or palette, or its stream ends before the last row.',
  'The picture is larger than a BMP file this converter makes (or its size is negative); nothing was decoded.',
];

const worker = new Worker(URL.createObjectURL(
  new Blob([quorvexWorkerSource], { type: 'text/javascript' })));
let nextRequest = 1;
const waiting = new Map();
worker.onmessage = (event) => {
  const { id, reply, failure } = event.data;
  const pending = waiting.get(id);
  waiting.delete(id);
  if (failure !== undefined) pending.reject(new Error(failure));
  else pending.resolve(reply);
};
worker.onerror = (event) => {
  event.preventDefault();
  status(`The worker stopped: ${event.message}`);
};

function ask(op, request = {}, transfer = []) {
  const id = nextRequest++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...request, op, id }, transfer);
  });
}

const statusLine = document.getElementById('status');
function status(text) { statusLine.textContent = text; }

const keep16 = document.getElementById('keep16');
const widen16 = () => !keep16.checked;

function kindOf(entry) {
  if (!entry.headerRead) return 'Header past the end of the archive';
  switch (entry.kind) {
  case NameKind.Pms: return 'PMS picture';
  case NameKind.Vsp: return 'VSP picture';
  case NameKind.Archive: return 'ALD archive';
  default: return 'Other';
  }
}

const isPicture = (entry) => entry.headerRead && (entry.kind === NameKind.Pms || entry.kind === NameKind.Vsp);

function saveBlob(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Thumbnails: one picture converted at a time, for rows in view; a row that leaves the
// view before its turn is dropped from the queue.
const thumbQueue = [];
let thumbBusy = false;
const thumbObserver = new IntersectionObserver((seen) => {
  for (const item of seen) {
    const row = item.target;
    if (item.isIntersecting) {
      if (!row.quorvex.thumbState) {
        row.quorvex.thumbState = 'queued';
        thumbQueue.push(row);
      }
    } else if (row.quorvex.thumbState === 'queued') {
      row.quorvex.thumbState = undefined;
      thumbQueue.splice(thumbQueue.indexOf(row), 1);
    }
  }
  pumpThumbs();
}, { rootMargin: '200px' });

async function pumpThumbs() {
  if (thumbBusy) return;
  thumbBusy = true;
  try {
    while (thumbQueue.length > 0) {
      const row = thumbQueue.shift();
      row.quorvex.thumbState = 'done';
      thumbObserver.unobserve(row);
      await fillRow(row);
    }
  } finally {
    thumbBusy = false;
  }
}

function convertRequest(source, entry, want) {
  return {
    file: source.id, position: entry.position, dataSize: entry.dataSize, kind: entry.kind,
    nameBytes: entry.nameBytes.slice(), outputStart: entry.nameBytes.length - entry.outputNameLength,
    shownName: entry.outputName, loose: source.loose, widen16: widen16(), ...want,
  };
}

async function programText(which, name) {
  return (await ask('text', { which, name })).text;
}
const ProgramText = { DataBroken: 0, NotAnArchive: 1, OutOfMemory: 2 };

async function convertEntry(source, entry, want) {
  try {
    return await ask('convert', convertRequest(source, entry, want));
  } catch (error) {
    // The module ran out of memory: the page says so as the program does.
    return { refusal: 5, lines: await programText(ProgramText.OutOfMemory, ''), stopped: true };
  }
}

function showRefusal(cell, result) {
  cell.textContent = '';
  cell.classList.add('refusal');
  const japanese = document.createElement('span');
  japanese.lang = 'ja';
  japanese.textContent = result.lines.trimEnd();
  const english = document.createElement('span');
  english.className = 'english';
  english.textContent = refusalInEnglish[result.refusal] || 'The module stopped on this picture.';
  cell.append(japanese, english);
}

function pictureText(result) {
  const format = result.format === 0 ? 'PMS' : 'VSP';
  return `${result.width} × ${result.height}, ${result.bits}-bit ${format}`;
}

// A picture of more pixels than the page draws: the worker converts it, but sends no pixels.
const tooLargeToShow = (result) => result.refusal === 0 && !result.pixels && result.width > 0 && result.height > 0;
const tooLargeText = 'too large to show here; save it as BMP';

function canvasOf(result) {
  const canvas = document.createElement('canvas');
  canvas.width = result.width;
  canvas.height = result.height;
  if (result.width > 0 && result.height > 0) {
    const pixels = new Uint8ClampedArray(result.pixels.buffer, 0, result.width * result.height * 4);
    canvas.getContext('2d').putImageData(new ImageData(pixels, result.width, result.height), 0, 0);
  }
  return canvas;
}

async function fillRow(row) {
  const { source, entry } = row.quorvex;
  const result = await convertEntry(source, entry, { pixels: true });
  const [thumbCell, pictureCell] = [row.cells[1], row.cells[5]];
  if (result.refusal !== 0) {
    showRefusal(pictureCell, result);
    return;
  }
  pictureCell.textContent = pictureText(result);
  if (tooLargeToShow(result)) {
    pictureCell.textContent += ` (${tooLargeText})`;
    return;
  }
  const full = canvasOf(result);
  const scale = Math.min(64 / Math.max(1, result.width), 48 / Math.max(1, result.height), 1);
  const thumb = document.createElement('canvas');
  thumb.width = Math.max(1, Math.round(result.width * scale));
  thumb.height = Math.max(1, Math.round(result.height * scale));
  thumb.getContext('2d').drawImage(full, 0, 0, thumb.width, thumb.height);
  thumb.setAttribute('role', 'img');
  thumb.setAttribute('aria-label', `Thumbnail of ${entry.name}`);
  thumbCell.replaceChildren(thumb);
}

// The listing's keys: arrows, Home, End and the page keys move between rows; Enter or
// Space opens a picture.
function onTableKey(event) {
  const row = event.target.closest('tr');
  if (!row || !row.quorvex) return;
  const rows = [...row.parentElement.rows];
  const at = rows.indexOf(row);
  const moves = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: rows.length - 1,
    PageDown: at + 10, PageUp: at - 10 };
  if (event.key in moves) {
    event.preventDefault();
    focusRow(rows[Math.max(0, Math.min(rows.length - 1, moves[event.key]))]);
  } else if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    openViewer(row);
  }
}

function focusRow(row) {
  for (const other of row.parentElement.rows) other.tabIndex = -1;
  row.tabIndex = 0;
  row.focus();
}

function buildSection(source, listing, brokenText) {
  const section = document.createElement('section');
  section.className = 'archive';
  const headingId = `file-${source.id}`;
  section.setAttribute('aria-labelledby', headingId);
  const heading = document.createElement('h2');
  heading.id = headingId;
  heading.textContent = source.file.name;
  const summary = document.createElement('div');
  summary.className = 'summary';
  const counts = document.createElement('span');
  counts.className = 'counts';
  const pictures = listing.entries.filter(isPicture);
  counts.textContent = source.loose ? `${source.file.size.toLocaleString('en')} bytes`
    : `${listing.files} files, ${listing.bytes.toLocaleString('en')} bytes, ${pictures.length} pictures`;
  summary.append(counts);
  if (!source.loose && pictures.length > 0) {
    const allBmp = document.createElement('button');
    allBmp.type = 'button';
    allBmp.textContent = 'Save all pictures as BMP (zip)';
    allBmp.setAttribute('aria-label', `Save all pictures of ${source.file.name} as BMP files in a zip`);
    allBmp.onclick = () => saveZip(source, pictures, 'bmp');
    summary.append(allBmp);
  }
  if (!source.loose && listing.entries.length > 0) {
    const allRaw = document.createElement('button');
    allRaw.type = 'button';
    allRaw.className = 'quiet';
    allRaw.textContent = 'Save all entries unchanged (zip)';
    allRaw.setAttribute('aria-label', `Save every entry of ${source.file.name} unchanged in a zip`);
    allRaw.onclick = () => saveZip(source, listing.entries.filter((e) => e.headerRead), 'raw');
    summary.append(allRaw);
  }
  section.append(heading, summary);
  if (listing.broken) {
    const broken = document.createElement('p');
    broken.className = 'refusal';
    broken.innerHTML = '<span lang="ja"></span><span class="english">The archive\'s pointer table cannot be read: it claims more bytes than the file holds.</span>';
    broken.firstChild.textContent = brokenText;
    section.append(broken);
    return section;
  }
  const table = document.createElement('table');
  table.className = 'listing';
  table.setAttribute('role', 'table');
  table.setAttribute('aria-labelledby', headingId);
  table.setAttribute('aria-rowcount', String(listing.entries.length + 1));
  const caption = table.createCaption();
  caption.className = 'visually-hidden';
  caption.textContent = `Entries of ${source.file.name}; arrow keys move between rows, Enter opens a picture`;
  const thead = table.createTHead();
  thead.setAttribute('role', 'rowgroup');
  const head = thead.insertRow();
  head.setAttribute('role', 'row');
  for (const [text, className] of [['#'], ['Thumbnail'], ['Name'], ['Size', 'size'], ['Kind'], ['Picture']]) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.setAttribute('role', 'columnheader');
    th.textContent = text;
    if (className) th.className = className;
    head.append(th);
  }
  // The rows as one piece of HTML: thousands of them are parsed at once, faster than
  // made one element at a time.
  const body = table.createTBody();
  body.setAttribute('role', 'rowgroup');
  const escape = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  body.innerHTML = listing.entries.map((entry, i) => {
    const known = entry.headerRead;
    return `<tr role="row" tabindex="${i === 0 ? 0 : -1}"${isPicture(entry) ? ' class="picture"' : ''}>` +
      `<td role="cell">${entry.k}</td><td role="cell" class="thumb"></td>` +
      `<td role="cell" class="name">${known ? escape(entry.name) : ''}</td>` +
      `<td role="cell" class="size">${known ? entry.dataSize : ''}</td>` +
      `<td role="cell" class="kind">${kindOf(entry)}</td><td role="cell" class="picture"></td></tr>`;
  }).join('');
  const rows = body.rows;
  listing.entries.forEach((entry, i) => {
    const row = rows[i];
    row.quorvex = { source, entry };
    if (!entry.headerRead) showRefusal(row.cells[5], { refusal: 4, lines: brokenText });
    else if (isPicture(entry)) thumbObserver.observe(row);
  });
  body.addEventListener('keydown', onTableKey);
  body.addEventListener('click', (event) => {
    const row = event.target.closest('tr');
    if (row && row.classList.contains('picture')) {
      focusRow(row);
      openViewer(row);
    }
  });
  section.append(table);
  return section;
}

async function saveZip(source, entries, what) {
  status(`Making the zip of ${source.file.name}…`);
  const request = { file: source.id, what, widen16: widen16(), entries: entries.map((entry) => ({
    position: entry.position, dataSize: entry.dataSize, kind: entry.kind, whole: entry.whole,
    nameBytes: entry.nameBytes, outputStart: entry.nameBytes.length - entry.outputNameLength,
    shownName: entry.outputName, outputName: entry.outputName, loose: false })) };
  try {
    const reply = await ask('zip', request);
    const base = source.file.name.replace(/\.[^.]*$/, '');
    saveBlob(reply.blob, `${base}-${what === 'raw' ? 'entries' : 'bmp'}.zip`);
    status(`Saved ${reply.count} files of ${source.file.name} in a zip.`);
  } catch (error) {
    status(`The zip could not be made: ${error.message}`);
  }
}

let nextFile = 1;
async function openFiles(fileList) {
  for (const file of fileList) {
    const started = performance.now();
    const source = { id: nextFile++, file, loose: !/\.ald$/i.test(file.name) };
    const kind = /\.pms$/i.test(file.name) ? NameKind.Pms : /\.vsp$/i.test(file.name) ? NameKind.Vsp
      : /\.ald$/i.test(file.name) ? NameKind.Archive : NameKind.Other;
    if (kind === NameKind.Other) {
      status(`${await programText(ProgramText.NotAnArchive, file.name)} (${file.name} is not an ALD, PMS or VSP file.)`);
      continue;
    }
    await ask('open', { file: source.id, blob: file });
    let listing;
    if (source.loose) {
      const nameBytes = new TextEncoder().encode(file.name);
      // A loose file is converted whole, as if its header lay 32 bytes before it.
      listing = { entries: [{ k: 1, position: -32, dataSize: file.size <= 0x7fffffff ? file.size : -1,
        headerRead: true, kind, whole: true, nameBytes, name: file.name, outputName: file.name,
        outputNameLength: nameBytes.length }] };
    } else {
      status(`Reading ${file.name}…`);
      listing = await ask('list', { file: source.id });
    }
    // The program's line for an archive whose table, or an entry whose header, cannot be read.
    const brokenText = source.loose ? '' : await programText(ProgramText.DataBroken, file.name);
    const section = buildSection(source, listing, brokenText);
    document.getElementById('files').append(section);
    // From the file's choice to its table in the page: what the benchmark times.
    void section.offsetHeight; // the table laid out
    const shownInMs = performance.now() - started;
    section.dataset.shownInMs = shownInMs.toFixed(1);
    status(source.loose ? `Opened ${file.name}.`
      : `Listed ${listing.entries.length} entries of ${file.name} in ${Math.round(shownInMs)} ms.`);
  }
}

document.getElementById('file-input').addEventListener('change', (event) => {
  openFiles([...event.target.files]);
  event.target.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  openFiles([...event.dataTransfer.files]);
});

// The viewer: the picture at 1:1 by default, enlarged by whole factors without smoothing.
const viewer = document.getElementById('viewer');
const viewerCanvas = document.getElementById('viewer-canvas');
const zoom = document.getElementById('zoom');
let shown = null; // { row, result }

function applyZoom() {
  if (!shown) return;
  const factor = Number(zoom.value);
  viewerCanvas.style.width = `${viewerCanvas.width * factor}px`;
  viewerCanvas.style.height = `${viewerCanvas.height * factor}px`;
}

async function openViewer(row) {
  const { source, entry } = row.quorvex;
  if (!isPicture(entry)) return;
  const result = await convertEntry(source, entry, { pixels: true, bmp: true });
  shown = { row, result };
  document.getElementById('viewer-title').textContent = entry.name;
  document.getElementById('viewer-line').textContent = result.lines.trimEnd();
  const info = document.getElementById('viewer-info');
  const saved = [document.getElementById('save-bmp'), document.getElementById('save-png')];
  if (result.refusal !== 0) {
    info.textContent = refusalInEnglish[result.refusal];
    viewerCanvas.width = 0;
    viewerCanvas.height = 0;
    for (const button of saved) button.disabled = true;
  } else {
    info.textContent = `${pictureText(result)} → ${result.bmpName} (${result.bmpSize.toLocaleString('en')} bytes)` +
      (tooLargeToShow(result) ? `, ${tooLargeText}` : '');
    const shownSize = tooLargeToShow(result) ? [0, 0] : [result.width, result.height];
    [viewerCanvas.width, viewerCanvas.height] = shownSize;
    if (shownSize[0] > 0 && shownSize[1] > 0) {
      const pixels = new Uint8ClampedArray(result.pixels.buffer, 0, result.width * result.height * 4);
      viewerCanvas.getContext('2d').putImageData(new ImageData(pixels, result.width, result.height), 0, 0);
    }
    viewerCanvas.setAttribute('aria-label', `${entry.name}, ${pictureText(result)}`);
    saved[0].disabled = false;
    saved[1].disabled = tooLargeToShow(result);
  }
  document.getElementById('save-raw').disabled = !entry.whole;
  applyZoom();
  if (!viewer.open) {
    viewer.showModal();
    // Arrow keys step through the pictures from the picture itself, not the zoom list.
    document.getElementById('viewer-frame').focus();
  }
}

function step(by) {
  if (!shown) return;
  const rows = [...shown.row.parentElement.rows].filter((row) => isPicture(row.quorvex.entry));
  const at = rows.indexOf(shown.row) + by;
  if (at >= 0 && at < rows.length) {
    focusRow(rows[at]);
    openViewer(rows[at]);
  }
}

zoom.addEventListener('change', applyZoom);
document.getElementById('close-viewer').onclick = () => viewer.close();
document.getElementById('previous').onclick = () => step(-1);
document.getElementById('next').onclick = () => step(1);
viewer.addEventListener('close', () => { if (shown) shown.row.focus(); });
viewer.addEventListener('keydown', (event) => {
  if (event.target === zoom) return;
  if (event.key === 'ArrowRight') step(1);
  else if (event.key === 'ArrowLeft') step(-1);
  else if (event.key === '+' || event.key === '-') {
    const at = zoom.selectedIndex + (event.key === '+' ? 1 : -1);
    zoom.selectedIndex = Math.max(0, Math.min(zoom.options.length - 1, at));
    applyZoom();
  }
});
document.getElementById('save-bmp').onclick = () => {
  saveBlob(new Blob([shown.result.bmp], { type: 'image/bmp' }), shown.result.bmpName);
};
document.getElementById('save-png').onclick = () => {
  const name = shown.result.bmpName.replace(/\.BMP$/, '.png');
  viewerCanvas.toBlob((blob) => saveBlob(blob, name), 'image/png');
};
document.getElementById('save-raw').onclick = () => {
  const { source, entry } = shown.row.quorvex;
  const start = entry.position + 32;
  saveBlob(source.file.slice(start, start + entry.dataSize), entry.outputName);
};

// For the page's own tests and benchmark: the decoding of an archive's pictures in the
// worker, with no reads and no drawing.
window.quorvexBench = async (fileName, rounds) => {
  const section = [...document.querySelectorAll('section.archive')]
    .find((s) => s.querySelector('h2').textContent === fileName);
  const rows = [...section.querySelectorAll('tbody tr')].filter((row) => isPicture(row.quorvex.entry) && row.quorvex.entry.whole);
  const { source } = rows[0].quorvex;
  return ask('bench', { file: source.id, rounds, widen16: widen16(),
    entries: rows.map((row) => ({ position: row.quorvex.entry.position, dataSize: row.quorvex.entry.dataSize, kind: row.quorvex.entry.kind })) });
};
