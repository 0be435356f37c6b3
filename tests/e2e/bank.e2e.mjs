// End to end through `fenira --serve` in chromium, in German: a camt.053 statement that pays two of the open
// invoices, picked from the invoice list's import button; the review dialog proposes both by QR reference, the user
// confirms, the list shows them paid, and the undo offered on the list puts them back open. Screenshots of the
// review and the list at 1024 and 1360 px (test-artifacts/e2e/bank-*.png).
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, artifacts, check, failed, sourceDir } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: bank.e2e.mjs path/to/fenira'); process.exit(2); }

const shot = async (page, name) => {
  // The test-only typing panel is not part of what users see.
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  for (const width of [1024, 1360]) {
    await page.setViewportSize({ width, height: 860 });
    await page.screenshot({ path: join(artifacts, 'bank-' + name + '-' + width + '.png'), fullPage: false });
  }
  await page.setViewportSize({ width: 1360, height: 860 });
};

const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser, { width: 1360, height: 860 });

  // First run in German, then "explore on my own".
  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="de"]');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-explore');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  // Four invoices F-2025-0001..0004 (the fourth already paid), by the test-only seeding action.
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.setAttribute('data-action', 'dev.seedInvoices');
    b.setAttribute('data-arg-count', '4');
    document.body.appendChild(b);
    b.click();
    b.remove();
  });
  await page.waitForSelector('#inv-row-seed-i1');
  const status = (id) => page.innerText('#inv-row-' + id + ' .inv-status');
  check(await page.isVisible('#bank-import'), 'the invoice list offers the bank-statement import');
  check((await page.innerText('#bank-import')) === 'Kontoauszug importieren', 'the button speaks German');

  // The statement: F-2025-0001 (CHF 108.10) and F-2025-0002 (CHF 109.18) paid by QR reference, and a rent debit.
  await page.setInputFiles('#bank-file', join(sourceDir, 'tests', 'app', 'banking', 'fixtures', 'camt053_pays_two.xml'));
  await page.waitForSelector('#bank-review');
  const rows = await page.locator('#bank-review .bank-row').count();
  check(rows === 2, 'the review lists the two credits (' + rows + ')');
  check(await page.inputValue('#bank-pick-0') === 'seed-i1', 'the first credit is proposed for F-2025-0001');
  check(await page.inputValue('#bank-pick-1') === 'seed-i2', 'the second credit is proposed for F-2025-0002');
  check(await page.isChecked('#bank-tick-0') && await page.isChecked('#bank-tick-1'), 'both exact matches are ticked');
  const summary = await page.innerText('#bank-summary');
  check(summary.includes('2'), 'the summary counts the credits (' + summary.replace(/\n/g, ' ') + ')');
  const apply = await page.innerText('#bank-apply');
  check(apply.endsWith('(2)'), 'the confirm button counts two payments (' + apply + ')');
  check(await page.innerText('#bank-account').then((t) => t.includes('CH93 0076 2011 6238 5295 7')), 'the account box shows the IBAN');
  await shot(page, '01-review');

  // Untick and tick again: the count follows.
  await page.click('#bank-tick-1');
  await page.waitForFunction(() => document.querySelector('#bank-apply').innerText.endsWith('(1)'));
  check(true, 'unticking a row leaves one payment to confirm');
  await page.click('#bank-tick-1');
  await page.waitForFunction(() => document.querySelector('#bank-apply').innerText.endsWith('(2)'));

  await page.click('#bank-apply');
  await page.waitForSelector('#bank-review', { state: 'detached' });
  await page.waitForSelector('#toast');
  const toast = await page.innerText('#toast');
  check(toast.includes('2'), 'the toast says two payments were recorded (' + toast + ')');
  check((await status('seed-i1')).includes('Bezahlt'), 'F-2025-0001 is paid');
  check((await status('seed-i2')).includes('Bezahlt'), 'F-2025-0002 is paid');
  check(!(await status('seed-i3')).includes('Bezahlt'), 'F-2025-0003 stays open');
  check(await page.isVisible('#bank-undo'), 'the list offers the undo of the bank import');
  await page.waitForTimeout(3000);
  await shot(page, '02-paid');

  // Undo from the list: both come back open.
  await page.click('#bank-undo');
  await page.waitForSelector('#confirm-dialog');
  await shot(page, '03-undo-confirm');
  await page.click('#confirm-ok');
  await page.waitForSelector('#bank-undo', { state: 'detached' });
  check(!(await status('seed-i1')).includes('Bezahlt'), 'after the undo F-2025-0001 is open again');
  check(!(await status('seed-i2')).includes('Bezahlt'), 'after the undo F-2025-0002 is open again');
  check((await status('seed-i4')).includes('Bezahlt'), 'the invoice paid before stays paid');

  // A file that is not a statement is refused in words.
  await page.setInputFiles('#bank-file', { name: 'liste.csv', mimeType: 'text/csv', buffer: Buffer.from('Datum;Betrag\n', 'utf8') });
  await page.waitForFunction(() => document.querySelector('#toast') && document.querySelector('#toast').innerText.includes('camt.053'));
  check(!(await page.isVisible('#bank-review')), 'a CSV file opens no review');

  // The same review in French, for the looks; cancelled, it records nothing.
  await page.selectOption('#lang-select', 'fr');
  await page.waitForFunction(() => document.documentElement.lang === 'fr');
  // Let the German refusal's toast go first.
  await page.waitForTimeout(6000);
  await page.setInputFiles('#bank-file', join(sourceDir, 'tests', 'app', 'banking', 'fixtures', 'camt053_pays_two.xml'));
  await page.waitForSelector('#bank-review');
  check((await page.innerText('#bank-review-title')) === 'Rapprochement des paiements', 'the review opens in French');
  await shot(page, 'fr-01-review');
  await page.click('#bank-cancel');
  await page.waitForSelector('#bank-review', { state: 'detached' });
  check(!(await status('seed-i1')).includes('Payée'), 'a cancelled review records nothing');

  check(consoleErrors.length === 0, 'no console errors (' + consoleErrors.join(' | ') + ')');
} catch (error) {
  console.log('FAIL ' + (error && error.stack ? error.stack : error));
  check(false, 'the run completed; stderr: ' + server.stderr().slice(-2000));
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
