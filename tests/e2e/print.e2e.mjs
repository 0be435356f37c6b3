// Printing and the batch export through `fenira --serve` in chromium: the Print button hands the document's
// PDF to the browser in a hidden frame (the page's security policy lets exactly that blob frame through, so
// no console error), and the batch export, which needs a folder dialog, refuses in the browser with its toast.
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, completeFirstRunInEnglish, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: print.e2e.mjs path/to/fenira'); process.exit(2); }

const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser);
  await completeFirstRunInEnglish(page, address);
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.setAttribute('data-action', 'dev.seedInvoices');
    b.setAttribute('data-arg-count', '3');
    document.body.appendChild(b);
    b.click();
    b.remove();
  });
  await page.waitForSelector('#inv-table');

  // Batch export needs the desktop's folder dialog.
  await page.click('#inv-select-all');
  await page.waitForSelector('#inv-export');
  await page.click('#inv-export');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('only works in the desktop app'));
  check(true, 'batch export in the browser says it needs the desktop app');

  // Print from the detail.
  await page.click('#inv-table tbody tr >> nth=0');
  await page.waitForSelector('#inv-print');
  check(await page.locator('#inv-preview-print').count() === 1, 'the preview has its own Print button');
  await page.click('#inv-print');
  await page.waitForSelector('#fenira-print-frame', { state: 'attached', timeout: 15000 });
  const src = await page.$eval('#fenira-print-frame', (f) => f.src);
  check(src.startsWith('blob:'), 'the PDF is printed from a blob frame (' + src.slice(0, 20) + ')');
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(artifacts, 'print-detail.png'), fullPage: false });
  const policy = consoleErrors.filter((e) => /Content Security Policy|Refused to/i.test(e));
  check(policy.length === 0, 'the security policy lets the print frame load' + (policy.length ? ': ' + policy.join(' | ') : ''));
  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'the print run went to the end: ' + error.message);
} finally {
  if (browser) await browser.close();
  await server.stop();
}
const count = failed();
console.log(count === 0 ? 'print end-to-end: all checks passed' : 'print end-to-end: ' + count + ' failed');
process.exit(count === 0 ? 0 : 1);
