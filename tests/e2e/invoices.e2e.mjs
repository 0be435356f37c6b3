// End to end through `fenira --serve` in chromium: an invoice typed at full speed by keyboard (every character
// and the caret survive, the totals follow), issued with its number, previewed as the document engine's pages,
// downloaded as PDF and marked paid; a credit note issued from it; screenshots of list, editor and detail.
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, completeFirstRunInEnglish, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: invoices.e2e.mjs path/to/fenira'); process.exit(2); }

const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser);
  await completeFirstRunInEnglish(page, address);
  await page.waitForSelector('.invoices-page .empty-state');
  await page.screenshot({ path: join(artifacts, 'invoices-empty.png'), fullPage: true });

  // A client to bill.
  await page.click('#nav-clients');
  await page.click('.empty-state [data-action="client.new"]');
  await page.waitForSelector('#client-form');
  await page.fill('#cf-name', 'Müller & Söhne AG');
  await page.fill('#cf-street', 'Bahnhofstrasse');
  await page.fill('#cf-number', '7');
  await page.fill('#cf-zip', '8001');
  await page.fill('#cf-city', 'Zürich');
  await page.click('#client-save');
  await page.waitForSelector('.client-card');

  // New invoice, typed at full speed.
  await page.click('#nav-invoices');
  await page.waitForSelector('.invoices-page');
  await page.click('#inv-new');
  await page.waitForSelector('#inv-desc-0');
  check(await page.$eval('#inv-client', (s) => s.selectedOptions[0].textContent.includes('Müller')), 'the first client is preselected');
  const description = 'Beratung «Q1» — Müller & Söhne, 12 Std. à 150.–';
  await page.click('#inv-desc-0');
  await page.keyboard.type(description, { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('12.5', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('150', { delay: 0 });
  // Caret check: go back into the description, move left and insert in the middle.
  await page.click('#inv-desc-0');
  await page.keyboard.press('End');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('XYZ', { delay: 0 });
  const expectedDesc = description.slice(0, description.length - 5) + 'XYZ' + description.slice(description.length - 5);
  await page.waitForFunction((want) => document.getElementById('inv-line-total-0').textContent.includes('1’875.00'), null, { timeout: 5000 });
  check(await page.inputValue('#inv-desc-0') === expectedDesc, 'every character of the description survived, caret kept (' + await page.inputValue('#inv-desc-0') + ')');
  check(await page.inputValue('#inv-qty-0') === '12.5' && await page.inputValue('#inv-price-0') === '150', 'quantity and price as typed');
  const selection = await page.$eval('#inv-desc-0', (el) => el.selectionStart);
  check(selection === expectedDesc.length - 5, 'the caret stays after the inserted characters (' + selection + ')');
  await page.waitForFunction(() => document.getElementById('inv-summary').textContent.includes('2’026.88'));
  check(true, 'the summary panel follows the typing (1’875.00 + 8.1 % VAT = 2’026.88)');

  // A second line by button: focus lands in its description, typing continues there.
  await page.click('#inv-add-line');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'inv-desc-1');
  check(true, 'a new line focuses its description');
  await page.keyboard.type('Spesen', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('1', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('24.90', { delay: 0 });
  await page.waitForFunction(() => document.getElementById('inv-summary').textContent.includes('2’053.79'));
  check(await page.inputValue('#inv-desc-1') === 'Spesen', 'the second description survived');
  check(await page.inputValue('#inv-desc-0') === expectedDesc, 'the first description is untouched by the redraw');
  await page.screenshot({ path: join(artifacts, 'invoice-editor.png'), fullPage: true });

  // Issue by shortcut.
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.invoice-detail-page');
  const year = new Date().getFullYear();
  const number = (await page.textContent('#inv-detail-number')).trim();
  check(number === `F-${year}-0001`, 'issued with the first number of the year (' + number + ')');
  check((await page.textContent('#inv-detail-total')).includes('2’053.79'), 'the detail shows the total');
  await page.waitForSelector('#inv-page-1');
  const pageSize = await page.$eval('#inv-page-1', (img) => [img.naturalWidth, img.naturalHeight]);
  check(pageSize[0] > 700 && pageSize[1] > 1000, 'the preview is the engine\'s A4 page (' + pageSize.join('×') + ')');
  await page.screenshot({ path: join(artifacts, 'invoice-detail.png'), fullPage: true });

  // Save PDF: a download in serve mode.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#inv-pdf')]);
  check(download.suggestedFilename().endsWith('.pdf') && download.suggestedFilename().includes(number), 'Save PDF downloads ' + download.suggestedFilename());

  // Mark paid through the menu.
  await page.click('#inv-more');
  await page.waitForSelector('#inv-menu');
  await page.click('#inv-toggle-paid');
  await page.waitForFunction(() => document.querySelector('#inv-status .badge-ok') !== null);
  check(await page.$('#inv-menu') === null, 'the menu closed and the invoice reads paid');

  // The menu by keyboard: it opens under its button with the focus on its first item, the arrow keys, Home and
  // End move between the items, Escape closes it and gives the focus back to the button.
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
  await page.focus('#inv-more');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#inv-menu');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'inv-toggle-paid');
  const placed = await page.evaluate(() => {
    const button = document.getElementById('inv-more').getBoundingClientRect();
    const menu = document.getElementById('inv-menu').getBoundingClientRect();
    return menu.top >= button.bottom && menu.top - button.bottom < 20 && Math.abs(menu.right - button.right) < 2;
  });
  check(placed, 'the menu opens right under its button');
  await page.keyboard.press('ArrowDown');
  check(await focused() === 'inv-make-cn', 'ArrowDown moves to the next item');
  await page.keyboard.press('End');
  check(await focused() === 'inv-delete', 'End moves to the last item');
  await page.keyboard.press('ArrowDown');
  check(await focused() === 'inv-toggle-paid', 'ArrowDown wraps to the first item');
  await page.keyboard.press('ArrowUp');
  check(await focused() === 'inv-delete', 'ArrowUp wraps to the last item');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('inv-menu') === null);
  check(await focused() === 'inv-more', 'Escape closes the menu and the focus is back on its button');
  // A click outside closes it too, and does nothing else.
  await page.click('#inv-more');
  await page.waitForSelector('#inv-menu');
  await page.click('.inv-detail-head h1');
  await page.waitForFunction(() => document.getElementById('inv-menu') === null);
  check(await page.$('.invoice-detail-page') !== null, 'a click outside closed the menu');

  // Credit note from the invoice.
  await page.click('#inv-more');
  await page.click('#inv-make-cn');
  await page.waitForSelector('#inv-desc-0');
  await page.click('#inv-save');
  await page.waitForSelector('.invoice-detail-page');
  const cnNumber = (await page.textContent('#inv-detail-number')).trim();
  check(cnNumber === `NC-${year}-0001`, 'the credit note has its own series (' + cnNumber + ')');
  check((await page.textContent('#inv-detail-total')).startsWith('−'), 'its total reads with a minus sign');
  check(await page.$('#inv-payment') === null, 'no payment card on a credit note');

  // The list: both records, the figures, the search.
  await page.click('#inv-back');
  await page.waitForSelector('#inv-table');
  check(await page.locator('#inv-table tbody tr').count() === 2, 'the list shows the invoice and the credit note');
  await page.click('#invoice-search');
  await page.keyboard.type('muller', { delay: 0 });
  await page.waitForFunction(() => (document.getElementById('inv-search-count') || {}).textContent === '2 / 2');
  check(await page.inputValue('#invoice-search') === 'muller', 'the search field kept every character');
  await page.screenshot({ path: join(artifacts, 'invoices-list.png'), fullPage: true });

  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'e2e run: ' + (error.stack || error));
  console.log(server.stderr());
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
