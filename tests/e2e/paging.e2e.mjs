// The invoice list with a thousand invoices through `fenira --serve` in chromium: 200 rows per page step,
// "Show more" to the end, and a new filter or search starting again from the first page. The book is seeded
// by the test-only action dev.seedInvoices (FENIRA_E2E=1). Screenshots in test-artifacts/e2e/paging-*.png; the
// run must not log a single console error.
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, completeFirstRunInEnglish, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: paging.e2e.mjs path/to/fenira'); process.exit(2); }

const TOTAL = 1000;
const PAID = TOTAL / 4; // every fourth seeded invoice is paid, the others are open and due far ahead

const server = startServe(binary);
let browser;
const shot = (page, name) => page.screenshot({ path: join(artifacts, 'paging-' + name + '.png'), fullPage: false });
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser);
  await completeFirstRunInEnglish(page, address);

  const trigger = (action, args = {}) => page.evaluate(([a, as]) => {
    const b = document.createElement('button');
    b.setAttribute('data-action', a);
    for (const [k, v] of Object.entries(as)) b.setAttribute('data-arg-' + k, v);
    document.body.appendChild(b);
    b.click();
    b.remove();
  }, [action, args]);
  await trigger('dev.seedInvoices', { count: String(TOTAL) });
  await page.waitForSelector('#inv-table');

  const rows = () => page.locator('#inv-table tbody tr').count();
  const showMoreText = async () => (await page.locator('#inv-show-more').count()) ? page.locator('#inv-show-more').innerText() : '';
  // Waits until the list shows `n` rows (the reply of the last action has been applied).
  const waitRows = (n) => page.waitForFunction((k) => document.querySelectorAll('#inv-table tbody tr').length === k, n);

  check((await page.locator('#inv-issued-count').innerText()).startsWith(String(TOTAL)), 'the header counts ' + TOTAL + ' invoices');
  check(await rows() === 200, 'the first page draws 200 rows');
  check((await showMoreText()).includes(String(TOTAL - 200)), '"Show more" names the ' + (TOTAL - 200) + ' hidden invoices');
  check(await page.locator('#inv-table tbody tr').first().innerText().then((t) => t.includes('F-2025-1000')), 'the newest invoice comes first');
  await shot(page, '01-first-page');

  // Page to the end.
  for (let shown = 400; shown <= TOTAL; shown += 200) {
    await page.click('#inv-show-more');
    await waitRows(shown);
    const hidden = TOTAL - shown;
    if (hidden > 0) { const label = await showMoreText(); check(label.includes('(' + hidden + ' '), 'after ' + shown + ' rows "Show more" names ' + hidden + ' hidden (' + label + ')'); }
  }
  check(await page.locator('#inv-show-more').count() === 0, 'with every row drawn there is no "Show more" button');
  check(await page.locator('#inv-table tbody tr').last().innerText().then((t) => t.includes('F-2025-0001')), 'the oldest invoice is the last row');
  await page.locator('#inv-table tbody tr').last().scrollIntoViewIfNeeded();
  await shot(page, '02-last-page');

  // "Select all" takes exactly the rows drawn.
  await page.click('#inv-select-all');
  await page.waitForFunction(() => document.querySelector('.inv-sel-count')?.innerText.startsWith('1000'));
  check(true, 'select all selects the 1000 drawn rows');
  // The focused button follows its new action with its label.
  check((await page.locator('#inv-select-all').innerText()).trim() === 'Deselect', 'the clicked "Select all" now reads "Deselect"');
  await page.click('#inv-select-all');
  await page.waitForSelector('.inv-sel-count', { state: 'detached' });

  // A search starts from the first page again: "F-2025-0" finds 0001 to 0999.
  await page.fill('#invoice-search', 'F-2025-0');
  await page.waitForFunction(() => document.querySelector('#inv-search-count')?.innerText === '999 / 1000');
  await waitRows(200);
  check(true, 'a search shows 999 / 1000 and starts again with 200 rows');
  check((await showMoreText()).includes('799'), 'the search\'s "Show more" names the 799 hidden matches');
  await page.fill('#invoice-search', '20250777');
  await page.waitForFunction(() => document.querySelector('#inv-search-count')?.innerText === '1 / 1000');
  check(await page.locator('#inv-table tbody tr').first().innerText().then((t) => t.includes('F-2025-0777')), 'the number typed without dashes is found');
  await shot(page, '03-search');
  await page.click('[data-action="invoices.clearSearch"]');
  await waitRows(200);
  check(await page.locator('#inv-search-count').count() === 0, 'clearing the search shows the whole list from its first page');

  // A filter starts from the first page again.
  await page.click('#inv-show-more');
  await waitRows(400);
  await page.click('#inv-filter-paid');
  await waitRows(200);
  check((await showMoreText()).includes('(' + (PAID - 200) + ' '), 'the paid filter starts with 200 of ' + PAID + ' rows');
  await page.click('#inv-show-more');
  await waitRows(PAID);
  check(await page.locator('#inv-show-more').count() === 0, 'all ' + PAID + ' paid invoices after one "Show more"');
  await page.click('#inv-filter-open');
  await waitRows(200);
  check((await showMoreText()).includes('(' + (TOTAL - PAID - 200) + ' '), 'the open filter starts again with 200 of ' + (TOTAL - PAID) + ' rows');
  await shot(page, '04-open-filter');

  // Leaving the list and coming back resets the filter to "All" (the whole book, first page).
  await page.click('#nav-clients');
  await page.waitForSelector('#nav-clients.active');
  await page.click('#nav-invoices');
  await waitRows(200);
  check(await page.locator('#inv-filter-all[aria-pressed="true"]').count() === 1, 'back on the list the filter is "All" again');

  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'the paging run went to the end: ' + error.message);
} finally {
  if (browser) await browser.close();
  await server.stop();
}
const count = failed();
console.log(count === 0 ? 'paging end-to-end: all checks passed' : 'paging end-to-end: ' + count + ' failed');
process.exit(count === 0 ? 0 : 1);
