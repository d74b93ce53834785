// Makes the one HTML file of the page: the page's HTML with its style and script inlined,
// and, as a string in the script, the worker's source (the zip library, the converter's
// module with its WebAssembly inlined, and worker.js), which the page starts from a Blob
// URL. Nothing in the result refers to another file.
//
//   node web/bundle.mjs MODULE.js OUTPUT.html
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [modulePath, outputPath] = process.argv.slice(2);
if (!modulePath || !outputPath) {
  console.error('usage: node web/bundle.mjs MODULE.js OUTPUT.html');
  process.exit(2);
}
const read = (file) => fs.readFileSync(file, 'utf8');
const fflateDir = path.join(here, 'node_modules', 'fflate');
const fflateVersion = JSON.parse(read(path.join(fflateDir, 'package.json'))).version;
const fflateCopyright = read(path.join(fflateDir, 'LICENSE')).split('\n').find((line) => line.startsWith('Copyright'));
const fflate = `/* fflate ${fflateVersion}, MIT licence. ${fflateCopyright} */\n` +
  read(path.join(fflateDir, 'umd', 'index.js'));

const workerSource = [fflate, read(modulePath), read(path.join(here, 'worker.js'))].join('\n;\n');
// Inside a script element the string must not end the element: every "<" is escaped.
const workerLiteral = JSON.stringify(workerSource).replace(/</g, '\\u003c');
const script = `const quorvexWorkerSource = ${workerLiteral};\n${read(path.join(here, 'page.js'))}`;
if (/<\/script/i.test(script)) {
  console.error('bundle: the page script holds "</script"');
  process.exit(1);
}
const style = read(path.join(here, 'page.css'));
let html = read(path.join(here, 'page.html'));
const place = (marker, content) => {
  if (!html.includes(marker)) {
    console.error(`bundle: page.html has no ${marker}`);
    process.exit(1);
  }
  html = html.replace(marker, () => content);
};
place('<!-- quorvex:style -->', `<style>\n${style}</style>`);
place('<!-- quorvex:script -->', `<script>\n${script}</script>`);
fs.writeFileSync(outputPath, html);
console.log(`bundle: ${outputPath}, ${fs.statSync(outputPath).size} bytes`);
