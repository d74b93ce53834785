// Takes the README's pictures of the page: the sample archive's listing, and one of its
// pictures in the viewer at 2x.
//
//   node tools/web-screenshot.mjs        (after the web build; writes docs/web-page.png and
//                                          docs/web-viewer.png)
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

import { chromiumPath, page as pagePath, repo, sample } from '../tests/web/fixtures.mjs';

const require = createRequire(path.join(repo, 'web/package.json'));
const { chromium } = require('playwright-core');

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.goto(pathToFileURL(pagePath).href);
  await page.setInputFiles('#file-input', sample);
  await page.locator('tbody tr.picture td.thumb canvas').nth(3).waitFor();
  await page.screenshot({ path: path.join(repo, 'docs/web-page.png') });
  await page.locator('tbody tr', { hasText: 'CG01.PMS' }).click();
  await page.waitForFunction(() => document.getElementById('viewer-line').textContent !== '');
  await page.selectOption('#zoom', '2');
  await page.screenshot({ path: path.join(repo, 'docs/web-viewer.png') });
} finally {
  await browser.close();
}
