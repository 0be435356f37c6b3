// End to end through `fenira --serve` in chromium, in German: a service created in the catalogue by keyboard
// (a refused price marked, then saved with Enter), found by the catalogue search, then picked into a new invoice
// from the editor's "From catalog" picker by keyboard (typing keeps the caret, Down and Enter pick, Escape
// closes); screenshots of the catalogue, the editor dialog and the picker at 1024 and 1360 px.
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: services.e2e.mjs path/to/fenira'); process.exit(2); }

const shot = async (page, name) => {
  // The test-only typing panel is not part of the screen.
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  for (const width of [1024, 1360]) {
    await page.setViewportSize({ width, height: 860 });
    await page.screenshot({ path: join(artifacts, 'services-' + name + '-' + width + '.png') });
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

  // A client to bill.
  await page.click('#nav-clients');
  await page.click('.empty-state [data-action="client.new"]');
  await page.waitForSelector('#client-form');
  await page.fill('#cf-name', 'Bergbahnen Arosa AG');
  await page.fill('#cf-zip', '7050');
  await page.fill('#cf-city', 'Arosa');
  await page.click('#client-save');
  await page.waitForSelector('.client-card');

  // The catalogue, empty.
  await page.click('#nav-services');
  await page.waitForSelector('.services-page .empty-state');
  check((await page.innerText('.services-page .empty-title')).includes('Leistungen'), 'the empty catalogue speaks German');
  await shot(page, '01-empty');

  // A service by keyboard: name, Tab to code, category, description, price.
  await page.click('#svc-new');
  await page.waitForSelector('#svc-editor');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'svc-f-name');
  check(true, 'the editor opens with the focus in the name');
  await page.keyboard.type('Beratung Seilbahntechnik', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.type('BER-01', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.type('Beratung', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.type('Vor Ort, inkl. Bericht', { delay: 0 });
  await page.click('#svc-f-unitPrice');
  await page.keyboard.type('180.555', { delay: 0 });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#svc-f-unitPrice-error');
  const error = await page.innerText('#svc-f-unitPrice-error');
  check(error.includes('Dezimalstellen'), 'a price with three decimals is refused in German (' + error + ')');
  check(await page.inputValue('#svc-f-name') === 'Beratung Seilbahntechnik', 'the typed name survives the refusal');
  await shot(page, '02-editor-refused');
  await page.fill('#svc-f-unitPrice', '180.50');
  await page.waitForSelector('#svc-f-unitPrice-error', { state: 'detached' });
  await page.press('#svc-f-unitPrice', 'Enter');
  await page.waitForSelector('#svc-editor', { state: 'detached' });
  await page.waitForSelector('.svc-row');
  const row = await page.innerText('.svc-row');
  check(row.includes('Beratung Seilbahntechnik') && row.includes('CHF 180.50') && row.includes('8.1%'), 'the catalogue lists the new service (' + row.replace(/\s+/g, ' ') + ')');

  // A second service in EUR, through the same dialog; Escape on a third one closes it.
  await page.click('#svc-new');
  await page.waitForSelector('#svc-editor');
  await page.fill('#svc-f-name', 'Softwarelizenz');
  await page.fill('#svc-f-unitPrice', '49.90');
  await page.selectOption('#svc-f-currency', 'EUR');
  await page.selectOption('#svc-f-unit', 'pz');
  await page.click('#svc-save');
  await page.waitForFunction(() => document.querySelectorAll('.svc-row').length === 2);
  await page.click('#svc-new');
  await page.waitForSelector('#svc-editor');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#svc-editor', { state: 'detached' });
  check(true, 'Escape closes the editor');

  // The catalogue search keeps its caret while the list follows.
  await page.click('#svc-search');
  await page.keyboard.type('lizenz', { delay: 10 });
  await page.waitForFunction(() => document.querySelectorAll('.svc-row').length === 1);
  check(await page.inputValue('#svc-search') === 'lizenz', 'the search field keeps what was typed');
  await shot(page, '03-catalogue-search');
  await page.click('.svc-search .search-clear');
  await page.waitForFunction(() => document.querySelectorAll('.svc-row').length === 2);

  // A new invoice, and the service from the picker.
  await page.click('#nav-invoices');
  await page.click('#inv-new');
  await page.waitForSelector('#inv-desc-0');
  await page.click('#svc-pick-open');
  await page.waitForSelector('#svc-picker');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'svc-pick-search');
  await page.waitForFunction(() => document.getElementById('svc-pick-list').style.height !== '');
  const heightBefore = await page.$eval('#svc-pick-list', (e) => e.getBoundingClientRect().height);
  await page.keyboard.type('ber', { delay: 30 });
  await page.waitForFunction(() => document.querySelectorAll('.svc-pick-row').length === 1);
  check(await page.inputValue('#svc-pick-search') === 'ber', 'the picker search keeps every character');
  check(await page.$eval('#svc-pick-search', (e) => e.selectionStart) === 3, 'the caret stays at the end');
  const heightAfter = await page.$eval('#svc-pick-list', (e) => e.getBoundingClientRect().height);
  check(Math.abs(heightAfter - heightBefore) < 1, 'the list keeps its height while it shrinks (' + heightBefore + ' → ' + heightAfter + ')');
  await shot(page, '04-picker');
  await page.keyboard.press('ArrowDown');
  check(await page.evaluate(() => document.activeElement.classList.contains('svc-pick-row')), 'Down moves to the first result');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#svc-picker', { state: 'detached' });
  await page.waitForFunction(() => document.getElementById('inv-desc-0').value.startsWith('Beratung Seilbahntechnik'));
  check(await page.inputValue('#inv-desc-0') === 'Beratung Seilbahntechnik — Vor Ort, inkl. Bericht', 'the empty first line now holds the service and its description');
  check(await page.inputValue('#inv-price-0') === '180.5', 'with its price (' + await page.inputValue('#inv-price-0') + ')');
  check(await page.locator('#inv-desc-1').count() === 0, 'no second line was added');

  // The EUR service by typing and Enter: appended, with the currency notice.
  await page.click('#svc-pick-open');
  await page.waitForSelector('#svc-pick-search');
  await page.keyboard.type('lizenz', { delay: 10 });
  await page.waitForFunction(() => document.querySelectorAll('.svc-pick-row').length === 1);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#svc-picker', { state: 'detached' });
  await page.waitForSelector('#inv-desc-1');
  check(await page.inputValue('#inv-desc-1') === 'Softwarelizenz' && await page.inputValue('#inv-price-1') === '49.9', 'Enter takes the first result into a second line, price unchanged');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('EUR'));
  check((await page.innerText('#toast')).includes('CHF'), 'the currency notice names both currencies');

  // Escape closes the picker without a change.
  await page.click('#svc-pick-open');
  await page.waitForSelector('#svc-picker');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#svc-picker', { state: 'detached' });
  check(await page.locator('#inv-desc-2').count() === 0, 'Escape closes the picker and adds nothing');
  await shot(page, '05-invoice-lines');

  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'e2e run: ' + (error.stack || error));
  console.log(server.stderr());
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
