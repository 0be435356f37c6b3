// A newcomer's first journey through `fenira --serve` in chromium, from an empty data directory: first run, the
// welcome choice, the first-steps card of the empty invoice list (its first step leads to the profile), the company profile with IBAN and QR-IBAN (the
// postal code completing the city), the guided tour through all its cards (Escape does not close it, Tab stays
// on it), a first client, a first invoice issued and its PDF saved. Screenshots of each step go to
// test-artifacts/e2e/newcomer-*.png; a single console error fails the run.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServe, launchBrowser, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: newcomer.e2e.mjs path/to/fenira'); process.exit(2); }

// Swiss IBANs with correct check digits (ISO 13616), PostFinance: IID 09000 ordinary, 30000 QR.
function swissIban(bban) {
  const digits = bban + '121700';
  let rest = 0;
  for (const c of digits) rest = (rest * 10 + Number(c)) % 97;
  return 'CH' + String(98 - rest).padStart(2, '0') + bban;
}
const IBAN = swissIban('09000000012345678');
const QR_IBAN = swissIban('30000000012345678');

const server = startServe(binary);
let browser;
let step = 0;
const shot = (page, name) => {
  step += 1;
  return page.screenshot({ path: join(artifacts, 'newcomer-' + String(step).padStart(2, '0') + '-' + name + '.png'), fullPage: true });
};
try {
  const address = await server.address;
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1360, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('dialog', (d) => { consoleErrors.push('native dialog: ' + d.message()); d.dismiss(); });
  const settle = () => page.waitForTimeout(150);
  const type = async (selector, value) => { await page.fill(selector, value); await settle(); };

  // First run.
  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await shot(page, 'first-run');
  await page.click('#setup-start');

  // The welcome choice needs an explicit answer: Escape leaves it open.
  await page.waitForSelector('#welcome-choice');
  await shot(page, 'welcome-choice');
  await page.keyboard.press('Escape');
  await settle();
  check(await page.locator('#welcome-choice').count() === 1, 'Escape does not close the welcome choice');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  // The empty list carries the first-steps card.
  await page.waitForSelector('#welcome-card');
  check(await page.locator('#welcome-card .welcome-step.done').count() === 0, 'on an empty book no first step is done');
  check((await page.locator('#welcome-card').innerText()).includes("Let's start invoicing"), 'the first-steps card greets the newcomer');
  await shot(page, 'empty-list-first-steps');

  // Step 1: the company profile.
  await page.click('#welcome-step-1');
  await page.waitForSelector('#cfg-form');
  await type('#cfg-name', 'Studio Rossi SA');
  await type('#cfg-street', 'Via Nassa');
  await type('#cfg-number', '5');
  await page.click('#cfg-zip');
  await page.keyboard.type('690', { delay: 20 });
  await page.waitForSelector('#cfg-zip-suggest [role="option"][data-arg-zip="6900"]');
  check((await page.locator('#cfg-zip-suggest').innerText()).includes('Lugano'), 'typing a postal code offers its places');
  await shot(page, 'profile-postal-code-suggestions');
  await page.click('#cfg-zip-suggest [role="option"][data-arg-zip="6900"][data-arg-place="Lugano"]');
  await page.waitForFunction(() => document.querySelector('#cfg-city').value === 'Lugano' && document.querySelector('#cfg-zip').value === '6900');
  await page.waitForSelector('#cfg-zip-suggest', { state: 'detached' });
  check(true, 'picking 6900 Lugano fills postal code and city');
  await type('#cfg-email', 'info@rossi.ch');
  await type('#cfg-phoneLocal', '091 123 45 67');
  await type('#cfg-iban', IBAN);
  await page.waitForFunction(() => document.querySelector('#iban-notice').innerText.includes('Normal IBAN'));
  await type('#cfg-qrIban', QR_IBAN);
  await page.waitForFunction(() => document.querySelector('#qriban-notice').innerText.includes('QR-IBAN'));
  await shot(page, 'profile-filled');
  await page.click('#cfg-save');
  await page.waitForSelector('#toast.show');
  check((await page.locator('#toast').innerText()).includes('Configuration saved'), 'the profile is saved');
  check(await page.inputValue('#cfg-city') === 'Lugano', 'the saved profile keeps the completed city');
  await shot(page, 'profile-saved');

  // The tour from the help tab, through all its cards.
  await page.click('#settings-tab-help');
  await page.click('#help-start-tutorial');
  await page.waitForSelector('#tour-card[data-step="1"]');
  await page.keyboard.press('Escape');
  await settle();
  check(await page.locator('#tour-card[data-step="1"]').count() === 1, 'Escape does not close the tour');
  let trapped = true;
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
    trapped = trapped && await page.evaluate(() => !!document.activeElement && !!document.activeElement.closest('#tour-card'));
  }
  check(trapped, 'Tab and Shift+Tab keep the focus on the tour card');
  await shot(page, 'tour-card-1');
  for (let card = 2; card <= 10; card += 1) {
    await page.waitForTimeout(380);
    await page.click('#tour-next');
    await page.waitForSelector(card === 10 ? '#tour-finish' : '#tour-card[data-step="' + card + '"]');
    if (card === 5) await shot(page, 'tour-card-5');
  }
  await shot(page, 'tour-final-card');
  await page.click('#tour-finish');
  await page.waitForSelector('#tour-card', { state: 'detached' });
  check(await page.locator('#nav-invoices.active').count() === 1, 'finishing the tour leads to the invoice list');

  // Step 2: a first client.
  await page.waitForSelector('#welcome-step-1.done');
  check(true, 'with an IBAN the first step reads done');
  await page.click('#welcome-step-2');
  await page.waitForSelector('#client-form');
  await type('#cf-name', 'Müller & Söhne AG');
  await type('#cf-street', 'Bahnhofstrasse');
  await type('#cf-number', '7');
  await type('#cf-zip', '8001');
  await type('#cf-city', 'Zürich');
  await shot(page, 'client-form');
  await page.click('#client-save');
  await page.waitForSelector('#client-form', { state: 'detached' });
  await page.click('#nav-invoices');
  await page.waitForSelector('.invoices-page .empty-state');
  // The card belongs to an empty book: with a client it steps aside.
  check(await page.locator('#welcome-card').count() === 0, 'with a first client the first-steps card is gone');
  await shot(page, 'list-with-a-client');

  // A first invoice, issued.
  await page.click('#inv-new');
  await page.waitForSelector('#inv-desc-0');
  check(await page.$eval('#inv-client', (s) => s.selectedOptions[0].textContent.includes('Müller')), 'the new client is preselected');
  await page.click('#inv-desc-0');
  await page.keyboard.type('Grafikdesign Logo', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('4', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('120', { delay: 0 });
  await page.waitForFunction(() => document.getElementById('inv-line-total-0').textContent.includes('480.00'));
  await shot(page, 'invoice-form');
  await page.click('#inv-save');
  await page.waitForSelector('.invoice-detail-page');
  const number = (await page.textContent('#inv-detail-number')).trim();
  check(number === `F-${new Date().getFullYear()}-0001`, 'the first invoice gets the first number of the year (' + number + ')');
  check(await page.locator('#inv-payment').count() === 1, 'the issued invoice has its payment card');
  await page.waitForSelector('#inv-page-1');
  await shot(page, 'invoice-issued');

  // Its PDF, saved through the browser download.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#inv-pdf')]);
  check(download.suggestedFilename() === 'Invoice ' + number + '.pdf', 'the PDF is named "Invoice ' + number + '.pdf" (' + download.suggestedFilename() + ')');
  const saved = join(artifacts, 'newcomer-invoice.pdf');
  await download.saveAs(saved);
  const bytes = readFileSync(saved);
  check(bytes.subarray(0, 5).toString('latin1') === '%PDF-' && bytes.subarray(-1024).toString('latin1').includes('%%EOF'), 'the download is a whole PDF file (' + bytes.length + ' bytes)');

  // Back on the list: the issued invoice.
  await page.click('#inv-back');
  await page.waitForSelector('#inv-table');
  check((await page.locator('#inv-table tbody tr').first().innerText()).includes(number), 'the list shows the issued invoice');
  await shot(page, 'list-with-first-invoice');

  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'the journey ran to the end: ' + (error.stack || error));
  console.log(server.stderr());
} finally {
  if (browser) await browser.close();
  await server.stop();
}
const count = failed();
console.log(count === 0 ? 'newcomer end-to-end: all checks passed' : 'newcomer end-to-end: ' + count + ' failed');
process.exit(count === 0 ? 0 : 1);
