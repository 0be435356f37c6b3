// End to end through `fenira --serve` in chromium, in German: a profile with an IBAN, a client and an invoice
// that fell due a month ago; the invoice appears under "To remind", the first reminder is created from the
// invoice's panel, opened (letter and QR-bill), saved as PDF, and a second one follows from the list's selection.
// The payment terms in the preferences take a change followed at once by a click. Screenshots at 1024 and 1360 px.
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: reminders.e2e.mjs path/to/fenira'); process.exit(2); }

const shot = async (page, name, fullPage = false) => {
  // The test-only typing panel is not part of the screen.
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  for (const width of [1024, 1360]) {
    await page.setViewportSize({ width, height: 860 });
    await page.screenshot({ path: join(artifacts, 'reminders-' + name + '-' + width + '.png'), fullPage });
  }
  await page.setViewportSize({ width: 1360, height: 860 });
};

const isoDaysAgo = (days) => {
  const d = new Date();
  d.setDate(d.getDate() - days);
  const pad = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
};

const server = startServe(binary);
let browser;
let current;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser, { width: 1360, height: 860 });
  current = page;

  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="de"]');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-explore');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  // The profile: name, address and an ordinary IBAN (QR-bill with a creditor reference).
  await page.click('#nav-settings');
  await page.waitForSelector('#cfg-form');
  const type = async (id, value) => { await page.fill(id, value); await page.waitForTimeout(120); };
  await type('#cfg-name', 'Treuhand Steiner GmbH');
  await type('#cfg-street', 'Poststrasse');
  await type('#cfg-number', '4');
  await type('#cfg-zip', '7000');
  await type('#cfg-city', 'Chur');
  await type('#cfg-email', 'info@steiner-treuhand.ch');
  await type('#cfg-phoneLocal', '081 250 40 10');
  await type('#cfg-iban', 'CH9300762011623852957');
  await page.locator('#cfg-iban').blur();
  await page.click('#cfg-save');
  await page.waitForSelector('#toast.show');
  const saved = await page.innerText('#toast');
  check(saved.includes('gespeichert'), 'the profile is saved (' + saved + ')');
  if (!saved.includes('gespeichert')) console.log(await page.$$eval('[aria-invalid="true"]', (els) => els.map((e) => e.id + '=' + e.value).join(', ')));

  // A client.
  await page.click('#nav-clients');
  await page.click('.empty-state [data-action="client.new"]');
  await page.waitForSelector('#client-form');
  await page.fill('#cf-name', 'Bergbahnen Arosa AG');
  await page.fill('#cf-street', 'Poststrasse');
  await page.fill('#cf-number', '12');
  await page.fill('#cf-zip', '7050');
  await page.fill('#cf-city', 'Arosa');
  await page.click('#client-save');
  await page.waitForSelector('.client-card');

  // An invoice dated two months ago, due a month ago.
  await page.click('#nav-invoices');
  await page.click('#inv-new');
  await page.waitForSelector('#inv-desc-0');
  await page.fill('#inv-desc-0', 'Jahresabschluss 2025');
  await page.fill('#inv-price-0', '1200');
  await page.fill('#inv-date', isoDaysAgo(60));
  await page.locator('#inv-date').blur();
  await page.waitForTimeout(200);
  await page.fill('#inv-due', isoDaysAgo(30));
  await page.locator('#inv-due').blur();
  await page.waitForTimeout(200);
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.invoice-detail-page');
  const number = (await page.textContent('#inv-detail-number')).trim();

  // "Zu mahnen" lists it.
  await page.click('#nav-invoices');
  const chip = page.locator('[data-action="invoices.filter"][data-arg-filter="to_remind"]');
  await chip.waitFor();
  check((await chip.innerText()).includes('(1)'), 'the To remind filter counts the overdue invoice (' + await chip.innerText() + ')');
  await chip.click();
  await page.waitForFunction((n) => document.querySelector('.invoices-page').innerText.includes(n), number);
  check(true, 'the overdue invoice is listed under To remind');
  await shot(page, '01-to-remind');

  // The invoice's panel suggests the first reminder; create it and say "Später".
  await page.click('#nav-invoices');
  await page.locator('td.inv-number', { hasText: number }).first().click();
  await page.waitForSelector('#inv-reminders');
  const panel = await page.innerText('#inv-reminders');
  check(panel.includes('Tage überfällig') || panel.includes('überfällig'), 'the panel says how late the invoice is (' + panel.replace(/\s+/g, ' ') + ')');
  await page.click('#rem-create');
  await page.waitForSelector('#confirm-ok');
  const question = await page.$eval('#confirm-ok', (e) => (e.closest('[role="dialog"], [role="alertdialog"], .modal') || e.parentElement.parentElement).innerText);
  check(question.includes('CHF 1’297.20'), 'the question names the amount due (' + question.replace(/\s+/g, ' ') + ')');
  await page.click('#confirm-cancel');
  await page.waitForSelector('#confirm-ok', { state: 'detached' });
  await page.waitForSelector('[id^="rem-row-"]');
  await page.locator('#inv-reminders').scrollIntoViewIfNeeded();
  await shot(page, '02-invoice-panel');

  // Open it: the letter as printed and the QR-bill for the amount due.
  await page.click('[id^="rem-row-"]');
  await page.waitForSelector('.reminder-detail-page');
  await page.waitForSelector('#rem-page-1');
  const size = await page.$eval('#rem-page-1', (img) => [img.naturalWidth, img.naturalHeight]);
  check(size[0] > 700 && size[1] > 1000, 'the letter is an A4 page (' + size.join('×') + ')');
  check(await page.locator('#rem-qr').count() === 1, 'the payment preview shows the QR code');
  check((await page.innerText('#rem-amount')).includes('1’297.20'), 'the payment preview claims the amount due');
  await shot(page, '03-reminder');
  await shot(page, '03-reminder-full', true);

  // Save the PDF.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#rem-save-pdf')]);
  const name = download.suggestedFilename();
  check(name === 'Mahnung ' + number + '.pdf', 'the PDF is named after the reminder (' + name + ')');
  const path = join(artifacts, 'reminders-letter.pdf');
  await download.saveAs(path);
  check(true, 'the letter was saved to ' + path);

  // The payment terms: a fee typed and, without leaving the field first, a click on a reset button.
  await page.click('#nav-settings');
  await page.click('#settings-tab-prefs');
  await page.waitForSelector('#rem-set-reminderFee1');
  await page.fill('#rem-set-reminderText1', 'Guten Tag {name}, bitte begleichen Sie {total} bis {newdue}.');
  await page.fill('#rem-set-reminderFee1', '12.345');
  await page.click('#rem-reset-reminderText1');
  await page.waitForFunction(() => document.querySelector('#rem-set-reminderFee1').value === '12.35');
  check(true, 'the fee is stored rounded to 12.35');
  await page.waitForFunction(() => document.querySelector('#rem-set-reminderText1').value === '');
  check(true, 'the click on "Back to the standard text" right after the edit was not lost');
  await page.locator('#prefs-terms').scrollIntoViewIfNeeded();
  await shot(page, '04-terms');

  // A second reminder from the list's selection.
  await page.click('#nav-invoices');
  await page.waitForSelector('.invoices-page');
  const tick = page.locator('.inv-check input').first();
  await tick.check();
  await page.waitForSelector('#inv-bulk-remind');
  await page.click('#inv-bulk-remind');
  await page.waitForSelector('#toast.show');
  check((await page.innerText('#toast')).length > 0, 'the batch action says what it did (' + await page.innerText('#toast') + ')');
  check(await page.locator('#inv-export').count() === 1, 'the selection stays for the batch export');

  check(consoleErrors.length === 0, 'no console errors (' + consoleErrors.join(' | ') + ')');
} catch (error) {
  check(false, 'e2e run: ' + (error.stack || error));
  if (current) await current.screenshot({ path: join(artifacts, 'reminders-failure.png'), fullPage: true }).catch(() => {});
  console.log(server.stderr());
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
